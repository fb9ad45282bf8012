/*
 * Plays a text script of input steps into the running Qt program and supports logging and
 * answering its dialogs. ParseEvents turns each line into a Step checked against a syntax table,
 * and TKtEventPlayer runs the steps through single-shot timers, scheduling the next step before
 * performing the current one so playback continues inside nested modal dialog loops. Mouse and key
 * steps go through Qt's window-system entry points, to the window under the point or to the modal
 * or focus window, and a grab keeps a pressed mouse on the window that saw the press. Answer steps
 * queue captions that either the dialog service consumes through Answer or a 20 ms poll clicks on
 * the visible modal dialog.
 */
#include "kten/director/ktautomation.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "kten/director/ktkeys.h"
#include "mw/mwexcept.h"
#include "mw/mwstr.h"

// Qt's entry points for synthetic window-system input (the ones its test
// library uses): the events then take the same road as real input, with
// modality, mouse grabs, focus and double clicks.
Q_GUI_EXPORT void qt_handleMouseEvent(QWindow* window, const QPointF& local, const QPointF& global,
                                      Qt::MouseButtons state, Qt::MouseButton button, QEvent::Type type,
                                      Qt::KeyboardModifiers mods, int timestamp);
// Declared here to match Qt's exported functions; by default there is no text, no autorepeat and a
// count of 1.
Q_GUI_EXPORT void qt_handleKeyEvent(QWindow* w, QEvent::Type t, int k, Qt::KeyboardModifiers mods,
                                    const QString& text = QString(), bool autorep = false, ushort count = 1);

namespace ktauto {

namespace {

// Each command word takes either exactly `numbers` integers or, when `text` is set, a text
// argument instead.
struct StepSyntax {
  const char* word;
  StepKind kind;
  int numbers;   // count of integer arguments
  bool text;     // takes the rest of the line as text
};

// ParseEvents matches these words case-sensitively.
const StepSyntax kSyntax[] = {
    {"wait", StepKind::Wait, 1, false},     {"click", StepKind::Click, 2, false},
    {"press", StepKind::Press, 2, false},   {"release", StepKind::Release, 2, false},
    {"move", StepKind::Move, 2, false},     {"drag", StepKind::Drag, 4, false},
    {"key", StepKind::Key, 0, true},        {"type", StepKind::Type, 0, true},
    {"answer", StepKind::Answer, 0, true},  {"snapshot", StepKind::Snapshot, 0, true},
    {"quit", StepKind::Quit, 0, false},
};

// Accepts only a whole decimal word with an optional sign. "12px", "1e3" and the empty word fail,
// and the ±1,000,000,000 limit keeps the result within int and rejects strtol overflow.
bool ParseInt(const std::string& word, int& value) {
  if (word.empty()) return false;
  char* end = nullptr;
  long v = std::strtol(word.c_str(), &end, 10);
  if (*end != '\0' || v < -1000000000L || v > 1000000000L) return false;
  value = static_cast<int>(v);
  return true;
}

// Each "&" that has a following character is dropped and that character kept, so "&Yes" becomes
// "Yes" and "&&" becomes "&"; a lone trailing "&" stays.
std::string StripAmpersands(const std::string& caption) {
  std::string out;
  for (size_t i = 0; i < caption.size(); ++i) {
    if (caption[i] == '&' && i + 1 < caption.size()) ++i;
    out += caption[i];
  }
  return out;
}

void AppendJsonString(std::string& out, const std::string& cp1252) {
  QByteArray utf8 = mw::FromCp1252(cp1252).toUtf8();
  out += '"';
  for (char ch : utf8) {
    auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out += ch;
        }
    }
  }
  out += '"';
}

// Warnings never stop playback; they only go to stderr.
void Warn(const std::string& text) {
  std::fprintf(stderr, "kten: events: %s\n", text.c_str());
  std::fflush(stderr);
}

}  // namespace

// Skipped lines still count, so reported line numbers match the file. A trailing CR is removed so
// CRLF files parse, the command is the first blank-delimited word, and the rest starts at the next
// non-blank.
std::vector<Step> ParseEvents(const std::string& text, const std::string& fileName) {
  std::vector<Step> steps;
  std::istringstream in(text);
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line[start] == '#') continue;
    size_t end = line.find_first_of(" \t", start);
    std::string word = line.substr(start, end == std::string::npos ? std::string::npos : end - start);
    std::string rest;
    if (end != std::string::npos) {
      size_t restStart = line.find_first_not_of(" \t", end);
      if (restStart != std::string::npos) rest = line.substr(restStart);
    }
    // Builds the exception rather than throwing it; each caller throws the result.
    auto fail = [&](const std::string& problem) -> EMwException {
      return EMwException("Events file \"" + fileName + "\" line " + std::to_string(number) + ": " + problem);
    };
    const StepSyntax* syntax = nullptr;
    for (const StepSyntax& s : kSyntax)
      if (word == s.word) syntax = &s;
    if (!syntax) throw fail("unknown command \"" + word + "\"");
    // Fields in order: kind, numbers, text, line.
    Step step{syntax->kind, {}, {}, number};
    if (syntax->text) {
      // A text argument keeps inner blanks; trailing blanks go.
      while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\t')) rest.pop_back();
      if (rest.empty()) throw fail("\"" + word + "\" needs an argument");
      // Key names are checked while parsing, so an unknown name fails at load time rather than
      // during play; KeyFromName returns 0 for unknown names.
      if (step.kind == StepKind::Key && ktkeys::KeyFromName(rest.c_str()) == 0)
        throw fail("unknown key \"" + rest + "\"");
      step.text = rest;
    } else {
      std::istringstream args(rest);
      std::string arg;
      while (args >> arg) {
        int value;
        if (!ParseInt(arg, value)) throw fail("\"" + arg + "\" is not a number");
        step.numbers.push_back(value);
      }
      // The count must match exactly; "click 10" fails with "\"click\" takes 2 numbers".
      if (static_cast<int>(step.numbers.size()) != syntax->numbers)
        throw fail("\"" + word + "\" takes " + std::to_string(syntax->numbers) + " number" +
                   (syntax->numbers == 1 ? "" : "s"));
      // Only wait rejects negatives; coordinates may be negative.
      if (step.kind == StepKind::Wait && step.numbers[0] < 0) throw fail("negative wait");
    }
    steps.push_back(std::move(step));
  }
  return steps;
}

// Reads in binary mode, leaving CRs for ParseEvents to strip; the whole file is read into memory
// first.
std::vector<Step> LoadEvents(const std::string& fileName) {
  std::ifstream in(fileName, std::ios::binary);
  if (!in) throw EMwException("Cannot read events file \"" + fileName + "\"");
  std::stringstream text;
  text << in.rdbuf();
  return ParseEvents(text.str(), fileName);
}

std::string DialogLogLine(const platform::DialogRequest& request, int answer) {
  std::string out = "{\"kind\":";
  AppendJsonString(out, request.kind);
  out += ",\"caption\":";
  AppendJsonString(out, request.caption);
  out += ",\"text\":";
  AppendJsonString(out, request.text);
  out += ",\"buttons\":[";
  for (size_t i = 0; i < request.buttons.size(); ++i) {
    if (i) out += ',';
    AppendJsonString(out, request.buttons[i]);
  }
  out += "],\"answer\":";
  // Any answer outside the button range, such as -1, is written as null.
  if (answer >= 0 && size_t(answer) < request.buttons.size()) AppendJsonString(out, request.buttons[size_t(answer)]);
  else out += "null";
  out += '}';
  return out;
}

// The first matching button in order wins.
int FindButton(const std::vector<std::string>& buttons, const std::string& caption) {
  for (size_t i = 0; i < buttons.size(); ++i)
    if (mw::SameText(StripAmpersands(buttons[i]), StripAmpersands(caption))) return static_cast<int>(i);
  return -1;
}

// Synthetic event timestamps are milliseconds since construction. The poll timer is a child of the
// player and is started only by answer steps while automatic answers are off.
TKtEventPlayer::TKtEventPlayer(std::vector<Step> steps, std::function<QWidget*()> stage, std::function<void()> quit)
    : steps_(std::move(steps)), stage_(std::move(stage)), quit_(std::move(quit)) {
  clock_.start();
  answerPoll_ = new QTimer(this);
  answerPoll_->setInterval(20);
  connect(answerPoll_, &QTimer::timeout, this, [this]() { PressPendingAnswer(); });
}

// The first step runs from the event loop, not inside Start.
void TKtEventPlayer::Start() { QTimer::singleShot(0, this, [this]() { RunNext(); }); }

// The front caption is consumed even when no button matches, with a warning and a fallback to
// button 0. Without pending captions the answer is also button 0, and -1 when the dialog has no
// buttons.
int TKtEventPlayer::Answer(const platform::DialogRequest& request) {
  if (!pendingAnswers_.empty()) {
    std::string caption = pendingAnswers_.front();
    pendingAnswers_.pop_front();
    int index = FindButton(request.buttons, caption);
    if (index >= 0) return index;
    Warn("no button \"" + caption + "\" in dialog \"" + request.text + "\"; the first button is taken");
  }
  return request.buttons.empty() ? -1 : 0;
}

void TKtEventPlayer::RunNext() {
  if (next_ >= steps_.size()) return;
  const Step step = steps_[next_++];
  // The next step is due before this one runs: a step that opens a modal
  // dialog returns only when the dialog closes, and the steps that answer it
  // must run inside the dialog's loop.
  int delay = step.kind == StepKind::Wait ? step.numbers[0] : 0;
  // A quit step schedules nothing, so steps after it never run; wait delays the next step by its
  // milliseconds, and every other step by 0.
  if (step.kind != StepKind::Quit) QTimer::singleShot(delay, this, [this]() { RunNext(); });
  Perform(step);
}

namespace {

QWindow* WindowAt(const QPoint& global, QWidget* stage) {
  // The top window under the point, as the window system would find it: a
  // dialog over the stage gets the event, a blocked window drops it.
  QWindow* window = QGuiApplication::topLevelAt(global);
  // When no top-level window lies under the point, the stage's own window takes the event.
  if (!window && stage) window = stage->window()->windowHandle();
  return window;
}

}  // namespace

// buttons_ accumulates pressed buttons across steps, and grabbedWindow_ clears once none remain
// pressed. Being a QPointer, a grabbed window destroyed before the release becomes null, and the
// hit test is used again.
void TKtEventPlayer::Mouse(QEvent::Type type, int x, int y, Qt::MouseButton button) {
  QWidget* stage = stage_();
  if (!stage || !stage->window()->windowHandle()) {
    Warn("no stage for the mouse event at " + std::to_string(x) + " " + std::to_string(y));
    return;
  }
  const QPoint global = stage->mapToGlobal(QPoint(x, y));
  // Between press and release the window that saw the press keeps the mouse.
  QWindow* window = (type != QEvent::MouseButtonPress && grabbedWindow_) ? grabbedWindow_.data() : WindowAt(global, stage);
  if (!window) return;
  if (type == QEvent::MouseButtonPress) buttons_ |= button;
  if (type == QEvent::MouseButtonRelease) buttons_ &= ~Qt::MouseButtons(button);
  grabbedWindow_ = buttons_ ? window : nullptr;
  const QPointF local = window->mapFromGlobal(QPointF(global));
  // Moves report NoButton as the changing button, while the state always carries buttons_; the
  // modifiers are the real keyboard's current ones.
  qt_handleMouseEvent(window, local, QPointF(global), buttons_, type == QEvent::MouseMove ? Qt::NoButton : button, type,
                      QGuiApplication::keyboardModifiers(), static_cast<int>(clock_.elapsed()));
}

// Targets, in order, the active modal widget's window, the focus window, then the stage's window.
void TKtEventPlayer::Key(int qtKey, const QString& text) {
  QWindow* window = nullptr;
  if (QWidget* modal = QApplication::activeModalWidget()) window = modal->windowHandle();
  if (!window) window = QGuiApplication::focusWindow();
  if (!window) {
    QWidget* stage = stage_();
    if (stage) window = stage->window()->windowHandle();
  }
  if (!window) {
    Warn("no window for the key event");
    return;
  }
  Qt::KeyboardModifiers modifiers = Qt::NoModifier;
  // A single uppercase character gets Shift.
  if (text.size() == 1 && text[0].isUpper()) modifiers |= Qt::ShiftModifier;
  // If the press closes or destroys the window, the release is not sent.
  QPointer<QWindow> guard(window);
  qt_handleKeyEvent(window, QEvent::KeyPress, qtKey, modifiers, text);
  if (guard) qt_handleKeyEvent(window, QEvent::KeyRelease, qtKey, modifiers, text);
}

// Stops polling once the queue is empty and waits quietly while no modal dialog is visible. A
// caption is dequeued only when a visible button matches it, so an unmatched caption keeps being
// tried every 20 ms.
void TKtEventPlayer::PressPendingAnswer() {
  if (pendingAnswers_.empty()) {
    answerPoll_->stop();
    return;
  }
  QWidget* modal = QApplication::activeModalWidget();
  if (!modal || !modal->isVisible()) return;
  const std::string caption = pendingAnswers_.front();
  const auto buttons = modal->findChildren<QAbstractButton*>();
  for (QAbstractButton* button : buttons) {
    if (!button->isVisible() || !mw::SameText(StripAmpersands(mw::ToCp1252(button->text())), StripAmpersands(caption)))
      continue;
    pendingAnswers_.pop_front();
    QWindow* window = button->window()->windowHandle();
    if (!window) return;
    // Maps the button's centre into its window's coordinates; the global point is recomputed from
    // that.
    const QPointF local = window->mapFromGlobal(QPointF(button->mapToGlobal(button->rect().center())));
    const QPointF global = window->mapToGlobal(local);
    int time = static_cast<int>(clock_.elapsed());
    // Press and release share one timestamp, and the release is skipped if the press destroyed the
    // window.
    QPointer<QWindow> guard(window);
    qt_handleMouseEvent(window, local, global, Qt::LeftButton, Qt::LeftButton, QEvent::MouseButtonPress,
                        Qt::NoModifier, time);
    if (guard)
      qt_handleMouseEvent(window, local, global, Qt::NoButton, Qt::LeftButton, QEvent::MouseButtonRelease,
                          Qt::NoModifier, time);
    return;
  }
}

void TKtEventPlayer::Perform(const Step& step) {
  const auto& n = step.numbers;
  switch (step.kind) {
    case StepKind::Wait: break;
    case StepKind::Click:
      Mouse(QEvent::MouseButtonPress, n[0], n[1], Qt::LeftButton);
      Mouse(QEvent::MouseButtonRelease, n[0], n[1], Qt::LeftButton);
      break;
    case StepKind::Press: Mouse(QEvent::MouseButtonPress, n[0], n[1], Qt::LeftButton); break;
    case StepKind::Release: Mouse(QEvent::MouseButtonRelease, n[0], n[1], Qt::LeftButton); break;
    case StepKind::Move: Mouse(QEvent::MouseMove, n[0], n[1], Qt::NoButton); break;
    // Sends eight interpolated moves using integer division, the last landing on the end point;
    // "drag 0 0 80 40" moves through (10,5), (20,10) and so on up to (80,40).
    case StepKind::Drag: {
      Mouse(QEvent::MouseButtonPress, n[0], n[1], Qt::LeftButton);
      const int steps = 8;
      for (int i = 1; i <= steps; ++i)
        Mouse(QEvent::MouseMove, n[0] + (n[2] - n[0]) * i / steps, n[1] + (n[3] - n[1]) * i / steps, Qt::NoButton);
      Mouse(QEvent::MouseButtonRelease, n[2], n[3], Qt::LeftButton);
      break;
    }
    // A one-character name carries that character as text, and Return, Tab and Space carry theirs;
    // other named keys carry no text.
    case StepKind::Key: {
      int key = ktkeys::KeyFromName(step.text.c_str());
      QString text;
      if (step.text.size() == 1) text = QString::fromUtf8(step.text.c_str());
      else if (key == Qt::Key_Return) text = QStringLiteral("\r");
      else if (key == Qt::Key_Tab) text = QStringLiteral("\t");
      else if (key == Qt::Key_Space) text = QStringLiteral(" ");
      Key(key, text);
      break;
    }
    // Each character becomes one press and release whose key code is its uppercase code when below
    // 0x100, else 0 with only the text; "a" sends key 0x41 with text "a".
    case StepKind::Type: {
      const QString text = QString::fromUtf8(step.text.c_str());
      for (QChar c : text) {
        QChar upper = c.toUpper();
        int key = upper.unicode() < 0x100 ? upper.unicode() : 0;
        Key(key, QString(c));
      }
      break;
    }
    // With automatic answers the caption just waits for Answer; otherwise polling starts and is
    // tried at once in case the dialog is already up.
    case StepKind::Answer:
      pendingAnswers_.push_back(step.text);
      if (!autoAnswers_) {
        answerPoll_->start();
        PressPendingAnswer();
      }
      break;
    // Saves the stage's whole top-level window as PNG, warning when there is no stage or the save
    // fails.
    case StepKind::Snapshot: {
      QWidget* stage = stage_();
      if (!stage || !stage->window()->grab().save(QString::fromUtf8(step.text.c_str()), "PNG"))
        Warn("snapshot \"" + step.text + "\" could not be written");
      break;
    }
    case StepKind::Quit:
      // Without a quit function the step does nothing.
      if (quit_) quit_();
      break;
  }
}

}  // namespace ktauto
