/*
 * Resolves course paths on a case-sensitive file system by walking them one component at a time. A
 * component that exists as written is kept; otherwise its directory is scanned for a
 * case-insensitive match. Names match either by mw::SameText on the raw bytes or, after decoding
 * (UTF-8 when valid, else Windows-1252), by Qt's case-insensitive compare. This lets a
 * Windows-1252 name in a script find a UTF-8 name on disk.
 */
#include "platform/paths.h"

#include <dirent.h>
#include <sys/stat.h>

#include <QString>
#include <algorithm>
#include <vector>

#include "mw/mwstr.h"

namespace platform {
namespace {

bool ValidUtf8(const std::string& s) {
  size_t i = 0, n = s.size();
  while (i < n) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    size_t extra;
    if (c < 0x80) extra = 0;
    else if ((c & 0xE0) == 0xC0 && c >= 0xC2) extra = 1;
    else if ((c & 0xF0) == 0xE0) extra = 2;
    else if ((c & 0xF8) == 0xF0 && c <= 0xF4) extra = 3;
    else return false;
    // A lead byte whose continuation bytes would run past the end makes the string invalid, e.g. a
    // multi-byte lead as the last byte.
    if (i + extra >= n && extra > 0) return false;
    for (size_t k = 1; k <= extra; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += extra + 1;
  }
  return true;
}

QString Decode(const std::string& name) {
  // Only names that fail the UTF-8 check are read as Windows-1252, so a name already in UTF-8 is
  // never decoded twice.
  return ValidUtf8(name) ? QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())) : mw::FromCp1252(name);
}

bool Exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// The entry of `dir` matching `name` without regard to case, or "".
std::string FindEntry(const std::string& dir, const std::string& name) {
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return "";
  QString wanted = Decode(name);
  std::vector<std::string> matches;
  while (dirent* e = ::readdir(d)) {
    std::string entry = e->d_name;
    if (entry == "." || entry == "..") continue;
    // The byte comparison catches names that SameText equates; the decoded comparison catches the
    // same name stored in another encoding on disk.
    if (mw::SameText(entry, name) || Decode(entry).compare(wanted, Qt::CaseInsensitive) == 0)
      matches.push_back(entry);
  }
  ::closedir(d);
  if (matches.empty()) return "";
  // std::string compares byte-wise, so of "Readme" and "README" the latter wins ('E' sorts before
  // 'e'), whatever order readdir gives.
  return *std::min_element(matches.begin(), matches.end());
}

}  // namespace

std::string NativeSeparators(const std::string& path) {
  std::string out = path;
  std::replace(out.begin(), out.end(), '\\', '/');
  return out;
}

std::string ResolvePathCaseInsensitive(const std::string& path) {
  std::string native = NativeSeparators(path);
  if (native.empty()) return "";
  // A path that exists exactly as written skips the walk.
  if (Exists(native)) return native;
  bool absolute = native[0] == '/';
  std::string current = absolute ? "/" : "";
  size_t pos = 0;
  while (pos <= native.size()) {
    size_t next = native.find('/', pos);
    if (next == std::string::npos) next = native.size();
    std::string component = native.substr(pos, next - pos);
    pos = next + 1;
    // Empty components from "//" or a trailing "/" are skipped; pos passing the size ends the
    // loop.
    if (component.empty()) continue;
    // A relative path starts from "", so its first candidate is the bare component; the root "/"
    // already ends in a slash.
    std::string prefix = current.empty() || current.back() == '/' ? current : current + "/";
    std::string candidate = prefix + component;
    // "." and ".." are taken as written and never looked up in the directory.
    if (component == "." || component == ".." || Exists(candidate)) {
      current = candidate;
      continue;
    }
    std::string entry = FindEntry(current, component);
    // One component that cannot be found fails the whole path.
    if (entry.empty()) return "";
    current = prefix + entry;
  }
  return current;
}

bool FileExistsCaseInsensitive(const std::string& path) {
  std::string resolved = ResolvePathCaseInsensitive(path);
  if (resolved.empty()) return false;
  struct stat st {};
  // stat follows links, and anything that is not a directory counts, not only regular files.
  return ::stat(resolved.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

}  // namespace platform
