#pragma once
// The system object (ClassIndex 1): the script's door to scenes and
// transitions, the stage background, key handlers, object creation, text and
// number utilities, dialogs, the current user's stored values, files,
// logging, options and statistics. A script creates one at its start and keeps
// it; it is never scene-owned.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kten/core/ktobjs.h"
#include "kten/core/ktsyshost.h"

class TIKtStringLines;
class TKtSpriteArrangement;
class TKtUser;

class TKtSystemObject : public TKtScriptObject {
public:
  // Scene events a scene routine is called with.
  static constexpr int32_t kSceneBuild = 0;
  static constexpr int32_t kSceneShown = 1;
  static constexpr int32_t kSceneLeave = 3;
  // Duration of the cross-fade that setFadeNext asks for.
  static constexpr int32_t kFadeMilliseconds = 500;
  // The highest message index of this class; higher ones go to the base.
  static constexpr int32_t kLastMessage = 137;

  TKtSystemObject();
  ~TKtSystemObject() override;

  // The system object the main form's keys, the scene-script processor and
  // the audio error path talk to: the one created last, while it lives.
  static TKtSystemObject* Active();

  // The scene switch, run when the stage window processes the transition
  // message. Errors of the scene's events are reported with the default error
  // box; input, cursor and repaints are restored whatever happens. Never throws.
  void SwitchScene(int32_t scene);
  // The deferred call of postNotify: pushes 0 and runs the routine; errors are
  // reported. Never throws.
  void RunNotify(int32_t code);
  // Key release on the main form: runs the key handler (or, for F1 to F12 in
  // the debug view, the function-key handler) with 0, the key code and the
  // shift state (low seven bits). Errors propagate.
  void HandleKey(int key, int shift);

  int32_t CurrentScene() const { return currentScene_; }
  int32_t PreviousScene() const { return previousScene_; }
  int32_t KeyHandler() const { return keyHandler_; }
  int32_t FunctionKeyHandler() const { return functionKeyHandler_; }
  bool FadeNext() const { return fadeNext_; }
  // Milliseconds the last scene switch took.
  int64_t SceneSwitchTime() const { return sceneSwitchTime_; }
  // The current user: the default user until the script names a learner.
  TKtUser& CurrentUser() const;
  // True once setUser has named a learner.
  bool LearnerSignedIn() const { return learnerSignedIn_; }
  // The host this object works with; null when there is none.
  TIKtSystemHost* Host() const { return host_.get(); }
  // Sprite arrangement by tags: its state, glide and slide.
  TKtSpriteArrangement& Arrangement() const { return *arrangement_; }

protected:
  void Created() override;
  void HandleMessage(TKtMessage& message) override;
  void Destroying() override;

private:
  TIKtSystemHost& RequireHost(const char* message) const;
  void CreateByClass(int32_t classIndex, const char* message);
  // Takes the arguments (pattern in pop order: "i" a cell, "s" a string)
  // and raises "<message> is not available yet".
  [[noreturn]] void NotAvailable(const char* message, const char* pops);
  // Messages on users, resources, logging and the registry.
  bool HandleServiceMessage(int32_t index);
  std::string StatisticsText() const;
  // A new string list object (pushed) holding the lines.
  void PushStringList(const char* message, std::vector<std::string> lines);
  // The string list object named by a handle popped from the stack.
  TIKtStringLines& PopStringList(const char* message);
  // The lines of a text resource with its ".inc" includes expanded.
  void LoadScriptText(const std::string& name, std::vector<std::string>& lines, int depth);
  int StageWidth() const;
  int StageHeight() const;
  std::string SysInfo(int32_t selector) const;
  void SysOption(const std::string& name, const std::string& value);

  int32_t currentScene_ = 0;
  int32_t previousScene_ = 0;
  bool fadeNext_ = false;
  int32_t keyHandler_ = 0;
  int32_t functionKeyHandler_ = 0;
  int64_t sceneSwitchTime_ = 0;
  std::shared_ptr<TIKtSystemHost> host_;
  std::unique_ptr<TKtUser> user_;
  bool learnerSignedIn_ = false;
  std::unique_ptr<TKtSpriteArrangement> arrangement_;
};

// Process-wide flags that the system object sets and other parts read.
// The error sound (audio errors): on at start and after every scene switch.
bool KtErrorSoundEnabled();
void KtSetErrorSoundEnabled(bool on);
// The scene-script processor's stage messages are shown only once a scene
// switch has begun.
bool KtSceneMessagesAllowed();
void KtSetSceneMessagesAllowed(bool on);

// The application title ("Vexa" at start), changed by setTitle.
std::string KtApplicationTitle();
void KtSetApplicationTitle(const std::string& title);

// Everything that plays media registers a stopper here; stopAllMedia and the
// scene switch call each of them. The token unregisters when destroyed.
using TKtMediaStopper = std::function<void()>;
std::shared_ptr<void> KtRegisterMediaStopper(TKtMediaStopper stopper);
void KtStopAllMedia();

// The revision of the audio library, shown by sysInfo 6; the audio player
// installs the query. Without one the revision is 0.
void KtSetAudioRevisionQuery(std::function<int()> query);
