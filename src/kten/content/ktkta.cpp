/*
 * Maps resource names to streams and locations through three kinds of resource set. TKtDirKta
 * serves files from a folder, matching names without regard to case. TKtFileKta serves items from
 * one archive file through TMwArkReader, and TKtMultiKta stacks several sets so that the most
 * recently added one that holds a name answers for it. TKtMultiKta remembers its last successful
 * lookup, and AddKta clears that memory. Streams opened on archive items share ownership of the
 * archive, so they stay usable after their TKtFileKta is gone.
 */
#include "kten/content/ktkta.h"

#include <dirent.h>

#include <algorithm>
#include <set>

#include "mw/mwexcept.h"
#include "mw/mwstr.h"
#include "platform/paths.h"

// The result includes the dot, and only a dot after the last "/" or "\" counts: "x.tar.gz" gives
// ".gz", while "a.b/c" gives "".
std::string KtFileExt(const std::string& path) {
  size_t dot = path.rfind('.');
  size_t sep = path.find_last_of("/\\");
  if (dot == std::string::npos || (sep != std::string::npos && dot < sep)) return "";
  return path.substr(dot);
}

// Without an extension, `ext` is simply appended: "a/b" becomes "a/b.ini" and "c.kt" becomes
// "c.ini".
std::string KtChangeFileExt(const std::string& path, const std::string& ext) {
  std::string current = KtFileExt(path);
  return path.substr(0, path.size() - current.size()) + ext;
}

namespace {
std::string StripTrailingDelimiter(std::string path) {
  while (path.size() > 1 && (path.back() == '/' || path.back() == '\\')) path.pop_back();
  return path;
}
}  // namespace

// ---- directory member ----

TKtDirKta::TKtDirKta(const std::string& path) : path_(StripTrailingDelimiter(path)) {}

bool TKtDirKta::Contains(const std::string& name) {
  // kProbeName is reported as present without checking the disk.
  if (name == kProbeName) return true;
  if (name.empty()) return false;
  return platform::FileExistsCaseInsensitive(path_ + "/" + name);
}

std::string TKtDirKta::GetLocation(const std::string& name) {
  // For kProbeName the joined path is returned whether or not the file exists; an empty name gives
  // "".
  if (name.empty() || name == kProbeName) return name == kProbeName ? path_ + "/" + name : "";
  if (!platform::FileExistsCaseInsensitive(path_ + "/" + name)) return "";
  // The answer is the path with its actual on-disk case.
  return platform::ResolvePathCaseInsensitive(path_ + "/" + name);
}

std::vector<std::string> TKtDirKta::GetNames() {
  std::vector<std::string> names;
  // If the folder cannot be matched without regard to case, the result is empty and no names are
  // listed.
  std::string dir = platform::ResolvePathCaseInsensitive(path_);
  DIR* d = dir.empty() ? nullptr : ::opendir(dir.c_str());
  if (!d) return names;
  while (dirent* e = ::readdir(d)) {
    std::string entry = e->d_name;
    // Every entry except "." and ".." is listed, subfolders included.
    if (entry != "." && entry != "..") names.push_back(entry);
  }
  ::closedir(d);
  return names;
}

std::unique_ptr<TMwStream> TKtDirKta::OpenStream(const std::string& name) {
  std::string resolved = platform::ResolvePathCaseInsensitive(path_ + "/" + name);
  // When no case-insensitive match exists, the stream is still opened on the path as written, with
  // native separators.
  if (resolved.empty()) resolved = platform::NativeSeparators(path_ + "/" + name);
  return std::make_unique<TMwFileStream>(resolved, TMwFileStream::fmOpenRead);
}

// ---- archive member ----

struct TKtFileKta::Archive {
  // `file` is declared before `reader`, so it is constructed first and is ready when `reader` is
  // given a reference to it.
  explicit Archive(const std::string& path) : file(path, TMwFileStream::fmOpenRead), reader(file) {}
  TMwFileStream file;
  TMwArkReader reader;
};

namespace {
// An item stream that keeps its archive alive.
class ArchiveItemStream : public TMwStream {
public:
  ArchiveItemStream(std::shared_ptr<void> archive, std::unique_ptr<TMwClientStream> item)
      : archive_(std::move(archive)), item_(std::move(item)) {}
  int64_t Read(void* buffer, int64_t count) override { return item_->Read(buffer, count); }
  int64_t Write(const void* buffer, int64_t count) override { return item_->Write(buffer, count); }
  int64_t Seek(int64_t offset, int origin) override { return item_->Seek(offset, origin); }
  int64_t Size() override { return item_->Size(); }

private:
  // This type-erased owner keeps the Archive, with its file and reader, alive for as long as the
  // item stream exists.
  std::shared_ptr<void> archive_;
  std::unique_ptr<TMwClientStream> item_;
};
}  // namespace

// The archive is opened here, so a failure to open it propagates out of the constructor.
TKtFileKta::TKtFileKta(const std::string& path) : path_(path), archive_(std::make_shared<Archive>(path)) {}

TMwArkReader& TKtFileKta::Reader() { return archive_->reader; }

namespace {
// Archive item names separate folders with "\", as course scripts write them;
// a name written with "/" (an HTML page's picture, say) means the same item.
std::string ArchiveName(const std::string& name) {
  std::string result = name;
  for (char& c : result)
    if (c == '/') c = '\\';
  return result;
}
}  // namespace

bool TKtFileKta::Contains(const std::string& name) { return archive_->reader.IndexOf(ArchiveName(name)) >= 0; }

std::string TKtFileKta::GetLocation(const std::string& name) {
  int i = archive_->reader.IndexOf(ArchiveName(name));
  if (i < 0) return "";
  const TMwArkItem& item = archive_->reader.Items(i);
  // For example, an item at offset 1024 with size 300 gives "course.kta@1024,300".
  return path_ + "@" + std::to_string(item.Offset) + "," + std::to_string(item.Size);
}

std::vector<std::string> TKtFileKta::GetNames() {
  std::vector<std::string> names;
  // Names are returned as the archive stores them, with "\" between folders.
  for (int i = 0; i < archive_->reader.Count(); ++i) names.push_back(archive_->reader.Names(i));
  return names;
}

std::unique_ptr<TMwStream> TKtFileKta::OpenStream(const std::string& name) {
  return std::make_unique<ArchiveItemStream>(archive_, archive_->reader.Open(ArchiveName(name)));
}

// ---- set of sets ----

void TKtMultiKta::AddKta(std::unique_ptr<TIKtKta> member) {
  // A newly added member may shadow the cached answer, so the cache has to be cleared.
  lastName_.clear();
  lastKta_ = nullptr;
  members_.push_back(std::move(member));
}

TIKtKta* TKtMultiKta::FindMember(const std::string& name) {
  // Only hits are cached, and an empty name is never served from the cache.
  if (!lastName_.empty() && lastName_ == name) return lastKta_;
  // Members are searched newest first, so a member added later overrides an earlier one holding
  // the same name.
  for (size_t i = members_.size(); i-- > 0;) {
    if (members_[i]->Contains(name)) {
      lastName_ = name;
      lastKta_ = members_[i].get();
      return lastKta_;
    }
  }
  return nullptr;
}

bool TKtMultiKta::Contains(const std::string& name) { return FindMember(name) != nullptr; }

std::string TKtMultiKta::GetLocation(const std::string& name) {
  TIKtKta* member = FindMember(name);
  return member ? member->GetLocation(name) : "";
}

std::unique_ptr<TMwStream> TKtMultiKta::OpenStream(const std::string& name) {
  TIKtKta* member = FindMember(name);
  if (!member) throw EMwException("Resource \"" + name + "\" not found");
  return member->OpenStream(name);
}

std::vector<std::string> TKtMultiKta::GetNames() {
  // The comparison ignores case, so names that differ only in case are merged. Newer members are
  // inserted first, so their spelling is the one kept.
  auto less = [](const std::string& a, const std::string& b) { return mw::CompareText(a, b) < 0; };
  std::set<std::string, decltype(less)> names(less);
  for (size_t i = members_.size(); i-- > 0;)
    for (auto& name : members_[i]->GetNames()) names.insert(std::move(name));
  return std::vector<std::string>(names.begin(), names.end());
}

bool TKtMultiKta::HasExtension(const std::string& ext) const {
  for (const auto& member : members_)
    if (mw::SameText(KtFileExt(member->Path()), "." + ext)) return true;
  return false;
}
