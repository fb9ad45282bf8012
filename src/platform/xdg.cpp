/*
 * Works out the XDG base directories and the program's folders below them, reading the environment
 * on every call, and creates directory chains. A variable counts only when it is set, non-empty
 * and absolute; otherwise the conventional path under the home directory is used. The home
 * directory itself falls back from $HOME to the password database and finally to /tmp.
 */
#include "platform/xdg.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "mw/mwexcept.h"

namespace platform {

namespace {

// An environment value that counts: set, non-empty and absolute.
std::string AbsoluteEnv(const char* name) {
  const char* v = std::getenv(name);
  if (v && v[0] == '/') return v;
  return {};
}

std::string FromEnvOrHome(const char* name, const char* below) {
  std::string v = AbsoluteEnv(name);
  if (!v.empty()) return v;
  return HomeDirectory() + below;
}

}  // namespace

std::string HomeDirectory() {
  std::string home = AbsoluteEnv("HOME");
  if (!home.empty()) return home;
  // The password entry's home directory is used only when it is absolute.
  if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir && pw->pw_dir[0] == '/') return pw->pw_dir;
  return "/tmp";
}

std::string XdgDataHome() { return FromEnvOrHome("XDG_DATA_HOME", "/.local/share"); }
std::string XdgStateHome() { return FromEnvOrHome("XDG_STATE_HOME", "/.local/state"); }
std::string XdgConfigHome() { return FromEnvOrHome("XDG_CONFIG_HOME", "/.config"); }

std::vector<std::string> XdgConfigDirs() {
  std::vector<std::string> dirs;
  if (const char* v = std::getenv("XDG_CONFIG_DIRS")) {
    std::string s = v;
    size_t start = 0;
    // Using `<=` visits a trailing empty segment too. Empty parts, such as those from "a::b", and
    // relative parts are dropped.
    while (start <= s.size()) {
      size_t end = s.find(':', start);
      if (end == std::string::npos) end = s.size();
      std::string part = s.substr(start, end - start);
      if (!part.empty() && part[0] == '/') dirs.push_back(part);
      start = end + 1;
    }
  }
  // The default applies when the variable is unset or holds no usable entry.
  if (dirs.empty()) dirs.push_back("/etc/xdg");
  return dirs;
}

std::string XdgRuntimeDir() {
  std::string v = AbsoluteEnv("XDG_RUNTIME_DIR");
  if (!v.empty()) return v;
  // The fallback is kept separate for each user by its uid.
  return "/tmp/kten-" + std::to_string(::getuid());
}

std::string ProgramDataDir() { return XdgDataHome() + "/" + kProgramName; }
std::string ProgramStateDir() { return XdgStateHome() + "/" + kProgramName; }
std::string ProgramConfigDir() { return XdgConfigHome() + "/" + kProgramName; }
std::string ProgramRuntimeDir() { return XdgRuntimeDir() + "/" + kProgramName; }

void MakeDirectories(const std::string& path, unsigned mode) {
  if (path.empty()) throw EMwException("Cannot create directory \"\".");
  struct stat st;
  // An existing directory returns at once, so repeated calls are harmless. An existing
  // non-directory raises instead.
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return;
    throw EMwException("Cannot create directory \"" + path + "\". A file of that name exists.");
  }
  size_t slash = path.find_last_of('/');
  // Parents are made first by recursion. `slash > 0` stops at a top-level path such as "/a", whose
  // parent is the root.
  if (slash != std::string::npos && slash > 0) MakeDirectories(path.substr(0, slash), mode);
  // EEXIST is tolerated because the directory can appear between the stat and the mkdir.
  if (::mkdir(path.c_str(), static_cast<mode_t>(mode)) != 0 && errno != EEXIST)
    throw EMwException("Cannot create directory \"" + path + "\". " + std::strerror(errno));
}

}  // namespace platform
