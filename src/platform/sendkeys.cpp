/*
 * Turns a SendKeys text into Qt key strokes and delivers them as key press and release events to
 * the focus widget of this program. One Parser walks the text once with a shared position. It
 * carries the modifiers held by enclosing groups and those pending for the next key. CharacterKey
 * and NamedKey map a character or a brace name to a stroke. Problems are recorded with the index
 * of the stroke they precede rather than thrown, so SendKeys can show each message box at the
 * point in the sequence where it arose. An unclosed brace sets stopped, which ends the parse.
 */
#include "platform/sendkeys.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>
#include <cctype>
#include <cstdlib>
#include <map>

#include "mw/mwstr.h"
#include "platform/dialogs.h"

namespace platform {

// Names are looked up in upper case. A name not in the table is tried as "F" plus one or two
// digits, so "f12" gives Qt::Key_F1 + 11, while "F0", "F17" and "F123" give nothing.
std::optional<int> NamedKey(const std::string& name) {
  static const std::map<std::string, int> keys = {
      {"BKSP", Qt::Key_Backspace}, {"BS", Qt::Key_Backspace},       {"BACKSPACE", Qt::Key_Backspace},
      {"BREAK", Qt::Key_Pause},    {"CAPSLOCK", Qt::Key_CapsLock},  {"CLEAR", Qt::Key_Clear},
      {"DEL", Qt::Key_Delete},     {"DELETE", Qt::Key_Delete},      {"DOWN", Qt::Key_Down},
      {"END", Qt::Key_End},        {"ENTER", Qt::Key_Return},       {"ESC", Qt::Key_Escape},
      {"ESCAPE", Qt::Key_Escape},  {"HELP", Qt::Key_Help},          {"HOME", Qt::Key_Home},
      {"INS", Qt::Key_Insert},     {"LEFT", Qt::Key_Left},          {"NUMLOCK", Qt::Key_NumLock},
      {"PGDN", Qt::Key_PageDown},  {"PGUP", Qt::Key_PageUp},        {"PRTSC", Qt::Key_Print},
      {"RIGHT", Qt::Key_Right},    {"SCROLLLOCK", Qt::Key_ScrollLock}, {"TAB", Qt::Key_Tab},
      {"UP", Qt::Key_Up},
  };
  std::string upper = mw::UpperCase(name);
  auto it = keys.find(upper);
  if (it != keys.end()) return it->second;
  if (upper.size() >= 2 && upper[0] == 'F' && upper.size() <= 3) {
    int n = 0;
    for (size_t i = 1; i < upper.size(); ++i) {
      if (!std::isdigit(static_cast<unsigned char>(upper[i]))) return std::nullopt;
      n = n * 10 + (upper[i] - '0');
    }
    // Relies on Qt's function-key codes running consecutively from Key_F1.
    if (n >= 1 && n <= 16) return Qt::Key_F1 + (n - 1);
  }
  return std::nullopt;
}

namespace {

// The key stroke that types character c, or nothing when no key types it.
std::optional<KeyStroke> CharacterKey(char c, Qt::KeyboardModifiers held) {
  unsigned char u = static_cast<unsigned char>(c);
  // Tab and line ends become their keys with no typed text.
  if (c == '\t') return KeyStroke{Qt::Key_Tab, held, ""};
  if (c == '\r' || c == '\n') return KeyStroke{Qt::Key_Return, held, ""};
  // Other control characters and DEL have no key.
  if (u < 32 || u == 127) return std::nullopt;
  KeyStroke stroke;
  stroke.modifiers = held;
  // The character's Unicode form, read as Windows-1252, supplies both the non-ASCII key code and
  // the typed text.
  QChar ch = mw::FromCp1252(std::string(1, c)).at(0);
  // Letters map onto Key_A..Key_Z, and an upper-case letter adds Shift: 'G' gives Key_A + 6 with
  // Shift and text "G".
  if (u < 128 && std::isalpha(u)) {
    stroke.key = Qt::Key_A + (std::toupper(u) - 'A');
    if (std::isupper(u)) stroke.modifiers |= Qt::ShiftModifier;
  } else if (u < 128) {
    stroke.key = u;  // Qt's key codes for printable ASCII are the characters
  } else {
    // A non-ASCII character uses its upper-case code point as the key, so 'é' gives 0xC9.
    stroke.key = ch.toUpper().unicode();
  }
  // A held Shift types the upper-case letter, as the keyboard would.
  QString typed(ch);
  if ((stroke.modifiers & Qt::ShiftModifier) && ch.isLetter()) typed = typed.toUpper();
  // With Ctrl or Alt held, the stroke carries no text, so its event types nothing.
  if (stroke.modifiers & (Qt::ControlModifier | Qt::AltModifier))
    stroke.text.clear();
  else
    stroke.text = mw::ToCp1252(typed);
  return stroke;
}

// Holds a reference to the text, which must outlive the Parser; ParseSendKeys keeps it alive for
// the whole call.
class Parser {
public:
  explicit Parser(const std::string& text) : text_(text) {}

  // The top level starts with nothing held. out_ is moved out, so Run is called once per Parser.
  KeySequence Run() {
    Group(Qt::NoModifier, false);
    return std::move(out_);
  }

private:
  // Parses keys until the end (or, inside a group, until ")").
  void Group(Qt::KeyboardModifiers held, bool inGroup) {
    // Modifier prefixes collect here until the next key or group uses them, so "+ab" shifts only
    // 'a'.
    Qt::KeyboardModifiers pending = Qt::NoModifier;
    while (pos_ < text_.size() && !out_.stopped) {
      char c = text_[pos_];
      // A ")" outside a group falls through to the default case and types itself.
      if (c == ')' && inGroup) {
        ++pos_;
        return;
      }
      ++pos_;
      switch (c) {
        // `continue` keeps the pending modifiers across a run of prefixes, so "^+x" holds both
        // Ctrl and Shift.
        case '+': pending |= Qt::ShiftModifier; continue;
        case '^': pending |= Qt::ControlModifier; continue;
        case '%': pending |= Qt::AltModifier; continue;
        case '(':
          // Inside a group, every key gets the outer held modifiers plus the pending ones, so
          // "+(ab)" shifts both letters. An unclosed "(" simply ends at the end of the text.
          Group(held | pending, true);
          pending = Qt::NoModifier;
          continue;
        case '~':
          Emit(KeyStroke{Qt::Key_Return, held | pending, ""}, 1);
          break;
        case '{':
          Braced(held | pending);
          break;
        default:
          Character(c, held | pending);
          break;
      }
      pending = Qt::NoModifier;
    }
  }

  void Character(char c, Qt::KeyboardModifiers mods) {
    if (auto stroke = CharacterKey(c, mods))
      Emit(*stroke, 1);
    else
      Fail("Invalid KeyName");
  }

  void Braced(Qt::KeyboardModifiers mods) {
    // "{}}" names the closing brace itself.
    size_t close = text_.find('}', pos_ + (pos_ < text_.size() && text_[pos_] == '}' ? 1 : 0));
    // Stopping ends the whole parse, outer groups included, because every Group loop tests
    // out_.stopped.
    if (close == std::string::npos) {
      Fail("No Close");
      out_.stopped = true;
      return;
    }
    std::string inner = text_.substr(pos_, close - pos_);
    pos_ = close + 1;
    std::string name = inner;
    int count = 1;
    // The search starts at index 1, so "{ }" keeps the one-character name " " and types a space.
    // "{TAB 3}" gives TAB three times. A non-numeric count becomes 0 through atoi, which emits
    // nothing and records no error.
    size_t blank = inner.find(' ', 1);
    if (blank != std::string::npos) {
      name = inner.substr(0, blank);
      count = std::atoi(inner.c_str() + blank + 1);
    }
    // A one-character name types that character, so "{+}" types a plus sign instead of holding
    // Shift, and "{{}" types "{".
    if (name.size() == 1) {
      if (auto stroke = CharacterKey(name[0], mods))
        Emit(*stroke, count);
      else
        Fail("Invalid KeyName");
      return;
    }
    if (auto key = NamedKey(name))
      Emit(KeyStroke{*key, mods, ""}, count);
    else
      Fail("Invalid Key Name");
  }

  // The error's index is the number of strokes made so far, so it is shown just before the next
  // stroke is sent.
  void Fail(const char* text) { out_.errors.push_back({out_.strokes.size(), text}); }

  void Emit(const KeyStroke& stroke, int count) {
    for (int i = 0; i < count; ++i) out_.strokes.push_back(stroke);
  }

  const std::string& text_;
  size_t pos_ = 0;
  KeySequence out_;
};

}  // namespace

KeySequence ParseSendKeys(const std::string& text) { return Parser(text).Run(); }

bool SendKeys(const std::string& text, bool wait) {
  if (text.empty()) return false;
  KeySequence sequence = ParseSendKeys(text);
  size_t nextError = 0;
  // Errors are stored in non-decreasing index order, so one forward cursor shows each of them
  // exactly once.
  auto showErrorsBefore = [&](size_t index) {
    while (nextError < sequence.errors.size() && sequence.errors[nextError].before <= index)
      MessageBox(sequence.errors[nextError++].text, "SendKeys", DialogIcon::Error);
  };
  for (size_t i = 0; i < sequence.strokes.size(); ++i) {
    showErrorsBefore(i);
    const KeyStroke& stroke = sequence.strokes[i];
    // The target is looked up again for each stroke, because an earlier stroke may have moved the
    // focus.
    QWidget* target = QApplication::focusWidget();
    if (!target) target = QApplication::activeWindow();
    // With neither a focus widget nor an active window, the stroke is dropped, but its errors are
    // still shown.
    if (!target) continue;
    QString typed = mw::FromCp1252(stroke.text);
    QKeyEvent press(QEvent::KeyPress, stroke.key, stroke.modifiers, typed);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, stroke.key, stroke.modifiers, typed);
    // The release goes to whatever has the focus after the press, since the press may have moved
    // it.
    QApplication::sendEvent(QApplication::focusWidget() ? QApplication::focusWidget() : target, &release);
    if (wait) QCoreApplication::processEvents();
  }
  // Errors recorded after the last stroke, such as a trailing "{", appear here.
  showErrorsBefore(sequence.strokes.size());
  return !sequence.stopped;
}

}  // namespace platform
