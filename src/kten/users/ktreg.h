#pragma once
// The name/type/value store behind a learner's data file ("KTR1"); with an
// empty path it lives in memory only.
#include <cstdint>
#include <string>
#include <vector>

struct TKtRegItem {
  std::string name;
  std::string type;   // "S" text, "B" boolean
  std::string value;  // booleans as "1" or "0"
};

// Items kept sorted by name (case-sensitive byte order), names unique.
class TKtRegItems {
public:
  // Binary search; on equality it continues to the left. Returns whether the
  // name was found and its position (the insertion point when not found).
  bool Find(const std::string& name, size_t& position) const;
  void Put(TKtRegItem item);
  void Clear() { items_.clear(); }
  void Delete(size_t index) { items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(index)); }
  size_t Count() const { return items_.size(); }
  const TKtRegItem& operator[](size_t i) const { return items_[i]; }
  const std::vector<TKtRegItem>& Items() const { return items_; }
  // Takes items that are already sorted by name and unique.
  void Assign(std::vector<TKtRegItem> sorted) { items_ = std::move(sorted); }

private:
  std::vector<TKtRegItem> items_;
};

// What Parse saw besides the items, for checking tools.
struct TKtRegParseInfo {
  int32_t declaredCount = 0;
  size_t itemsRead = 0;      // items in the file
  size_t uniqueItems = 0;    // distinct names among them
  size_t trailingBytes = 0;  // bytes after the last item
  bool inOrder = true;       // names strictly ascending as written
};

class TKtReg {
public:
  // Loads the file at `path` when the path is non-empty and the file exists.
  explicit TKtReg(std::string path = "");

  // Reads the file; a missing file gives an empty store. Raises EMwException
  // naming the file when it exists but cannot be read or is corrupt.
  void Load();
  // Writes the whole store to a new file beside the old one and renames it
  // over the old one, so a crash never leaves a partial file.
  void Save() const;

  std::string Get(const std::string& name, const std::string& type, const std::string& def) const;
  void Put(const std::string& name, const std::string& type, const std::string& value);
  bool GetBool(const std::string& name, bool def) const;
  void PutBool(const std::string& name, bool value);
  std::string GetString(const std::string& name, const std::string& def) const;
  void PutString(const std::string& name, const std::string& value);
  // Removes every item whose name starts with `prefix` and ends with `suffix`
  // (empty means any); saves only when something was removed.
  void DeleteMatching(const std::string& prefix, const std::string& suffix);
  // Removes the item of that name and saves; false (nothing saved) when there is none.
  bool Delete(const std::string& name);
  // Removes every item and saves.
  void Clear() { DeleteMatching("", ""); }

  // One line per item, name + "='" + value + "'", or "(None)" for an empty
  // store: what the developer's debug output shows.
  std::string Dump() const;

  const std::string& Path() const { return path_; }
  const TKtRegItems& Items() const { return items_; }

  // The file format, exposed for tools and tests. Parse raises EMwException
  // "Unsupported or corrupt user data file" on a bad magic and a read error on
  // truncation; Load adds the file's path to either. Items written out of
  // order are sorted; of two items with one name the later one counts.
  static TKtRegItems Parse(const std::string& bytes, TKtRegParseInfo* info = nullptr);
  static std::string Serialize(const TKtRegItems& items);

private:
  std::string path_;
  TKtRegItems items_;
};
