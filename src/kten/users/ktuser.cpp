/*
 * Ties a learner to a lock file and a data store in a users directory, and lists the learners
 * found there. The constructor settles the name's spelling on disk, takes the lock and only then
 * loads the store, so the data file is read while this process holds the lock. The list functions
 * go by data file names alone, normalising them and merging names that differ in case.
 */
#include "kten/users/ktuser.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "kten/config/ktsettings.h"
#include "mw/mwexcept.h"
#include "mw/mwstr.h"
#include "platform/coursefiles.h"
#include "platform/xdg.h"

namespace {

bool EndsWithNoCase(const std::string& s, std::string_view suffix) {
  return s.size() >= suffix.size() && mw::SameText(std::string_view(s).substr(s.size() - suffix.size()), suffix);
}

// The name as spelled on disk: that of an existing data file, else of an
// existing lock file, else the name as given.
std::string DiskName(const std::string& directory, const std::string& name) {
  // Data file before lock file, so an existing data file's spelling wins; both extensions are four
  // characters long, which the cut below relies on: finding "Ann.ktr" for "ann" gives "Ann".
  for (const char* ext : {".ktr", ".lck"}) {
    std::string found = platform::FindFileNoCase(directory, name + ext);
    if (!found.empty()) {
      std::string file = platform::ExtractFileName(found);
      return file.substr(0, file.size() - 4);
    }
  }
  return name;
}

}  // namespace

TKtUser::TKtUser(const std::string& directory, const std::string& name)
    : hasFile_(!directory.empty() || !name.empty()), directory_(platform::NativePath(directory)), name_(name) {
  if (!hasFile_) {
    store_ = std::make_unique<TKtReg>();
    return;
  }
  if (name.find_first_of("/\\") != std::string::npos || name.find('\0') != std::string::npos)
    throw EMwException("Invalid user name \"" + name + "\".");
  fileName_ = DiskName(directory_, name_);
  std::string base = BasePath();
  // If loading the store raises, lock_ is already a built member and is destroyed during
  // unwinding, so the failed open leaves no lock held.
  lock_ = std::make_unique<TKtLock>(base + ".lck");
  store_ = std::make_unique<TKtReg>(base + ".ktr");
}

TKtUser::~TKtUser() {
  store_.reset();
  lock_.reset();
}

std::string TKtUser::BasePath() const {
  if (!hasFile_) return {};
  return (directory_.empty() ? std::string(".") : directory_) + "/" + fileName_;
}

std::string NormalizeUserName(std::string_view name) {
  std::string trimmed = mw::Trim(name);
  std::string s;
  s.reserve(trimmed.size());
  for (size_t i = 0; i < trimmed.size(); ++i) {
    bool blank = static_cast<unsigned char>(trimmed[i]) <= ' ';
    // Checks the previous trimmed character, not the last kept one, so each run keeps its first
    // blank: " ANN  MARIE " gives "ANN MARIE", then "ann marie" (no lower-case letters), then "Ann
    // marie".
    if (blank && i > 0 && static_cast<unsigned char>(trimmed[i - 1]) <= ' ') continue;
    s += trimmed[i];
  }
  if (s == mw::UpperCase(s)) s = mw::LowerCase(s);
  if (!s.empty()) s[0] = mw::UpperChar(s[0]);
  return s;
}

std::vector<std::string> UserNamesIn(const std::string& directory) {
  std::vector<std::string> names;
  std::string dir = platform::NativePath(directory);
  DIR* d = ::opendir(dir.c_str());
  if (!d) return names;
  while (dirent* e = ::readdir(d)) {
    std::string file = e->d_name;
    // Hidden files (leading dot) are left out, as hidden files were.
    if (file.size() <= 4 || file[0] == '.' || !EndsWithNoCase(file, ".ktr")) continue;
    if (!platform::FileExists(dir + "/" + file)) continue;
    std::string name = NormalizeUserName(file.substr(0, file.size() - 4));
    if (!name.empty()) names.push_back(name);
  }
  ::closedir(d);
  // Byte order breaks CompareText ties, so case variants sit together in a fixed order and
  // std::unique below keeps the first of each group, the one smallest in byte order.
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    int c = mw::CompareText(a, b);
    return c != 0 ? c < 0 : a < b;
  });
  // Names that differ only in case are one learner on a system whose file
  // names ignore case.
  names.erase(std::unique(names.begin(), names.end(),
                          [](const std::string& a, const std::string& b) { return mw::SameText(a, b); }),
              names.end());
  return names;
}

std::vector<std::string> UserNames() { return UserNamesIn(UsersDirectory()); }

bool UserExists(const std::string& name) {
  for (const auto& n : UserNames())
    if (mw::SameText(n, name)) return true;
  return false;
}

bool CanCreateUserFile(const std::string& name) {
  if (name.find_first_of("./\\") != std::string::npos || name.find('\0') != std::string::npos) return false;
  std::string path = UsersDirectory() + "/" + name + ".tmp";
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  ::close(fd);
  // True only when both creating and deleting the probe file succeed.
  return ::unlink(path.c_str()) == 0;
}

std::string DefaultUserDirectory() { return platform::ProgramDataDir(); }

std::string DefaultUserName() { return "norbitex_" + mw::LowerCase(platform::CourseBaseName()); }

std::unique_ptr<TKtUser> MakeDefaultUser() {
  std::string dir = DefaultUserDirectory();
  // Whether the directory could be made is not checked; when it is missing or unwritable, the lock
  // file cannot be made and the TKtUser constructor raises.
  platform::MakeDirectories(dir, 0700);
  return std::make_unique<TKtUser>(dir, DefaultUserName());
}
