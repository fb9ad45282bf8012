#pragma once
// The player's stage: the sprite stage that the stage window creates, covering
// it. It behaves exactly as mw::TBackground; in addition the running player's
// stage can be found by the parts that write diagnostic messages to it (the
// scene-script processor, the logger, the audio error path).
#include <string>

#include "mw/mwsprite.h"

class TKtBackground : public mw::TBackground {
public:
  explicit TKtBackground(QWidget* parent = nullptr);
  ~TKtBackground() override;

  // The most recently created stage that is still alive, or nullptr.
  static TKtBackground* Instance();
  // AddMessage on that stage; nothing when there is none.
  static void PostMessage(int kind, const std::string& text);

protected:
  // Shows the program's default error box.
  void EventError(const std::exception& error) override;
};
