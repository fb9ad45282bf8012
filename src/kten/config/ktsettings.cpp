#include "kten/config/ktsettings.h"

#include <mutex>
#include <optional>

#include "mw/mwstr.h"
#include "platform/coursefiles.h"
#include "platform/profile.h"
#include "platform/xdg.h"


namespace {

std::mutex g_mutex;
std::optional<std::string> g_mediaDirectory;

// A directory value as a POSIX path; relative ones lie below the course
// directory. Values with a drive letter stay as they are: nothing on this
// system answers to them, and the start-up checks report them by name.
std::string ResolveDirectory(const std::string& value) {
  std::string p = platform::NativePath(value);
  if (p.empty() || p[0] == '/') return p;
  if (p.size() >= 2 && p[1] == ':' && ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z'))) return p;
  return platform::CourseDirectory() + p;
}

const char kSection[] = "Settings";
const char kMissing[] = "\x01<missing>\x01";  // a default no ini file can hold

}  // namespace

std::string SettingsFilePath() { return platform::ChangeFileExt(platform::CoursePath(), ".ini"); }

std::string ReadSettingRaw(const std::string& key, const std::string& def) {
  std::string v = platform::ReadProfileString(SettingsFilePath(), kSection, key, def);
  if (!v.empty() && v.back() == '\\') v.pop_back();
  return v;
}

std::string UsersDirectory() {
  std::string v = ReadSettingRaw("UsersDir", kMissing);
  if (v != kMissing) return ResolveDirectory(v);
  std::string beside = platform::CourseDirectory() + "users";
  if (platform::DirectoryExists(beside)) return beside;
  // No place was chosen for learners' files and the course directory has
  // none (it is often read-only): they go to a folder of this course in the
  // user's data directory.
  std::string own = platform::ProgramDataDir() + "/courses/" + platform::CourseBaseName() + "/users";
  try {
    platform::MakeDirectories(own, 0700);
  } catch (const std::exception&) {
    // The start-up checks report a users directory that does not exist.
  }
  return own;
}

std::string MediaDirectory() {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (!g_mediaDirectory) {
    std::string v = ReadSettingRaw("MediaDir", platform::CourseDirectory() + "media");
    while (!v.empty() && (v.back() == '\\' || v.back() == '/')) v.pop_back();
    g_mediaDirectory = ResolveDirectory(v);
  }
  return *g_mediaDirectory;
}

std::string InstallLocation(TKtInstallLocation which) {
  const char* key = which == TKtInstallLocation::Primary     ? "AutoInstallPrimaryLocation"
                    : which == TKtInstallLocation::Secondary ? "AutoInstallSecondaryLocation"
                                                             : "ManualInstallLocation";
  return mw::Trim(ReadSettingRaw(key, ""));
}

std::string Setting(const std::string& name) { return mw::Trim(ReadSettingRaw(name, "")); }

std::string MediaFile(const std::string& name) { return MediaDirectory() + "/" + platform::NativePath(name); }

std::string MediaFileIfExists(const std::string& name) {
  std::string path = MediaFile(name);
  if (platform::FileExists(path)) return path;
  size_t slash = path.find_last_of('/');
  std::string found = platform::FindFileNoCase(path.substr(0, slash), path.substr(slash + 1));
  return platform::FileExists(found) ? found : std::string();
}

void ResetSettingsCacheForTests() {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_mediaDirectory.reset();
}

