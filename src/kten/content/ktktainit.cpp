/*
 * Finds the containers of a course beside a base path and makes them one content set.
 * FindContainers lists entries named stem plus an accepted four-character extension, as
 * directories or as files. Qualifies accepts a list only when its first sorted entry is a ".kta".
 * BuildContentSet then adds each entry of the chosen list in sorted order, so later extensions
 * override earlier ones.
 */
#include "kten/content/ktktainit.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <vector>

#include "mw/mwstr.h"
#include "platform/choicebox.h"
#include "platform/paths.h"

bool KtAcceptedContainerExt(const std::string& ext) {
  // Expects the extension lower-cased: ".X01" is rejected, ".x5a" fails the digit test, and ".x00"
  // is excluded on its own.
  if (ext == ".kta") return true;
  return ext.size() == 4 && ext[0] == '.' && ext[1] == 'x' && ext[2] >= '0' && ext[2] <= '9' && ext[3] >= '0' &&
         ext[3] <= '9' && ext != ".x00";
}

namespace {

// Entries base + ".kta" and base + ".x??" (letter case ignored, as the
// platform's pattern search does) that are directories or files as asked and
// carry an accepted extension; full paths, sorted without regard to case.
std::vector<std::string> FindContainers(const std::string& base, bool directories) {
  std::vector<std::string> found;
  size_t sep = base.rfind('/');
  // "/srv/courses/lesson" gives dir "/srv/courses" and stem "lesson"; "/lesson" gives dir "/"; a
  // bare "lesson" searches ".".
  std::string dir = sep == std::string::npos ? "." : base.substr(0, sep == 0 ? 1 : sep);
  std::string stem = sep == std::string::npos ? base : base.substr(sep + 1);
  if (stem.empty()) return found;
  std::string resolvedDir = platform::ResolvePathCaseInsensitive(dir);
  if (resolvedDir.empty()) return found;
  DIR* d = ::opendir(resolvedDir.c_str());
  if (!d) return found;
  while (dirent* e = ::readdir(d)) {
    std::string entry = e->d_name;
    // Stem plus four characters: "Lesson.X01" matches stem "lesson" (10 = 6 + 4), "lesson.x1" does
    // not.
    if (entry.size() != stem.size() + 4 || !mw::SameText(entry.substr(0, stem.size()), stem)) continue;
    std::string ext = mw::LowerCase(entry.substr(stem.size()));
    if (!KtAcceptedContainerExt(ext)) continue;
    std::string full = (resolvedDir == "/" ? "" : resolvedDir) + "/" + entry;
    struct stat st {};
    if (::stat(full.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode) != directories) continue;
    found.push_back(full);
  }
  ::closedir(d);
  // Case-insensitive order puts "lesson.kta" before "lesson.x01" ('k' before 'x') and ".x01"
  // before ".x02"; Qualifies and the member order rely on this.
  std::sort(found.begin(), found.end(),
            [](const std::string& a, const std::string& b) { return mw::CompareText(a, b) < 0; });
  return found;
}

bool Qualifies(const std::vector<std::string>& list) {
  return !list.empty() && mw::LowerCase(KtFileExt(list.front())) == ".kta";
}

}  // namespace

std::unique_ptr<TKtMultiKta> BuildContentSet(const std::string& basePath) {
  std::string path = platform::NativeSeparators(basePath);
  std::vector<std::string> dirs;
  // Only the search for ".img/" looks at lower-cased text; the directories are
  // then looked for under the path as written.
  size_t img = mw::LowerCase(path).find(".img/");
  // "/c/lesson.img/start" looks for directories "lesson.kta", "lesson.x01", ... under "/c".
  if (img != std::string::npos) dirs = FindContainers(path.substr(0, img), true);
  std::vector<std::string> files = FindContainers(KtChangeFileExt(path, ""), false);

  bool useDirs = Qualifies(dirs), useFiles = Qualifies(files);
  if (useDirs && useFiles) {
    int answer = platform::ChoiceBox("Use .kta-directories or .kta-files?\r\n", "Confirm", "&Directories|&Files",
                                     platform::ChoicePosition::ScreenCenter);
    // Only answer 11 keeps the directories and only 12 the files; any other answer leaves both off
    // and the set empty.
    useDirs = answer == 11;
    useFiles = answer == 12;
  }
  auto set = std::make_unique<TKtMultiKta>();
  if (useDirs) {
    for (const auto& d : dirs) set->AddKta(std::make_unique<TKtDirKta>(d));
  } else if (useFiles) {
    for (const auto& f : files) set->AddKta(std::make_unique<TKtFileKta>(f));
  }
  return set;
}
