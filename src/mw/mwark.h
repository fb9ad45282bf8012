#pragma once
// ARK2 archives: one file holding many named items.
//
// Layout (little-endian, 32-bit signed integers):
//   0  "ARK2"                          plain
//   4  cipher type 0..3                plain
//   5  table offset                    enciphered (keyed by absolute position)
//   .. item data                       enciphered, except items named *.ogg (plain)
//   table: count N, then N entries of  [name length L (1 byte), L name bytes,
//          offset (4), size (4)]       enciphered
// The reader sorts the table by name (case-insensitive); of two entries whose
// names compare equal the later one wins.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "mw/mwcipher.h"

struct TMwArkItem {
  std::string Name;
  int32_t Offset = 0;
  int32_t Size = 0;
};

class TMwArkItems {
public:
  int Count() const { return static_cast<int>(items_.size()); }
  const TMwArkItem& Items(int i) const { return items_[static_cast<size_t>(i)]; }
  // Binary search; index is the match or the insertion position.
  bool Find(const std::string& name, int& index) const;
  int IndexOf(const std::string& name) const;
  // Replaces an item whose name compares equal, else inserts in order.
  void Add(TMwArkItem item);
  // Adds many items in table order with the same result as adding them one by
  // one (later duplicates win), in O(n log n).
  void AddAll(std::vector<TMwArkItem> items);
  void Delete(int i) { items_.erase(items_.begin() + i); }
  void Clear() { items_.clear(); }

private:
  std::vector<TMwArkItem> items_;
};

class TMwArkReader {
public:
  // Reads the header and the whole item table. Raises "Unknown file format
  // ($XXXXXXXX)", "Error #2719" or "Stream read error"; the stream stays the
  // caller's and must outlive the reader.
  explicit TMwArkReader(TMwStream& stream);

  int Count() const { return items_.Count(); }
  const std::string& Names(int i) const { return items_.Items(i).Name; }
  const TMwArkItem& Items(int i) const { return items_.Items(i); }
  int IndexOf(const std::string& name) const { return items_.IndexOf(name); }
  uint8_t CipherType() const { return cipherType_; }

  // A new stream over the item's bytes, deciphering unless the name ends in
  // ".ogg". Raises "Resource "<name>" not found".
  std::unique_ptr<TMwClientStream> Open(const std::string& name);

  TMwStream& Stream() { return stream_; }
  TMwCipherStream& Cipher() { return *cipher_; }

private:
  TMwStream& stream_;
  uint8_t cipherType_ = 0;
  std::unique_ptr<TMwCipherStream> cipher_;
  TMwArkItems items_;
};

// True when the name's extension (from the last ".") is ".ogg" in any case:
// such items are stored and read without the cipher.
bool MwArkStoredPlain(const std::string& name);

// Writes an ARK2 archive: items are appended as they are added, the table and
// its offset when Finish is called. Raises EMwException on names longer than
// 255 bytes or containing NUL, and on archives beyond 2 GiB.
class TMwArkWriter {
public:
  TMwArkWriter(TMwStream& stream, uint8_t cipherType);
  void Add(const std::string& name, const void* data, int64_t size);
  void Add(const std::string& name, const std::string& data) {
    Add(name, data.data(), static_cast<int64_t>(data.size()));
  }
  // Copies the whole source from position 0.
  void Add(const std::string& name, TMwStream& source);
  void Finish();
  const std::vector<TMwArkItem>& Entries() const { return entries_; }

private:
  void BeginItem(const std::string& name);
  TMwStream& stream_;
  uint8_t cipherType_;
  std::unique_ptr<TMwCipherStream> cipher_;
  std::vector<TMwArkItem> entries_;
  bool finished_ = false;
};

// Writes a whole archive to a file from (name, bytes) pairs.
void MwWriteArk(const std::string& path, uint8_t cipherType,
                const std::vector<std::pair<std::string, std::string>>& items);
