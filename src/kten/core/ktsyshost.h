#pragma once
// What the system object needs of the window it works in: the stage window
// (posted messages, stage colour and size), its stage background (colours,
// picture, update brackets, diagnostic messages, transition effect) and the
// main form (input, caption, key routing, debug view). The runtime binds it
// to the real windows; tests give the system object a stage of their own.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class TKtObjectManager;

class TIKtSystemHost {
public:
  virtual ~TIKtSystemHost() = default;

  // The two deferred calls: both are posted and run after the current script
  // run has returned to the event loop. The receiver hands them to the active
  // system object when its handle is systemObject (SwitchScene, RunNotify).
  virtual void PostTransition(int32_t systemObject, int32_t scene) = 0;
  virtual void PostNotify(int32_t systemObject, int32_t code) = 0;

  // Main form.
  virtual void SetInputEnabled(bool enabled) = 0;
  virtual void SetCaption(const std::string& caption) = 0;
  virtual bool DebugView() const = 0;
  // Routes the main form's key releases (virtual key code, shift state) to
  // handler; an empty handler unbinds.
  virtual void BindKeys(std::function<void(int key, int shift)> handler) = 0;

  // Stage background.
  virtual void BeginUpdate() = 0;
  virtual void EndUpdate() = 0;
  virtual uint32_t BackgroundColor() const = 0;  // 0x00BBGGRR
  virtual void SetBackgroundColor(uint32_t color) = 0;
  // Empties the background picture.
  virtual void ClearBackgroundImage() = 0;
  // Loads an image resource into the background picture.
  virtual void LoadBackgroundImage(const std::string& name) = 0;
  // Forgets the mouse state (pressed and hovered sprites) before a scene change.
  virtual void ClearMouseState() = 0;
  virtual void AddMessage(int kind, const std::string& text) = 0;
  // Transition effect: capture the picture now on the stage, then reveal the
  // current picture over `milliseconds` (0: a flicker-free cut).
  virtual void PrepareTransition() = 0;
  virtual void RunTransition(int32_t milliseconds) = 0;

  // Stage window.
  virtual void SetStageColor(uint32_t color) = 0;
  virtual int StageWidth() const = 0;
  virtual int StageHeight() const = 0;
};

// Makes the host of a system object from its manager (which knows the stage
// window). The runtime installs a factory for the real windows; without one,
// or when it answers null, messages that need the stage raise an error.
using TKtSystemHostFactory = std::function<std::shared_ptr<TIKtSystemHost>(TKtObjectManager& manager)>;
void KtSetSystemHostFactory(TKtSystemHostFactory factory);
const TKtSystemHostFactory& KtSystemHostFactory();
