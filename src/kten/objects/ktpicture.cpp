/*
 * Implements the picture object as a TKtButton on the stage whose mouse releases run the script
 * handler set by message 1. FreeButton is shared by Destroying and the destructor. It deletes the
 * button at once, or defers deletion while a handler is running, since the button may still be
 * inside its event then. The button's callback checks a weak pointer to alive_, so a button that
 * outlives the object never calls into it.
 */
#include "kten/objects/ktpicture.h"

#include "kten/content/ktresmgr.h"
#include "kten/core/ktclasses.h"
#include "kten/director/ktview.h"
#include "kten/objects/ktevents.h"
#include "kten/stage/ktsprite.h"
#include "mw/mwexcept.h"

KT_REGISTER_CLASS(kKtClassPicture, TKtPictureObject)

TKtPictureObject::TKtPictureObject() = default;

TKtPictureObject::~TKtPictureObject() {
  // Resetting the only owner expires every weak copy before the button is freed, which silences
  // any callback that is still queued.
  alive_.reset();
  FreeButton();
}

void TKtPictureObject::Created() {
  // The button lies on the stage; without a stage it is a hidden window.
  QWidget* parent = nullptr;
  if (TKtView* view = View()) parent = view->Background() ? static_cast<QWidget*>(view->Background()) : view;
  button_ = new TKtButton(parent);
  // The lambda holds a weak pointer rather than relying on this alone, because a deferred-deleted
  // button can fire after the object is gone.
  button_->OnMouseUp = [this, alive = std::weak_ptr<int>(alive_)](mw::TMouseButton b, mw::TShiftState s, int x, int y) {
    if (!alive.expired()) MouseUpEvent(b, s, x, y);
  };
  if (parent) button_->show();
}

void TKtPictureObject::Destroying() { FreeButton(); }

void TKtPictureObject::FreeButton() {
  if (!button_) return;
  TKtButton* button = button_;
  // button_ is cleared first, so B() raises and a second FreeButton returns early even while
  // deletion is deferred.
  button_ = nullptr;
  // eventDepth_ is nonzero while MouseUpEvent is on the stack, i.e. when the handler itself
  // destroyed this object.
  if (eventDepth_ > 0) {
    // Destroyed by its own handler: the button is still inside its mouse
    // event and goes when the event loop runs next.
    button->setEnabled(false);
    button->hide();
    button->deleteLater();
  } else {
    delete button;
  }
}

TKtButton& TKtPictureObject::B() {
  if (!button_) throw EMwException("TKtPictureObject: the button is gone");
  return *button_;
}

void TKtPictureObject::MouseUpEvent(int button, uint32_t shift, int x, int y) {
  TKeepAlive keep(*this);
  // FreeButton reads the eventDepth_ passed to TKtEventDepth to choose between deferred and
  // immediate deletion.
  TKtEventDepth depth(eventDepth_);
  KtRunEventHandler(*this, onMouseUp_, {Handle(), button, static_cast<int32_t>(shift), x, y});
}

void TKtPictureObject::HandleMessage(TKtMessage& message) {
  switch (message.MsgIndex) {
    case 0: {  // loadPicture
      std::string name = popString();
      B().SetPicture(LoadImageResource(name));
      return;
    }
    case 1: onMouseUp_ = popInt(); return;  // setOnMouseUp
    case 2: {                               // setLeft
      int32_t left = popInt();
      // Moves only horizontally and keeps the current y.
      B().move(left, B().y());
      return;
    }
    case 3: {  // setTop
      int32_t top = popInt();
      B().move(B().x(), top);
      return;
    }
    case 4: {  // setBounds
      // Popped in reverse, so the script pushes left, top, width, height; sizes are passed on
      // without clamping.
      int32_t height = popInt(), width = popInt(), top = popInt(), left = popInt();
      B().setGeometry(left, top, width, height);
      return;
    }
    default: TKtScriptObject::HandleMessage(message);
  }
}
