#pragma once
// The picture object (class 18): a picture button on the stage whose mouse
// releases run a script handler.
#include <QPointer>
#include <cstdint>
#include <memory>

#include "kten/core/ktobjs.h"
#include "kten/objects/ktbutton.h"

class TKtPictureObject : public TKtScriptObject {
public:
  TKtPictureObject();
  ~TKtPictureObject() override;

  TKtButton* Button() const { return button_; }
  int32_t MouseUpHandler() const { return onMouseUp_; }
  void MouseUpEvent(int button, uint32_t shift, int x, int y);

protected:
  void Created() override;
  void HandleMessage(TKtMessage& message) override;
  void Destroying() override;

private:
  TKtButton& B();
  void FreeButton();

  QPointer<TKtButton> button_;
  int32_t onMouseUp_ = 0;
  int eventDepth_ = 0;
  // Expires with the object: callbacks of a button freed later check it.
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};
