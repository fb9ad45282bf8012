#pragma once
// Content archive sets: one namespace of item names spread over containers,
// each a directory of plain files or an ARK2 archive file. A multi set asks
// its members from the last to the first, so a later container (.x02) overrides
// an earlier one (.x01, .kta) item by item.
#include <memory>
#include <string>
#include <vector>

#include "mw/mwark.h"

class TIKtKta {
public:
  virtual ~TIKtKta() = default;
  // Where the item lives, as a string other components can open by
  // themselves; "" when the set does not hold the name.
  virtual std::string GetLocation(const std::string& name) = 0;
  // All item names of the set.
  virtual std::vector<std::string> GetNames() = 0;
  // A new stream of the item's bytes, positioned at 0.
  virtual std::unique_ptr<TMwStream> OpenStream(const std::string& name) = 0;
  virtual bool Contains(const std::string& name) = 0;
  // The container's path ("" for a set of sets).
  virtual std::string Path() const { return ""; }
};

// A directory of plain files. Names may use "\" or "/" between folders and are
// looked up without regard to letter case. The location of an item is the
// real path of its file on disk.
class TKtDirKta : public TIKtKta {
public:
  explicit TKtDirKta(const std::string& path);
  std::string GetLocation(const std::string& name) override;
  std::vector<std::string> GetNames() override;
  std::unique_ptr<TMwStream> OpenStream(const std::string& name) override;
  // True for the probe name "<DIRKTA_TEST>"; false for "".
  bool Contains(const std::string& name) override;
  std::string Path() const override { return path_; }

  static constexpr const char* kProbeName = "<DIRKTA_TEST>";

private:
  std::string path_;
};

// An ARK2 archive file, held open for the set's life. Item streams keep the
// archive open even when the set is freed before them.
class TKtFileKta : public TIKtKta {
public:
  explicit TKtFileKta(const std::string& path);
  // Archive member locations: path + "@" + offset + "," + size.
  std::string GetLocation(const std::string& name) override;
  std::vector<std::string> GetNames() override;
  std::unique_ptr<TMwStream> OpenStream(const std::string& name) override;
  bool Contains(const std::string& name) override;
  std::string Path() const override { return path_; }

  TMwArkReader& Reader();

private:
  struct Archive;
  std::string path_;
  std::shared_ptr<Archive> archive_;
};

class TKtMultiKta : public TIKtKta {
public:
  // Takes ownership; clears the lookup cache.
  void AddKta(std::unique_ptr<TIKtKta> member);
  std::string GetLocation(const std::string& name) override;
  // The union of all members' names without duplicates (letter case ignored),
  // sorted without regard to case.
  std::vector<std::string> GetNames() override;
  // Raises "Resource "<name>" not found" when no member holds the name.
  std::unique_ptr<TMwStream> OpenStream(const std::string& name) override;
  bool Contains(const std::string& name) override;
  // True when some member's path has the extension "." + ext (case ignored).
  bool HasExtension(const std::string& ext) const;

  int MemberCount() const { return static_cast<int>(members_.size()); }
  TIKtKta& Member(int i) { return *members_[static_cast<size_t>(i)]; }
  // The member holding the name (last to first; one-entry cache compared
  // exactly), or nullptr.
  TIKtKta* FindMember(const std::string& name);

private:
  std::vector<std::unique_ptr<TIKtKta>> members_;
  std::string lastName_;
  TIKtKta* lastKta_ = nullptr;
};

// The file extension of a path's last component, from its last "." ("" when none).
std::string KtFileExt(const std::string& path);
// Replaces the extension of the last component (appends when there is none).
std::string KtChangeFileExt(const std::string& path, const std::string& ext);
