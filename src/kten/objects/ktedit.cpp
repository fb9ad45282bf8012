#include "kten/objects/ktedit.h"

#include <QKeyEvent>
#include <QPalette>

#include "kten/core/ktclasses.h"
#include "kten/director/ktview.h"
#include "kten/objects/ktevents.h"
#include "kten/objects/ktfontobj.h"
#include "kten/stage/ktsprite.h"
#include "mw/mwexcept.h"
#include "mw/mwgraphics.h"
#include "mw/mwstr.h"

KT_REGISTER_CLASS(kKtClassEdit, TKtEditObject)

// ---------------------------------------------------------------- TKtLineEdit

TKtLineEdit::TKtLineEdit(QWidget* parent) : QLineEdit(parent) {}

void TKtLineEdit::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    event->accept();
    if (OnEnter) OnEnter();  // may free this widget later, never at once
    return;
  }
  QLineEdit::keyPressEvent(event);
}

void TKtLineEdit::focusInEvent(QFocusEvent* event) {
  QLineEdit::focusInEvent(event);
  // Tabbing into a line edit selects its text; this field keeps it as it was.
  if (event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason) deselect();
}

// ---------------------------------------------------------------- TKtEditObject

TKtEditObject::TKtEditObject() {
  // The classic dialog font of edit fields.
  font_.SetName("MS Sans Serif");
  font_.SetSize(8);
  font_.SetColor(mw::clBlack);
  font_.OnChange = [this] { ApplyFont(); };
}

TKtEditObject::~TKtEditObject() {
  alive_.reset();
  font_.OnChange = nullptr;
  FreeEdit();
}

void TKtEditObject::FreeEdit() {
  if (!edit_) return;
  TKtLineEdit* edit = edit_;
  edit_ = nullptr;
  if (eventDepth_ > 0) {
    // Destroyed by its own Enter handler: the field is still inside its key
    // event and goes when the event loop runs next; it takes no input meanwhile
    // and its Enter callback knows that this object is gone.
    edit->setEnabled(false);
    edit->hide();
    edit->deleteLater();
  } else {
    edit->OnEnter = nullptr;
    delete edit;
  }
}

void TKtEditObject::Created() {
  // The field lies on the stage; without a stage (tools, tests of the object
  // alone) it is a hidden window of its own.
  QWidget* parent = nullptr;
  if (TKtView* view = View()) parent = view->Background() ? static_cast<QWidget*>(view->Background()) : view;
  edit_ = new TKtLineEdit(parent);
  edit_->setGeometry(0, 0, 121, 21);
  edit_->OnEnter = [this, alive = std::weak_ptr<int>(alive_)] {
    if (!alive.expired()) EnterPressed();
  };
  ApplyFont();
  if (parent) edit_->show();

  fontObject_ = Manager().CreateObject(kKtClassFont);
  if (auto* font = Manager().FindAs<TKtFontObject>(fontObject_)) {
    font->SetSceneOwned(false);
    font->Bind(&font_);
  }
}

void TKtEditObject::Destroying() {
  if (auto* font = Manager().FindAs<TKtFontObject>(fontObject_)) {
    font->Bind(nullptr);
    Manager().Destroy(fontObject_);
  }
  FreeEdit();
}

TKtLineEdit& TKtEditObject::E() {
  if (!edit_) throw EMwException("TKtEditObject: the edit field is gone");
  return *edit_;
}

void TKtEditObject::ApplyFont() {
  if (!edit_) return;
  edit_->setFont(font_.ToQFont());
  QPalette palette = edit_->palette();
  palette.setColor(QPalette::Text, mw::ToQColor(font_.Color()));
  edit_->setPalette(palette);
}

void TKtEditObject::EnterPressed() {
  TKeepAlive keep(*this);
  TKtEventDepth depth(eventDepth_);
  KtRunEventHandler(*this, onEnter_, {Handle()});
}

void TKtEditObject::HandleMessage(TKtMessage& message) {
  switch (message.MsgIndex) {
    case 0: {  // setLeft
      int32_t left = popInt();
      E().move(left, E().y());
      return;
    }
    case 1: E().setEnabled(popBool()); return;  // setEnabled
    case 2: {  // setVisible; a field without a stage stays a hidden window
      bool visible = popBool();
      if (!visible || E().parentWidget()) E().setVisible(visible);
      return;
    }
    case 3: {                                   // setColor
      mw::TColor color = static_cast<mw::TColor>(popInt());
      QPalette palette = E().palette();
      palette.setColor(QPalette::Base, mw::ToQColor(color));
      E().setPalette(palette);
      return;
    }
    case 4: E().setFrame(popInt() == 1); return;                         // setBorder
    case 5: E().setText(mw::FromCp1252(popString())); return;            // setText
    case 6: pushString(mw::ToCp1252(E().text())); return;                // getText
    case 9: {                                                            // setTop
      int32_t top = popInt();
      E().move(E().x(), top);
      return;
    }
    case 10: {  // setWidth
      int32_t width = popInt();
      E().resize(width, E().height());
      return;
    }
    case 11: {  // setHeight
      int32_t height = popInt();
      E().resize(E().width(), height);
      return;
    }
    case 12: pushInt(fontObject_); return;  // getFont
    case 13:                                // focus
      E().setFocus(Qt::OtherFocusReason);
      if (QWidget* window = E().window()) window->activateWindow();
      return;
    case 14: onEnter_ = popInt(); return;  // setOnEnter
    case 15: E().selectAll(); return;      // selectAll
    default: TKtScriptObject::HandleMessage(message);  // 7 and 8 included
  }
}
