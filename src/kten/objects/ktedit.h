#pragma once
// The edit object (class 13): a single-line input field on the stage. Enter
// does not reach the field: it runs the script's Enter handler. The field's
// font is reached through a font object.
#include <QLineEdit>
#include <QPointer>
#include <cstdint>
#include <functional>
#include <memory>

#include "kten/core/ktobjs.h"
#include "mw/mwdrawtext.h"

// The line edit itself: swallows Enter and reports it, and keeps its text
// unselected when it gets the focus.
class TKtLineEdit : public QLineEdit {
public:
  explicit TKtLineEdit(QWidget* parent = nullptr);
  std::function<void()> OnEnter;

protected:
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
};

class TKtEditObject : public TKtScriptObject {
public:
  TKtEditObject();
  ~TKtEditObject() override;

  TKtLineEdit* Edit() const { return edit_; }
  // The font object (class 14, not scene-owned) bound to the field's font.
  int32_t FontObject() const { return fontObject_; }
  mw::TFont& Font() { return font_; }
  int32_t EnterHandler() const { return onEnter_; }
  // Runs the Enter handler (if any) with the object's own handle; errors end
  // that run and are shown in the default error box.
  void EnterPressed();

protected:
  void Created() override;
  void HandleMessage(TKtMessage& message) override;
  void Destroying() override;

private:
  TKtLineEdit& E();
  void ApplyFont();
  void FreeEdit();

  QPointer<TKtLineEdit> edit_;
  mw::TFont font_;
  int32_t fontObject_ = 0;
  int32_t onEnter_ = 0;
  int eventDepth_ = 0;
  // Expires with the object: callbacks of a field freed later check it.
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};
