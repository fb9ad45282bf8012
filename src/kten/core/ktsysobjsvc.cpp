// The system object's messages on users, resources, logging and the
// registry, and its statistics.
#include <cstdio>

#include "kten/config/ktconfig.h"
#include "kten/config/ktsettings.h"
#include "kten/content/ktresmgr.h"
#include "kten/core/ktclasses.h"
#include "kten/core/ktstrlines.h"
#include "kten/core/ktstrutil.h"
#include "kten/core/ktsysobj.h"
#include "kten/log/ktlog.h"
#include "kten/users/ktuser.h"
#include "mw/mwexcept.h"
#include "mw/mwstr.h"
#include "platform/coursefiles.h"
#include "platform/registry.h"

namespace {

// Created on first use as a function-local static, so it exists before any caller reaches it; an
// empty function means no query is installed.
std::function<int()>& AudioRevisionQuery() {
  static std::function<int()> query;
  return query;
}

// Includes nest at most this deep; deeper nesting is taken for a loop.
constexpr int kMaxIncludeDepth = 32;

}  // namespace

// Replaces any earlier query; passing an empty function makes StatisticsText report revision 0
// again.
void KtSetAudioRevisionQuery(std::function<int()> query) { AudioRevisionQuery() = std::move(query); }

// Throws rather than yielding a reference to nothing; every user-data message goes through here,
// and so does logMsg once a learner is signed in.
TKtUser& TKtSystemObject::CurrentUser() const {
  if (!user_) throw EMwException("The system object has no current user");
  return *user_;
}

// Without a host, the width and height below fall back to the configured scene size.
int TKtSystemObject::StageWidth() const { return host_ ? host_->StageWidth() : Config().SceneWidth(); }
int TKtSystemObject::StageHeight() const { return host_ ? host_->StageHeight() : Config().SceneHeight(); }

// Builds CRLF-separated "name=value" lines, with a blank line before the audio revision; the
// resource figures stay 0 when no resource manager exists. Byte counts pass through
// GroupThousands. For example, a SceneSwitchTime of 1250 gives "transitionTime=1.250 seconds".
std::string TKtSystemObject::StatisticsText() const {
  int32_t loadCount = 0, prefetchCount = 0, hits = 0;
  int64_t loadBytes = 0, prefetchBytes = 0;
  std::string prefetchNames;
  // Statistics never build the content set just to report on it.
  if (TKtResManager::HasInstance()) {
    TKtResManager& resources = TKtResManager::Instance();
    loadCount = resources.SceneImageLoadCount();
    loadBytes = resources.SceneImageLoadBytes();
    prefetchCount = resources.PrefetchCount();
    prefetchBytes = resources.PrefetchBytes();
    prefetchNames = resources.PrefetchNames();
    hits = resources.PrefetchHitCount();
  }
  char transition[64];
  std::snprintf(transition, sizeof transition, "transitionTime=%0.3f seconds",
                static_cast<double>(SceneSwitchTime()) / 1000.0);
  // The query is called only when one is installed.
  const int revision = AudioRevisionQuery() ? AudioRevisionQuery()() : 0;
  return "currentSceneImageLoadCount=" + std::to_string(loadCount) + "\r\n" +
         "currentSceneImageLoadBytes=" + kt::GroupThousands(loadBytes) + "\r\n" +
         "prefetchItemsWaitingCount=" + std::to_string(prefetchCount) + " " + prefetchNames + "\r\n" +
         "prefetchItemsWaitingBytes=" + kt::GroupThousands(prefetchBytes) + "\r\n" +
         "prefetchHitCount=" + std::to_string(hits) + "\r\n" + transition + "\r\n" + "\r\n" +
         "oggaudioDllRevision=" + std::to_string(revision) + "\r\n";
}

// Checks the factory before creating, so an unregistered class yields the message-named error. An
// object that does not implement TIKtStringLines is destroyed again so no stray handle remains.
// The handle is pushed only after the lines are set.
void TKtSystemObject::PushStringList(const char* message, std::vector<std::string> lines) {
  if (!KtClassFactory(kKtClassStringList)) throw EMwException(std::string(message) + " is not available yet");
  int32_t handle = Manager().CreateObject(kKtClassStringList);
  TIKtStringLines* list = dynamic_cast<TIKtStringLines*>(Manager().Find(handle));
  if (!list) {
    Manager().Destroy(handle);
    throw EMwException(std::string(message) + ": the string list class keeps no lines");
  }
  list->SetLines(std::move(lines));
  pushInt(handle);
}

// Pops one integer cell as the handle and throws, naming the handle, when it is unknown or not a
// string list; the object manager keeps owning the returned list.
TIKtStringLines& TKtSystemObject::PopStringList(const char* message) {
  int32_t handle = popInt();
  TIKtStringLines* list = dynamic_cast<TIKtStringLines*>(Manager().Find(handle));
  if (!list)
    throw EMwException(std::string(message) + ": " + TKtObjectManager::HandleText(handle) +
                       " is no string list object");
  return *list;
}

void TKtSystemObject::LoadScriptText(const std::string& name, std::vector<std::string>& lines, int depth) {
  if (depth > kMaxIncludeDepth)
    throw EMwException("loadScriptText: includes nested too deeply (a loop?) at \"" + name + "\"");
  std::vector<std::string> own;
  LoadStringsResource(own, name);
  for (size_t i = 0; i < own.size(); ++i) {
    const std::string& line = own[i];
    // Only lines beginning exactly with "#include " (no leading blanks, one space) qualify;
    // everything after those 9 characters is taken verbatim as the name.
    if (line.rfind("#include ", 0) == 0) {
      std::string included = line.substr(9);
      // The last dot, slash or backslash must start a case-sensitive ".inc" that ends the name.
      // "a.inc.txt" or "x.INC" therefore stay ordinary lines and are copied unchanged.
      size_t dot = included.find_last_of(".\\/");
      if (dot != std::string::npos && included.compare(dot, std::string::npos, ".inc") == 0) {
        lines.push_back("//!line " + included + " 1");
        LoadScriptText(included, lines, depth + 1);
        lines.push_back("//!line " + name + " " + std::to_string(i + 2));
        continue;
      }
    }
    lines.push_back(line);
  }
}

// Returns false for indexes it does not handle so the caller can dispatch them elsewhere.
// Arguments are popped last-first, so each case pops in the reverse of the script's order.
bool TKtSystemObject::HandleServiceMessage(int32_t index) {
  switch (index) {
    // --- User data
    case 56: {  // getUserBool
      bool def = popBool();
      std::string name = popString();
      pushBool(CurrentUser().Store().GetBool(name, def));
      return true;
    }
    case 57: {  // setUserBool
      bool value = popBool();
      std::string name = popString();
      CurrentUser().Store().PutBool(name, value);
      return true;
    }
    case 63: {  // getUserString
      std::string def = popString();
      std::string name = popString();
      pushString(CurrentUser().Store().GetString(name, def));
      return true;
    }
    case 64: {  // setUserString
      std::string value = popString();
      std::string name = popString();
      CurrentUser().Store().PutString(name, value);
      return true;
    }
    case 58: {  // deleteUserItems
      std::string suffix = popString();
      std::string prefix = popString();
      CurrentUser().Store().DeleteMatching(prefix, suffix);
      return true;
    }
    // A blank or whitespace-only name pushes false without attempting anything; only failures
    // derived from std::exception are caught.
    case 79: {  // setUser: the new user is made first; the old one stays when that fails
      std::string name = popString();
      bool done = false;
      if (!mw::Trim(name).empty()) {
        try {
          auto user = std::make_unique<TKtUser>(UsersDirectory(), name);
          user_ = std::move(user);
          learnerSignedIn_ = true;
          done = true;
        } catch (const std::exception&) {
          done = false;
        }
      }
      pushBool(done);
      return true;
    }
    case 81: pushBool(UserExists(popString())); return true;           // userExists
    case 114: pushBool(CanCreateUserFile(popString())); return true;   // canCreateUserFile

    // --- Resources
    case 61: pushBool(ResManager().Exists(popString())); return true;             // resourceExists
    case 126: pushBool(ResManager().HasExtension(popString())); return true;      // hasContainer
    case 119: pushString(ResManager().GetFilePath(popString())); return true;     // resourceFilePath
    case 123: ResManager().Prefetch(popString()); return true;                    // prefetch
    case 137: pushInt(SceneState(popString())); return true;                      // sceneState
    // Pushes the handle of a new string list holding every resource name.
    case 105: PushStringList("listResources", ResManager().GetNames()); return true;
    case 104: {  // loadScriptText
      std::string name = popString();
      std::vector<std::string> lines;
      LoadScriptText(name, lines, 0);
      PushStringList("loadScriptText", std::move(lines));
      return true;
    }
    case 87: {  // splitParams
      // The list handle is popped before the text, so the script passes the text first; the list's
      // lines are replaced by the words of the text.
      TIKtStringLines& list = PopStringList("splitParams");
      std::string text = popString();
      list.SetLines(mw::SplitWords(text));
      return true;
    }
    // The first line that equals the key, or starts with the key followed by a tab, wins; an empty
    // string is pushed when none matches. With key "abc", "abc\tx" matches and "abcd" does not.
    case 96: {  // findLine
      std::string key = popString();
      TIKtStringLines& list = PopStringList("findLine");
      std::string found;
      for (const std::string& line : list.GetLines()) {
        if (line == key || (line.size() > key.size() && line.compare(0, key.size(), key) == 0 &&
                            line[key.size()] == '\t')) {
          found = line;
          break;
        }
      }
      pushString(found);
      return true;
    }
    // Pop order is default, value name, then key.
    case 135: {  // readRegistry
      std::string def = popString();
      std::string valueName = popString();
      std::string key = popString();
      pushString(platform::ReadRegistry(key, valueName, def));
      return true;
    }

    // --- Logging
    case 132: {  // logMsg
      // Both arguments are popped even when logging is off, keeping the stack balanced. The usage
      // log path comes from the learner's base path only when one is signed in, else from an empty
      // string.
      std::string details = popString();
      std::string event = popString();
      if (Config().Logging()) {
        Logger().LogEvent(UsageLogPath(learnerSignedIn_ ? CurrentUser().BasePath() : std::string()), event,
                          details);
        if (host_) host_->AddMessage(3, Logger().LastRecordForDisplay());
      }
      return true;
    }
    default: return false;
  }
}
