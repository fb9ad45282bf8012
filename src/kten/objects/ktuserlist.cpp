/*
 * Gives a script object a visible, editable Qt combo box where a user name is typed or picked.
 * Created builds the widget and its Enter filter, and HandleMessage then serves script messages 0
 * to 7, which move and resize the box, set or read its text, focus it, refill it from the user
 * names and choose the Enter handler. Enter keys are caught by the filter and passed to
 * EnterPressed. After Destroying the widget is gone, and Combo() throws for any message that still
 * needs it.
 */
#include "kten/objects/ktuserlist.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>

#include "kten/core/ktclasses.h"
#include "kten/core/kterror.h"
#include "kten/script/ktstack.h"
#include "kten/objects/ktevents.h"
#include "kten/director/ktview.h"
#include "kten/stage/ktsprite.h"
#include "kten/users/ktuser.h"
#include "mw/mwexcept.h"
#include "mw/mwstr.h"

KT_REGISTER_CLASS(kKtClassUserListComboBox, TKtUserListComboBoxObject)

namespace {

// Swallows Enter in the combo box and hands it to the script.
class EnterFilter : public QObject {
public:
  explicit EnterFilter(TKtUserListComboBoxObject& owner) : owner_(owner) {}

protected:
  // ShortcutOverride is accepted as well, so a window shortcut on Enter cannot take the key first;
  // only the KeyPress runs the handler, so one press runs it once.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride) {
      auto* key = static_cast<QKeyEvent*>(event);
      if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
        if (event->type() == QEvent::KeyPress) owner_.EnterPressed();
        event->accept();
        return true;
      }
    }
    return QObject::eventFilter(watched, event);
  }

private:
  TKtUserListComboBoxObject& owner_;
};

}  // namespace

TKtUserListComboBoxObject::TKtUserListComboBoxObject() = default;

TKtUserListComboBoxObject::~TKtUserListComboBoxObject() { delete combo_; }

void TKtUserListComboBoxObject::Created() {
  // The combo box lies on the stage background; without a stage (tools,
  // tests of the object alone) it is a hidden top-level widget.
  QWidget* parent = nullptr;
  // Without a background widget the view itself is the parent.
  if (TKtView* view = View()) parent = view->Background() ? static_cast<QWidget*>(view->Background()) : view;
  combo_ = new QComboBox(parent);
  combo_->setEditable(true);
  combo_->setMaxVisibleItems(15);
  // NoInsert keeps a typed name out of the list; the list changes only through fillUserList.
  combo_->setInsertPolicy(QComboBox::NoInsert);
  combo_->resize(150, combo_->sizeHint().height());
  enterFilter_ = std::make_unique<EnterFilter>(*this);
  combo_->installEventFilter(enterFilter_.get());
  // The editable combo's line edit gets the key events itself, so the filter has to watch it too.
  if (combo_->lineEdit()) combo_->lineEdit()->installEventFilter(enterFilter_.get());
  // A parentless widget would open as its own window, so it stays hidden.
  if (parent) combo_->show();
}

void TKtUserListComboBoxObject::Destroying() {
  // The widget goes before the filter it watches through, so no event can reach a freed filter.
  delete combo_;
  combo_ = nullptr;
  enterFilter_.reset();
}

QComboBox& TKtUserListComboBoxObject::Combo() {
  if (!combo_) throw EMwException("TKtUserListComboBoxObject: the combo box is gone");
  return *combo_;
}

void TKtUserListComboBoxObject::EnterPressed() { KtRunEventHandler(*this, enterHandler_, {Handle()}); }

void TKtUserListComboBoxObject::HandleMessage(TKtMessage& message) {
  switch (message.MsgIndex) {
    case 0: {  // setComboLeft
      int32_t left = popInt();
      Combo().move(left, Combo().y());
      break;
    }
    case 1: {  // setComboTop
      int32_t top = popInt();
      Combo().move(Combo().x(), top);
      break;
    }
    case 2: {  // setComboWidth
      int32_t width = popInt();
      Combo().resize(width, Combo().height());
      break;
    }
    case 3:  // setComboText
      Combo().setEditText(mw::FromCp1252(popString()));
      break;
    case 4:  // getUserName
      pushString(NormalizeUserName(mw::ToCp1252(Combo().currentText())));
      break;
    case 5:  // focusCombo
      Combo().setFocus(Qt::OtherFocusReason);
      if (QWidget* window = Combo().window()) window->activateWindow();
      break;
    case 6: {  // fillUserList
      // clear() also wipes the edit text, so the typed text is saved and put back after the
      // refill.
      QString text = Combo().currentText();
      Combo().clear();
      for (const std::string& name : UserNames()) Combo().addItem(mw::FromCp1252(name));
      Combo().setEditText(text);
      break;
    }
    case 7:  // setComboEnterHandler
      enterHandler_ = popInt();
      break;
    default:
      TKtScriptObject::HandleMessage(message);
  }
}
