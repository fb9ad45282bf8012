/*
 * Keeps the course path in one mutex-guarded global and derives the course directory and base name
 * from it. When no path was set, the first read falls back to the running program's path. The
 * other helpers are stateless: string operations on paths that accept both "\" and "/", and stat
 * or directory lookups, where FindFileNoCase tries the exact name before scanning for a
 * case-insensitive match.
 */
#include "platform/coursefiles.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <mutex>

#include "mw/mwstr.h"

namespace platform {

namespace {

std::mutex g_mutex;
std::string g_coursePath;

std::string RunningProgramPath() {
  char buf[PATH_MAX];
  // readlink does not terminate the buffer, so one byte is kept free and n gives the length; on
  // failure the bare name "kten" is used, which has no "/" and so makes CourseDirectory answer
  // "./".
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return "kten";
  return std::string(buf, static_cast<size_t>(n));
}

}  // namespace

void SetCoursePath(const std::string& path) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_coursePath = NativePath(path);
}

std::string CoursePath() {
  std::lock_guard<std::mutex> lock(g_mutex);
  // The fallback is stored, so every later call answers the same path without another readlink.
  if (g_coursePath.empty()) g_coursePath = RunningProgramPath();
  return g_coursePath;
}

std::string CourseDirectory() {
  std::string p = CoursePath();
  size_t slash = p.find_last_of('/');
  if (slash == std::string::npos) return "./";
  return p.substr(0, slash + 1);
}

std::string CourseBaseName() { return ChangeFileExt(ExtractFileName(CoursePath()), ""); }

std::string NativePath(std::string_view path) {
  std::string s(path);
  for (char& c : s)
    if (c == '\\') c = '/';
  return s;
}

std::string ChangeFileExt(std::string_view path, std::string_view ext) {
  size_t sep = path.find_last_of("/\\");
  size_t nameStart = sep == std::string_view::npos ? 0 : sep + 1;
  // A dot before the last separator belongs to a directory: "a.b/c" with ".ini" gives "a.b/c.ini",
  // since the dot at 1 lies before the name start at 4.
  size_t dot = path.find_last_of('.');
  std::string s(path);
  if (dot != std::string_view::npos && dot >= nameStart) s.resize(dot);
  s += ext;
  return s;
}

std::string ExtractFileName(std::string_view path) {
  size_t sep = path.find_last_of("/\\");
  return std::string(sep == std::string_view::npos ? path : path.substr(sep + 1));
}

bool FileExists(const std::string& path) {
  struct stat st;
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool DirectoryExists(const std::string& path) {
  struct stat st;
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string FindFileNoCase(const std::string& directory, const std::string& name) {
  std::string dir = directory.empty() ? "." : directory;
  std::string prefix = dir.back() == '/' ? dir : dir + "/";
  struct stat st;
  // lstat answers the exact name without scanning, even when it is a link whose target is missing.
  if (::lstat((prefix + name).c_str(), &st) == 0) return prefix + name;
  DIR* d = ::opendir(dir.c_str());
  if (!d) return {};
  std::string found;
  while (dirent* e = ::readdir(d)) {
    // Several names may differ only in case here; the byte-wise smallest is
    // taken so that every process picks the same one.
    if (mw::SameText(e->d_name, name) && (found.empty() || found.compare(e->d_name) > 0)) found = e->d_name;
  }
  ::closedir(d);
  return found.empty() ? found : prefix + found;
}

}  // namespace platform
