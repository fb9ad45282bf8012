/*
 * Implements the system object of the script runtime, together with the process-wide state it
 * shares with the rest of the program: the active system object, the error-sound and scene-message
 * flags, the application title, the host factory and the registered media stoppers. Created makes
 * the host through the installed factory, makes this object the active one and routes the form's
 * keys to it; Destroying undoes the key routing and the active pointer. SwitchScene runs the leave
 * event, destroys the scene objects, resets the background and runs the build and shown events,
 * all inside guards that always restore input, cursor and repaints. HandleMessage pops each
 * message's arguments from the script stack, last pushed first, and pushes any result. Messages it
 * does not handle go to the service messages and then to the base class.
 */
#include "kten/core/ktsysobj.h"

#include <QApplication>
#include <QCursor>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <list>

#include "kten/config/ktconfig.h"
#include "kten/config/ktsettings.h"
#include "kten/content/ktresmgr.h"
#include "kten/users/ktuser.h"
#include "kten/core/ktclasses.h"
#include "kten/core/kterror.h"
#include "kten/core/ktstrutil.h"
#include "kten/exercises/ktanswer.h"
#include "kten/script/ktprocessor.h"
#include "kten/script/ktstack.h"
#include "kten/services/ktshell.h"
#include "mw/mwexcept.h"
#include "mw/mwsprite.h"
#include "mw/mwstr.h"
#include "platform/coursefiles.h"
#include "platform/dialogs.h"
#include "platform/sendkeys.h"

KT_REGISTER_CLASS(kKtClassSystem, TKtSystemObject)

// ---------------------------------------------------------------------------
// Process-wide state

namespace {

// The object that key bindings and Active() resolve to; it is set by Created and cleared by
// Destroying and the destructor, so it may be null at any time.
TKtSystemObject* activeSystemObject = nullptr;
// SwitchScene sets both flags to true when it starts; the sysOption "errorSoundEnabled" can change
// the first afterwards.
bool errorSoundEnabled = true;
bool sceneMessagesAllowed = false;

// A function-local static is initialised on first use, so it is ready even when called during
// static initialisation of other files; the default title holds until KtSetApplicationTitle
// replaces it.
std::string& ApplicationTitle() {
  static std::string title = "Vexa";
  return title;
}

// Empty by default, so Created then leaves host_ null and every message that needs the stage
// raises an error.
TKtSystemHostFactory& HostFactory() {
  static TKtSystemHostFactory factory;
  return factory;
}

std::list<std::shared_ptr<TKtMediaStopper>>& MediaStoppers() {
  static std::list<std::shared_ptr<TKtMediaStopper>> stoppers;
  return stoppers;
}

// A steady clock cannot jump with wall-clock changes; the value is only used as a difference, to
// time a scene switch.
int64_t TickCount() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

void KtSetSystemHostFactory(TKtSystemHostFactory factory) { HostFactory() = std::move(factory); }
const TKtSystemHostFactory& KtSystemHostFactory() { return HostFactory(); }

bool KtErrorSoundEnabled() { return errorSoundEnabled; }
void KtSetErrorSoundEnabled(bool on) { errorSoundEnabled = on; }
bool KtSceneMessagesAllowed() { return sceneMessagesAllowed; }
void KtSetSceneMessagesAllowed(bool on) { sceneMessagesAllowed = on; }

std::string KtApplicationTitle() { return ApplicationTitle(); }
void KtSetApplicationTitle(const std::string& title) { ApplicationTitle() = title; }

// The returned token holds no pointer, only a deleter: when its last copy is released, the stopper
// is removed from the list. The deleter captures a weak pointer so that it does nothing if the
// entry is already gone.
std::shared_ptr<void> KtRegisterMediaStopper(TKtMediaStopper stopper) {
  auto entry = std::make_shared<TKtMediaStopper>(std::move(stopper));
  MediaStoppers().push_back(entry);
  std::weak_ptr<TKtMediaStopper> weak = entry;
  return std::shared_ptr<void>(nullptr, [weak](void*) {
    if (auto e = weak.lock()) MediaStoppers().remove(e);
  });
}

void KtStopAllMedia() {
  // A copy: a stopper may unregister itself (or others) while it runs.
  auto stoppers = MediaStoppers();
  // A stopper that holds an empty function is skipped instead of being called.
  for (const auto& stopper : stoppers)
    if (*stopper) (*stopper)();
}

// ---------------------------------------------------------------------------
// Guards of the scene switch: whatever happens inside, input, cursor and
// repaints come back.

namespace {

// Disables input when constructed. Release moves host_ out before re-enabling input, so input is
// enabled at most once, and the destructor's call after an explicit Release does nothing.
class TInputDisabled {
public:
  explicit TInputDisabled(std::shared_ptr<TIKtSystemHost> host) : host_(std::move(host)) {
    if (host_) host_->SetInputEnabled(false);
  }
  ~TInputDisabled() { Release(); }
  void Release() {
    if (!host_) return;
    auto host = std::move(host_);
    host->SetInputEnabled(true);
  }

private:
  std::shared_ptr<TIKtSystemHost> host_;
};

// Same pattern for the BeginUpdate/EndUpdate bracket; with a null host both ends do nothing.
class TRepaintsSuspended {
public:
  explicit TRepaintsSuspended(std::shared_ptr<TIKtSystemHost> host) : host_(std::move(host)) {
    if (host_) host_->BeginUpdate();
  }
  // Resuming repaints paints the new scene; a failure of that painting must
  // not escape a destructor.
  ~TRepaintsSuspended() {
    try {
      Release();
    } catch (const std::exception& e) {
      ReportScriptError(e);
    }
  }
  void Release() {
    if (!host_) return;
    auto host = std::move(host_);
    host->EndUpdate();
  }

private:
  std::shared_ptr<TIKtSystemHost> host_;
};

// The override cursor is only set when the application object is a QApplication, because a bare
// QCoreApplication has no cursor; Release restores it once.
class TWaitCursor {
public:
  TWaitCursor() {
    if (qobject_cast<QApplication*>(QCoreApplication::instance())) {
      QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
      active_ = true;
    }
  }
  ~TWaitCursor() { Release(); }
  void Release() {
    if (active_) QApplication::restoreOverrideCursor();
    active_ = false;
  }

private:
  bool active_ = false;
};

}  // namespace

// ---------------------------------------------------------------------------
// TKtSystemObject

TKtSystemObject::TKtSystemObject() = default;

// Clearing the pointer here means Active() and the key binding never reach a freed object, even if
// Destroying did not run.
TKtSystemObject::~TKtSystemObject() {
  if (activeSystemObject == this) activeSystemObject = nullptr;
}

TKtSystemObject* TKtSystemObject::Active() { return activeSystemObject; }

// The host is made only when a factory is installed, and the factory may answer null; without a
// host, no keys are bound.
void TKtSystemObject::Created() {
  user_ = MakeDefaultUser();
  if (HostFactory()) host_ = HostFactory()(Manager());
  activeSystemObject = this;
  if (host_) {
    TKtObjectManager* manager = &Manager();
    int32_t handle = Handle();
    // The form may outlive this object: the binding checks that the object
    // is still the one it was made for.
    host_->BindKeys([manager, handle](int key, int shift) {
      // The binding looks up the active object instead of capturing this, and it requires both the
      // handle and the manager to match, so a freed object or a later object that reuses the
      // handle is never called.
      TKtSystemObject* self = activeSystemObject;
      if (!self || self->Handle() != handle || &self->Manager() != manager) return;
      // A failing key routine is reported here, so the error does not propagate into the form's
      // event handling.
      try {
        self->HandleKey(key, shift);
      } catch (const std::exception& e) {
        ReportScriptError(e);
      }
    });
  }
}

// An empty function unbinds the keys; the user is released here, but the host is not.
void TKtSystemObject::Destroying() {
  if (host_) host_->BindKeys({});
  if (activeSystemObject == this) activeSystemObject = nullptr;
  user_.reset();
  // The host itself stays until the object is freed: a scene switch that is
  // still running on this object keeps using it.
}

// The error names the message, for example "runTransition: there is no stage".
TIKtSystemHost& TKtSystemObject::RequireHost(const char* message) const {
  if (!host_) throw EMwException(std::string(message) + ": there is no stage");
  return *host_;
}

void TKtSystemObject::SwitchScene(int32_t scene) {
  TKeepAlive keep(*this);
  // A local copy, so the guards below keep the host for the whole switch.
  std::shared_ptr<TIKtSystemHost> host = host_;
  std::exception_ptr failure;
  // Runs one scene event. A failed event ends only itself: its error is kept
  // for the report and whatever it left on the stack goes.
  auto runEvent = [&](int32_t routine, int32_t event) {
    // The depth is taken before the event number is pushed, so a failure trims the stack back to
    // it; the lambda returns true only when the routine returned normally.
    const int32_t depth = Stack().Size();
    try {
      pushInt(event);
      runCode(routine);
      return true;
    } catch (...) {
      // Only the first failure is kept; later ones during the same switch are dropped.
      if (!failure) failure = std::current_exception();
      if (!Destroyed() && Stack().Size() > depth) Stack().SetSize(depth);
      return false;
    }
  };

  KtSetErrorSoundEnabled(true);
  KtSetSceneMessagesAllowed(true);
  const int64_t start = TickCount();
  {
    // The order of steps matters. Input is disabled and the wait cursor is shown first.
    // PrepareTransition captures the old picture before repaints are suspended. Repaints resume
    // when the try block ends, so the new scene is painted before RunTransition reveals it.
    TInputDisabled input(host);
    TWaitCursor cursor;
    bool built = false;
    int32_t effect = 0;
    try {
      if (host) host->ClearMouseState();
      KtStopAllMedia();
      // fadeNext_ applies to one switch only: it is cleared here, and without it the effect stays
      // 0, which gives a cut.
      if (fadeNext_) {
        fadeNext_ = false;
        effect = kFadeMilliseconds;
      }
      if (host) host->PrepareTransition();
      TRepaintsSuspended repaints(host);
      // A scene whose leave event fails is left all the same: the script
      // asked for the change, and staying would keep failing the same way.
      if (currentScene_ != 0) runEvent(currentScene_, kSceneLeave);
      // The script may have destroyed this object (or ended) meanwhile: then
      // only the guards' work is left.
      if (!Destroyed()) Manager().DestroySceneObjects();
      if (!Destroyed() && TKtResManager::HasInstance()) {
        TKtResManager::Instance().ResetSceneImageCounters();
        TKtResManager::Instance().ClearPrefetch();
      }
      if (!Destroyed()) {
        if (host) {
          host->SetBackgroundColor(0);
          host->ClearBackgroundImage();
        }
        // The key handlers are cleared so that routines of the old scene never receive keys in the
        // new scene.
        keyHandler_ = 0;
        functionKeyHandler_ = 0;
        previousScene_ = currentScene_;
        currentScene_ = scene;
        // Scene 0 builds nothing and counts as built, but the shown event below is skipped because
        // scene is 0.
        built = scene == 0 || runEvent(scene, kSceneBuild);
      }
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
    // This is a separate try block, so the transition still runs when the leave or build steps
    // failed.
    try {
      if (host && !Destroyed()) host->RunTransition(effect);
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
    // Input comes back before the shown event, so that routine runs with input enabled; the cursor
    // is restored only after it.
    input.Release();
    // The shown event belongs to a scene that was built completely.
    if (built && scene != 0 && !Destroyed()) runEvent(scene, kSceneShown);
    cursor.Release();
  }
  // The measured time covers the whole switch, including the shown event.
  sceneSwitchTime_ = TickCount() - start;
  // The failure is reported only after all guards have done their work; exceptions that are not
  // std::exception get a generic message.
  if (failure) {
    try {
      std::rethrow_exception(failure);
    } catch (const std::exception& e) {
      ReportScriptError(e);
    } catch (...) {
      ReportScriptError(EMwException("Unknown error during the scene change"));
    }
  }
}

// A notify routine always receives 0 as its value, which is why postNotify accepts nothing else; a
// failure trims the stack back to its depth before the push.
void TKtSystemObject::RunNotify(int32_t code) {
  TKeepAlive keep(*this);
  const int32_t depth = Stack().Size();
  try {
    pushInt(0);
    runCode(code);
  } catch (const std::exception& e) {
    if (!Destroyed() && Stack().Size() > depth) Stack().SetSize(depth);
    ReportScriptError(e);
  }
}

// Only in debug view, keys 112 to 123 go to functionKeyHandler_ instead of keyHandler_. A handler
// of 0 means no call. The routine receives 0, the key and the shift state masked to its low seven
// bits.
void TKtSystemObject::HandleKey(int key, int shift) {
  int32_t handler = keyHandler_;
  if (host_ && host_->DebugView() && key >= 112 && key <= 123) handler = functionKeyHandler_;
  if (handler == 0) return;
  TKeepAlive keep(*this);
  pushInt(0);
  pushInt(key);
  pushInt(shift & 0x7F);
  runCode(handler);
}

// A class without a registered factory raises "<message> is not available yet"; otherwise the new
// object's handle is pushed.
void TKtSystemObject::CreateByClass(int32_t classIndex, const char* message) {
  if (!KtClassFactory(classIndex)) throw EMwException(std::string(message) + " is not available yet");
  pushInt(Manager().CreateObject(classIndex));
}

// Each letter of pops takes one argument: 's' pops a string, and any other letter pops an int, so
// "ss" pops two strings. The function always throws, which is why the cases that call it need no
// return.
void TKtSystemObject::NotAvailable(const char* message, const char* pops) {
  // The arguments are taken first, so that string arguments are consumed as
  // with every other message and the stack stays as the script expects.
  for (const char* p = pops; *p; ++p) {
    if (*p == 's')
      popString();
    else
      popInt();
  }
  throw EMwException(std::string(message) + " is not available yet");
}

// Arguments come off the stack in reverse order of pushing; for example, pos pops the needle
// before the text. Indices not matched below go on to HandleServiceMessage and then to the base
// class.
void TKtSystemObject::HandleMessage(TKtMessage& message) {
  const int32_t index = message.MsgIndex;
  switch (index) {
    // --- Scenes, transitions and flow
    case 0: {  // transitionTo
      int32_t scene = popInt();
      // Nothing switches now; the host posts the scene, and SwitchScene runs once the script has
      // returned to the event loop.
      RequireHost("transitionTo").PostTransition(Handle(), scene);
      return;
    }
    case 10: pushInt(previousScene_); return;  // getPreviousScene
    case 77: pushInt(currentScene_); return;   // getCurrentScene
    case 14: fadeNext_ = popBool(); return;    // setFadeNext
    case 34: RequireHost("prepareTransition").PrepareTransition(); return;
    case 35: {  // runTransition
      int32_t ms = popInt();
      // A negative duration is clamped to 0, which gives a cut.
      RequireHost("runTransition").RunTransition(std::max(ms, 0));
      return;
    }
    case 26: RequireHost("beginUpdate").BeginUpdate(); return;
    case 27: RequireHost("endUpdate").EndUpdate(); return;
    // Without a host, disableInput and enableInput do nothing, whereas the RequireHost messages
    // raise an error.
    case 70:  // disableInput
      if (host_) host_->SetInputEnabled(false);
      return;
    case 71:  // enableInput
      // Pending events are processed first, while input is still disabled.
      QCoreApplication::processEvents();
      if (host_) host_->SetInputEnabled(true);
      return;
    case 20: QCoreApplication::processEvents(); return;  // processMessages
    case 69: {  // sleep: blocks without letting events run
      int32_t ms = popInt();
      if (ms > 0) QThread::msleep(static_cast<unsigned long>(ms));
      return;
    }
    // The value is popped before the code but pushed back, so the routine receives it as its
    // argument.
    case 80: {  // callRoutine
      int32_t value = popInt();
      int32_t code = popInt();
      pushInt(value);
      runCode(code);
      return;
    }
    case 116: {  // postNotify
      int32_t value = popInt();
      int32_t code = popInt();
      if (value != 0) throw EMwException("postNotify: the value must be 0 (it is " + std::to_string(value) + ")");
      RequireHost("postNotify").PostNotify(Handle(), code);
      return;
    }
    case 65: keyHandler_ = popInt(); return;           // setKeyHandler
    case 117: functionKeyHandler_ = popInt(); return;  // setFunctionKeyHandler
    case 106: KtStopAllMedia(); return;                // stopAllMedia

    // --- Object creation
    case 5: CreateByClass(kKtClassTimer, "newTimer"); return;
    case 6: CreateByClass(kKtClassSprite, "newSprite"); return;
    case 9: CreateByClass(kKtClassMediaPlayer, "newMediaPlayer"); return;
    case 11: CreateByClass(kKtClassStdMediaPlayer, "newStdMediaPlayer"); return;
    case 12: CreateByClass(kKtClassMediaButtons, "newMediaButtons"); return;
    case 13: CreateByClass(kKtClassIEMediaPlayer, "newIEMediaPlayer"); return;
    case 15: CreateByClass(kKtClassHtmlViewer, "newHtmlViewer"); return;
    case 16: CreateByClass(kKtClassMemo, "newMemo"); return;
    case 18: CreateByClass(kKtClassPerson, "newPerson"); return;
    case 22: CreateByClass(kKtClassGlossaryWindow, "newGlossaryWindow"); return;
    case 23: CreateByClass(kKtClassCommentWindow, "newCommentWindow"); return;
    case 42: CreateByClass(kKtClassEdit, "newEdit"); return;
    case 44: CreateByClass(kKtClassGapfill, "newGapfill"); return;
    case 47: CreateByClass(kKtClassDictor, "newDictor"); return;
    case 60: CreateByClass(kKtClassPicture, "newPicture"); return;
    case 62: CreateByClass(kKtClassStringList, "newStringList"); return;
    case 78: CreateByClass(kKtClassUserListComboBox, "newUserListComboBox"); return;
    case 84: CreateByClass(kKtClassAudioRecorder, "newAudioRecorder"); return;
    case 94: CreateByClass(kKtClassVars, "newVars"); return;
    case 98: CreateByClass(kKtClassCrossword, "newCrossword"); return;
    case 110: CreateByClass(kKtClassScriptProcessor, "newScriptProcessor"); return;
    case 121: CreateByClass(kKtClassSa1TestManager, "newTestManager"); return;
    case 122: CreateByClass(kKtClassMatrix, "newMatrix"); return;

    // --- Stage, sound and messages
    case 1: {  // setBackgroundColor
      // The cast keeps the bits of the int unchanged; the header gives the colour layout as
      // 0x00BBGGRR.
      uint32_t color = static_cast<uint32_t>(popInt());
      RequireHost("setBackgroundColor").SetBackgroundColor(color);
      return;
    }
    case 2: pushInt(static_cast<int32_t>(RequireHost("getBackgroundColor").BackgroundColor())); return;
    case 8: {  // setStageColor
      uint32_t color = static_cast<uint32_t>(popInt());
      RequireHost("setStageColor").SetStageColor(color);
      return;
    }
    case 3: {  // loadBackgroundImage
      std::string name = popString();
      RequireHost("loadBackgroundImage").LoadBackgroundImage(name);
      return;
    }
    case 32: {  // showNote
      std::string text = popString();
      RequireHost("showNote").AddMessage(2, text);
      return;
    }
    case 127: {  // showStageMessage
      std::string text = popString();
      int32_t kind = popInt();
      RequireHost("showStageMessage").AddMessage(kind, text);
      return;
    }
    case 17: {  // confirm
      std::string text = popString();
      // Button index 0 is "Yes", so only that answer pushes true.
      int answer = platform::MessageBox(text, KtApplicationTitle(), platform::DialogIcon::Confirmation, {"Yes", "No"});
      pushBool(answer == 0);
      return;
    }
    case 29: {  // inform
      std::string text = popString();
      platform::MessageBox(text, KtApplicationTitle(), platform::DialogIcon::Information);
      return;
    }
    case 55: {  // setTitle
      std::string title = popString();
      KtSetApplicationTitle(title);
      // The title is stored even without a host, so getTitle still returns it.
      if (host_) host_->SetCaption(title);
      return;
    }
    case 76: pushString(KtApplicationTitle()); return;      // getTitle
    case 111: pushBool(host_ && host_->DebugView()); return;  // isDebugView
    case 73: {  // sendKeys: into whatever widget has the focus
      bool wait = popBool();
      std::string keys = popString();
      platform::SendKeys(keys, wait);
      return;
    }
    // Sound and picture dialogs come with their own parts.
    case 4: NotAvailable("playSound", "s");
    case 52: NotAvailable("sayLetters", "s");
    case 75: NotAvailable("showPictureDialog", "ss");
    case 101: NotAvailable("showDialog", "isiisiiiiisiiiiis");

    // --- Strings and numbers
    case 7: {  // randomRange
      int32_t high = popInt();
      int32_t low = popInt();
      pushInt(kt::RandomRange(low, high));
      return;
    }
    case 21: {  // pos
      std::string needle = popString();
      std::string text = popString();
      pushInt(kt::Pos(needle, text));
      return;
    }
    case 30: pushString(std::to_string(popInt())); return;  // intToStr
    case 33: pushInt(static_cast<int32_t>(popString().size())); return;  // length
    case 36: pushInt(KtStrToInt(popString())); return;  // strToInt
    case 37:    // copy
    case 38: {  // delete
      int32_t count = popInt();
      int32_t at = popInt();
      std::string text = popString();
      // copy and delete take the same arguments (text, position and count) and differ only in the
      // function called.
      pushString(index == 37 ? kt::Copy(text, at, count) : kt::Delete(text, at, count));
      return;
    }
    // Only the low eight bits are kept; for example, 321 & 0xFF gives 65, the one-character string
    // "A".
    case 45: pushString(std::string(1, static_cast<char>(popInt() & 0xFF))); return;  // chr
    case 48: {  // fieldCount
      std::string separator = popString();
      std::string text = popString();
      pushInt(kt::FieldCount(text, kt::FieldSeparator(separator)));
      return;
    }
    case 49: {  // getField
      int32_t at = popInt();
      std::string separator = popString();
      std::string text = popString();
      pushString(kt::GetField(text, kt::FieldSeparator(separator), at));
      return;
    }
    case 86: {  // setField
      std::string value = popString();
      int32_t at = popInt();
      std::string separator = popString();
      std::string text = popString();
      pushString(kt::SetField(text, kt::FieldSeparator(separator), at, value));
      return;
    }
    case 59: {  // replaceAll
      std::string newText = popString();
      std::string oldText = popString();
      std::string text = popString();
      pushString(kt::ReplaceAll(text, oldText, newText));
      return;
    }
    case 66: pushString(mw::Trim(popString())); return;           // trim
    case 68: pushString(kt::NormalizeText(popString())); return;  // normalize
    case 50:    // closestAnswer
    case 51: {  // answerMatches
      std::string answer = popString();
      std::string alternatives = popString();
      if (index == 50)
        pushString(kt::ClosestAnswer(answer, std::string_view(alternatives)));
      else
        pushBool(kt::AnswerMatches(answer, alternatives));
      return;
    }
    case 97:     // multiplyDecimal
    case 108: {  // divideDecimal
      std::string separator = popString();
      int32_t decimals = popInt();
      std::string b = popString();
      std::string a = popString();
      // Both decimal operations pop the two operand strings, the number of decimals and the
      // separator in the same order.
      pushString(index == 97 ? kt::MultiplyDecimal(a, b, decimals, separator)
                             : kt::DivideDecimal(a, b, decimals, separator));
      return;
    }
    case 112: {  // intToHex
      int32_t digits = popInt();
      int32_t value = popInt();
      pushString(kt::IntToHex(value, digits));
      return;
    }
    case 118: {  // randomSequence
      std::string separator = popString();
      int32_t width = popInt();
      int32_t high = popInt();
      int32_t low = popInt();
      pushString(kt::RandomSequence(low, high, width, separator));
      return;
    }
    case 124: {  // checksum
      std::string text = popString();
      // The checksum is cast to a signed int, so values of 2^31 and above come out negative.
      pushInt(static_cast<int32_t>(mw::Crc32(text.data(), text.size())));
      return;
    }
    case 120: {  // changeFileExt
      std::string extension = popString();
      std::string name = popString();
      pushString(platform::ChangeFileExt(name, extension));
      return;
    }
    case 82: {  // makeTempFile
      std::string suffix = popString();
      // The name is made in the temp directory, starts with "~" and ends with the suffix.
      pushString(kt::UniqueTempFileName(kt::TempDirectory() + "/~", suffix));
      return;
    }
    // These indices pop one int and push it back.
    case 19: case 25: case 43: case 72: case 88: case 89: case 90: case 91:
    case 92: case 93: case 99: case 100: case 102: case 103: case 107:  // passValue
      pushInt(popInt());
      return;
    case 24:  // dropTwo
      popInt();
      popInt();
      return;

    // --- Files and programs
    case 83: {  // deleteFile
      std::string path = popString();
      QString file = kt::NativePath(path);
      // The result is true only when the path names an existing file and removing it succeeds; a
      // directory gives false without any attempt to remove it.
      pushBool(QFileInfo(file).isFile() && QFile::remove(file));
      return;
    }
    case 136: {  // fileExists
      std::string path = popString();
      pushBool(QFileInfo(kt::NativePath(path)).isFile());
      return;
    }
    case 113: {  // execute
      std::string command = popString();
      kt::ExecuteCommand(command, mw::FromCp1252(MediaDirectory()));
      return;
    }
    case 125: NotAvailable("installPart", "sss");
    case 128: NotAvailable("divaceAvailable", "");
    case 129: NotAvailable("divaceSetup", "iiii");
    case 130: NotAvailable("divacePlay", "s");
    case 131: NotAvailable("divaceClose", "");

    // --- Options and information
    case 133: {  // sysOption
      std::string value = popString();
      std::string name = popString();
      SysOption(name, value);
      return;
    }
    case 95: pushString(SysInfo(popInt())); return;  // sysInfo

    // --- Sprite arrangement by tags
    case 67: NotAvailable("spritesOverlap", "ii");
    case 28: NotAvailable("allWithinDistance", "iss");
    case 46: NotAvailable("allOverlap", "ss");
    case 41: NotAvailable("findSpriteByTags", "s");
    case 31: NotAvailable("shuffleSprites", "s");
    case 39: NotAvailable("moveSprite", "iiiiii");
    case 40: NotAvailable("snapToSlot", "iiisisi");
    case 53: NotAvailable("snapToNearest", "isi");
    case 74: NotAvailable("snapToNearestWithin", "iiisi");
    case 54: NotAvailable("slideInSlots", "iiissi");
    case 85: NotAvailable("allTagsRelated", "iissi");
    case 109: NotAvailable("countTagsRelated", "iisi");
    case 115: NotAvailable("getLastMatch", "");
    case 134: NotAvailable("storeSpritePositions", "");

    default: break;
  }
  // This also receives every index that matched no case, through the default branch.
  if (HandleServiceMessage(index)) return;
  TKtScriptObject::HandleMessage(message);
}

// An unknown option name shows an error dialog instead of throwing, so the script carries on.
void TKtSystemObject::SysOption(const std::string& name, const std::string& value) {
  if (name == "drawDebugCenterPoints") {
    mw::TBackground::SetShowCentres(KtStrToBool(value));
  } else if (name == "errorSoundEnabled") {
    KtSetErrorSoundEnabled(KtStrToBool(value));
  } else {
    platform::ShowError("Unknown sysOption \"" + name + "\".");
  }
}

// Selectors outside 0 to 6 give an empty string. Selector 3 counts sprites by scanning every
// object in the manager for the sprite class.
std::string TKtSystemObject::SysInfo(int32_t selector) const {
  switch (selector) {
    case 0: return "24";
    case 1: return "exe 2.12.03 FINAL3";
    case 2: return std::to_string(Manager().Count());
    case 3: {
      int32_t sprites = 0;
      for (int32_t i = 0; i < Manager().Count(); ++i)
        if (Manager().Item(i)->ClassIndex() == kKtClassSprite) ++sprites;
      return std::to_string(sprites);
    }
    case 4: return std::to_string(StageWidth());
    case 5: return std::to_string(StageHeight());
    case 6: return StatisticsText();
    default: return std::string();
  }
}
