#pragma once
// A combo box on the stage in which the learner types or picks a user name
// (class 20).
#include <cstdint>
#include <memory>

#include "kten/core/ktobjs.h"

class QComboBox;
class QObject;

class TKtUserListComboBoxObject : public TKtScriptObject {
public:
  TKtUserListComboBoxObject();
  ~TKtUserListComboBoxObject() override;

  QComboBox* ComboBox() const { return combo_; }
  int32_t EnterHandler() const { return enterHandler_; }
  // Runs the Enter handler (if any) with the object's own handle; errors end
  // that script run and are shown in the default error box.
  void EnterPressed();

protected:
  void Created() override;
  void HandleMessage(TKtMessage& message) override;
  void Destroying() override;

private:
  QComboBox& Combo();

  QComboBox* combo_ = nullptr;
  std::unique_ptr<QObject> enterFilter_;
  int32_t enterHandler_ = 0;
};
