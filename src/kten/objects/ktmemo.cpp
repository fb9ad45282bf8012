/*
 * Wraps a QTextEdit as the script-driven memo object. TKtRichEdit sets the look and converts
 * between Windows-1252 lines and the widget text. TKtMemoObject creates the edit in Created, frees
 * it in Destroying or its destructor, and maps script messages 0 to 9 onto it. Every message
 * reaches the edit through Control(), which raises an exception once the edit is gone. The edit is
 * held in a QPointer, so if Qt deletes it with its parent the pointer turns null and the later
 * deletes do nothing.
 */
#include "kten/objects/ktmemo.h"

#include <QScrollBar>

#include "kten/content/ktresmgr.h"
#include "kten/core/ktclasses.h"
#include "kten/director/ktview.h"
#include "kten/html/ktprint.h"
#include "kten/stage/ktsprite.h"
#include "mw/mwexcept.h"
#include "mw/mwfonts.h"
#include "mw/mwstr.h"

KT_REGISTER_CLASS(kKtClassMemo, TKtMemoObject)

TKtRichEdit::TKtRichEdit(QWidget* parent) : QTextEdit(parent) {
  mw::InstallFontSubstitutes();
  setFrameShape(QFrame::NoFrame);
  // Pasted or dropped rich text is inserted as plain text, so the document stays plain for Lines()
  // and printing.
  setAcceptRichText(false);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  QFont font(QStringLiteral("Courier New"));
  font.setStyleHint(QFont::TypeWriter);
  font.setPixelSize(mw::PointsToPixels(10));
  setFont(font);
  document()->setDefaultFont(font);
  QPalette colors = palette();
  colors.setColor(QPalette::Text, Qt::black);
  setPalette(colors);
  // Starts on a white background and sets color_ through the same path that scripts use.
  SetColor(0xFFFFFF);
}

std::vector<std::string> TKtRichEdit::Lines() const {
  std::vector<std::string> lines;
  // An empty document gives no lines: without this, splitting "" would return one empty line.
  if (document()->isEmpty()) return lines;
  // A trailing newline yields a final empty line, e.g. "a\nb\n" gives "a", "b", "".
  for (const QString& line : toPlainText().split(QLatin1Char('\n'))) lines.push_back(mw::ToCp1252(line));
  return lines;
}

void TKtRichEdit::SetLines(const std::vector<std::string>& lines) {
  QStringList text;
  for (const std::string& line : lines) text << mw::FromCp1252(line);
  setPlainText(text.join(QLatin1Char('\n')));
}

void TKtRichEdit::SetColor(uint32_t color) {
  // Only the low 24 bits are kept, so any top byte a script passes is dropped.
  color_ = color & 0xFFFFFF;
  QPalette colors = palette();
  // The value is read as 0x00BBGGRR, red in the low byte: 0x00FF8000 gives red 0x00, green 0x80,
  // blue 0xFF.
  colors.setColor(QPalette::Base, QColor(color_ & 0xFF, (color_ >> 8) & 0xFF, (color_ >> 16) & 0xFF));
  setPalette(colors);
}

TKtMemoObject::TKtMemoObject() = default;

// data() is null if Destroying or Qt already freed the edit, and deleting null does nothing.
TKtMemoObject::~TKtMemoObject() { delete edit_.data(); }

void TKtMemoObject::Created() {
  // A child of the stage; without a stage (tools, tests of the object alone)
  // a hidden top-level widget.
  QWidget* parent = nullptr;
  // Prefers the view's background widget as parent and falls back to the view itself.
  if (TKtView* view = View()) parent = view->Background() ? static_cast<QWidget*>(view->Background()) : view;
  edit_ = new TKtRichEdit(parent);
  edit_->setGeometry(0, 0, 100, 100);
  // A parentless edit stays hidden so it never shows up as a separate window.
  if (parent) edit_->show();
}

void TKtMemoObject::Destroying() {
  delete edit_.data();
  edit_ = nullptr;
}

TKtRichEdit& TKtMemoObject::Control() {
  if (!edit_) throw EMwException("TKtMemoObject: the memo is gone");
  return *edit_;
}

void TKtMemoObject::HandleMessage(TKtMessage& message) {
  switch (message.MsgIndex) {
    case 0: {  // setBounds
      // The arguments are popped in reverse, so the script pushes left, top, width, height.
      int32_t height = popInt(), width = popInt(), top = popInt(), left = popInt();
      // Negative sizes are clamped to 0 before they reach Qt.
      Control().setGeometry(left, top, std::max(0, width), std::max(0, height));
      break;
    }
    case 1:  // getVisible
      // Reports the stored flag, not the widget's real visibility.
      pushBool(visible_);
      break;
    case 2:  // setVisible
      visible_ = popBool();
      // The flag is always stored, but it only reaches a parented edit.
      if (Control().parentWidget()) Control().setVisible(visible_);
      break;
    case 3:  // clear
      Control().clear();
      break;
    case 4: {  // print
      std::string title = popString();
      KtPrintDocument(*Control().document(), title, &Control());
      break;
    }
    case 5:  // setColor
      Control().SetColor(static_cast<uint32_t>(popInt()));
      break;
    case 6:  // focus
      Control().setFocus(Qt::OtherFocusReason);
      // Raises the window only when the edit sits on a stage, not for the hidden top-level case.
      if (QWidget* window = Control().window(); window && Control().parentWidget()) window->activateWindow();
      break;
    case 7: {  // loadText
      std::string name = popString();
      std::vector<std::string> lines;
      LoadStringsResource(lines, name);
      Control().SetLines(lines);
      break;
    }
    case 8:  // setReadOnly
      Control().setReadOnly(popBool());
      break;
    case 9:  // setEnabled
      Control().setEnabled(popBool());
      break;
    default:
      TKtScriptObject::HandleMessage(message);
  }
}
