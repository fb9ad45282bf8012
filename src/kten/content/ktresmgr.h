#pragma once
// The resource manager: the one door through which the engine gets content by
// name. Scripts name pictures "*.img" (held as .jpg, preferred, or .bmp) and
// sounds "*.aud" (held as .ogg in the content set, or as .ogg/.wav files in
// the media directory); other names are looked up as they are.
#include <QImage>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "kten/content/ktkta.h"
#include "mw/mwstream.h"

// The error log hook: by default the error log (LogError, written in
// developer mode only); a hook set here replaces it.
void KtSetLogErrorHook(std::function<void(const std::string&)> hook);
void KtLogError(const std::string& message);

class TKtResManager {
public:
  // The process-wide manager, created on first use (which builds the content
  // set from BasePath). FreeInstance ends it (program end; tests).
  static TKtResManager& Instance();
  static void FreeInstance();
  static bool HasInstance();

  // Where the course lives: stands for the original program's path, so
  // "/srv/courses/lesson" means lesson.kta, lesson.x01, ... beside it.
  // Defaults to the course path of the settings (platform::CoursePath, the
  // running executable unless set); setting it sets that course path too.
  // Read when the set is (re)built.
  static void SetBasePath(const std::string& path);
  static std::string BasePath();
  // The media directory (sounds and videos beside the content set); unless
  // set, `MediaDir` of the machine settings.
  static void SetMediaDir(const std::string& path);
  static std::string MediaDir();

  ~TKtResManager();
  TKtResManager(const TKtResManager&) = delete;
  TKtResManager& operator=(const TKtResManager&) = delete;

  std::string ResolveName(const std::string& name);
  // For "x.aud": the set's location of x.ogg (a file path or
  // "archive@offset,size"), isOgg true; else MediaDir/x.ogg (isOgg true) or
  // MediaDir/x.wav (isOgg false) when the file exists; else "".
  std::string GetAudioLocation(const std::string& name, bool& isOgg);
  bool Exists(const std::string& name);
  // A stream of the item (name used as given), positioned at 0; served from
  // the prefetch list when it waits there. Failures are logged as
  // "Error loading resource "<name>"." and passed on.
  std::unique_ptr<TMwStream> OpenStream(const std::string& name);
  // The real file path of a resource in a directory member, else "".
  std::string GetFilePath(const std::string& name);
  std::vector<std::string> GetNames();
  bool HasExtension(const std::string& ext);
  void Rescan();

  void Prefetch(const std::string& name);
  void ClearPrefetch();
  int PrefetchCount() const { return static_cast<int>(prefetch_.size()); }
  int64_t PrefetchBytes() const;
  std::string PrefetchNames() const;

  int32_t SceneImageLoadCount() const { return sceneImageLoadCount_; }
  int64_t SceneImageLoadBytes() const { return sceneImageLoadBytes_; }
  int32_t PrefetchHitCount() const { return prefetchHitCount_; }
  void ResetSceneImageCounters() {
    sceneImageLoadCount_ = 0;
    sceneImageLoadBytes_ = 0;
  }

  // Logs the message, then raises EMwException with it.
  [[noreturn]] void RaiseError(const std::string& message);

  TKtMultiKta& ContentSet() { return *set_; }

  // Slowload: decided when the manager is created (developer mode and the
  // switch "slowload"); loads then run at no more than 250,000 bytes/second.
  bool SlowLoad() const { return slowLoad_; }
  void StartSlowLoadClock(int64_t size);
  void SlowLoadWait();

private:
  TKtResManager();

  std::unique_ptr<TKtMultiKta> set_;
  std::vector<std::pair<std::string, std::unique_ptr<TMwMemoryStream>>> prefetch_;
  int32_t prefetchHitCount_ = 0;
  int32_t sceneImageLoadCount_ = 0;
  int64_t sceneImageLoadBytes_ = 0;
  bool lastFromSet_ = false;
  bool slowLoad_ = false;
  int64_t clockStart_ = 0;
  int64_t clockSize_ = 0;
};

inline TKtResManager& ResManager() { return TKtResManager::Instance(); }

// Loads a picture named "*.img" (stored as .jpg or .bmp).
void LoadImageResource(QImage& image, const std::string& name);
QImage LoadImageResource(const std::string& name);
// Loads the lines of a text item (lines end at CR LF, LF or CR).
void LoadStringsResource(std::vector<std::string>& strings, const std::string& name);
// The authoring marks of scenes in "_scestates.txt": cycles a scene through
// unmarked (0), yellow (1) and green (2); -1 without a directory member;
// "<CLEAN>" drops the marks of scenes that no longer exist.
int SceneState(const std::string& name);
