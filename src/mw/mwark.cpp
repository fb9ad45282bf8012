/*
 * Reads and writes ARK2 archives. TMwArkItems keeps the table sorted by name without regard to
 * case, one item per name. The reader checks the magic, opens a cipher stream over the archive,
 * follows the enciphered table offset and loads the table through TableReader; Open then serves an
 * item as a sub-stream of the plain or the cipher stream. The writer appends data with each Add,
 * recording offset and size, and Finish appends the table and patches its offset at byte 5, so it
 * must follow the last Add.
 */
#include "mw/mwark.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>

#include "mw/mwexcept.h"
#include "mw/mwstr.h"

// An empty list skips the loop and gives index 0. A match sets lo to mid and hi below it, ending
// the loop at the match. Otherwise lo ends at the insertion point: for A, C, E and "D", mid 1
// (C<D) gives lo 2, mid 2 (E>D) gives hi 1, index 2.
bool TMwArkItems::Find(const std::string& name, int& index) const {
  int lo = 0, hi = Count() - 1;
  bool found = false;
  while (lo <= hi) {
    int mid = (lo + hi) / 2;
    int c = mw::CompareText(items_[static_cast<size_t>(mid)].Name, name);
    if (c < 0) {
      lo = mid + 1;
    } else {
      hi = mid - 1;
      if (c == 0) {
        found = true;
        lo = mid;
      }
    }
  }
  index = lo;
  return found;
}

int TMwArkItems::IndexOf(const std::string& name) const {
  int index;
  return Find(name, index) ? index : -1;
}

void TMwArkItems::Add(TMwArkItem item) {
  int index;
  // Erasing and then inserting at one index replaces the match in place.
  if (Find(item.Name, index)) items_.erase(items_.begin() + index);
  items_.insert(items_.begin() + index, std::move(item));
}

void TMwArkItems::AddAll(std::vector<TMwArkItem> items) {
  // Items already present come first, so the new ones win against them.
  std::vector<TMwArkItem> all = std::move(items_);
  all.insert(all.end(), std::make_move_iterator(items.begin()), std::make_move_iterator(items.end()));
  items = std::move(all);
  // Stable, so equal names keep table order and the loop below, overwriting the kept item with
  // each later equal one, leaves the last: "a.txt" then "A.TXT" keeps "A.TXT", as one-by-one Add
  // would.
  std::stable_sort(items.begin(), items.end(), [](const TMwArkItem& a, const TMwArkItem& b) {
    return mw::CompareText(a.Name, b.Name) < 0;
  });
  // items_ was moved from above, so it is cleared before refilling.
  items_.clear();
  items_.reserve(items.size());
  for (auto& item : items) {
    if (!items_.empty() && mw::CompareText(items_.back().Name, item.Name) == 0)
      items_.back() = std::move(item);  // the later entry replaces the earlier
    else
      items_.push_back(std::move(item));
  }
}

namespace {

// Reads the enciphered table through the cipher stream in 64 KiB pieces, so
// that a table of many entries costs a few large reads, and fails with the
// stream read error where the table is cut short.
class TableReader {
public:
  explicit TableReader(TMwCipherStream& cipher) : cipher_(cipher) {}
  // Copies across refills, so a value split between two 64 KiB pieces still reads whole.
  void Read(void* out, size_t count) {
    char* dest = static_cast<char*>(out);
    while (count > 0) {
      if (pos_ == buffer_.size()) Fill();
      size_t n = std::min(count, buffer_.size() - pos_);
      std::memcpy(dest, buffer_.data() + pos_, n);
      pos_ += n;
      dest += n;
      count -= n;
    }
  }
  int32_t ReadInt() {
    unsigned char b[4];
    Read(b, 4);
    return static_cast<int32_t>(static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
                                static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24);
  }

private:
  void Fill() {
    buffer_.resize(65536);
    int64_t n = cipher_.Read(buffer_.data(), static_cast<int64_t>(buffer_.size()));
    // A result of zero or less means the stream ends before the table does.
    if (n <= 0) throw EMwException("Stream read error");
    buffer_.resize(static_cast<size_t>(n));
    pos_ = 0;
  }
  TMwCipherStream& cipher_;
  std::vector<char> buffer_;
  size_t pos_ = 0;
};

}  // namespace

TMwArkReader::TMwArkReader(TMwStream& stream) : stream_(stream) {
  stream_.SetPosition(0);
  unsigned char magic[4];
  stream_.ReadBuffer(magic, 4);
  // Used only in the message: the four bytes as a little-endian number, so bytes 01 02 03 04 show
  // as $04030201.
  uint32_t value = static_cast<uint32_t>(magic[0]) | static_cast<uint32_t>(magic[1]) << 8 |
                   static_cast<uint32_t>(magic[2]) << 16 | static_cast<uint32_t>(magic[3]) << 24;
  if (std::memcmp(magic, "ARK2", 4) != 0) {
    char text[40];
    std::snprintf(text, sizeof text, "Unknown file format ($%08X)", static_cast<unsigned>(value));
    throw EMwException(text);
  }
  stream_.ReadBuffer(&cipherType_, 1);
  cipher_ = std::make_unique<TMwCipherStream>(stream_, cipherType_);
  unsigned char raw[4];
  // The offset at byte 5 is stored enciphered, so it is read through the new cipher stream, not
  // the plain one.
  cipher_->ReadBuffer(raw, 4);
  int32_t tableOffset = static_cast<int32_t>(static_cast<uint32_t>(raw[0]) | static_cast<uint32_t>(raw[1]) << 8 |
                                             static_cast<uint32_t>(raw[2]) << 16 | static_cast<uint32_t>(raw[3]) << 24);
  // A negative offset cannot be reached: the read there fails like one past the end.
  if (tableOffset < 0 || cipher_->Seek(tableOffset, TMwStream::soBeginning) != tableOffset)
    throw EMwException("Stream read error");
  TableReader table(*cipher_);
  // A count of zero or less gives an empty table.
  int32_t count = table.ReadInt();
  std::vector<TMwArkItem> entries;
  // Each entry takes at least 9 bytes, so the file's size bounds what can be
  // real; the vector grows with what is actually read, never with the claim.
  for (int32_t i = 0; i < count; ++i) {
    TMwArkItem item;
    unsigned char length;
    table.Read(&length, 1);
    // 256 bytes hold the longest name one length byte can state; strnlen cuts the name at a NUL
    // within it.
    char name[256];
    table.Read(name, length);
    item.Name.assign(name, strnlen(name, length));
    item.Offset = table.ReadInt();
    item.Size = table.ReadInt();
    entries.push_back(std::move(item));
  }
  items_.AddAll(std::move(entries));
}

std::unique_ptr<TMwClientStream> TMwArkReader::Open(const std::string& name) {
  int i = IndexOf(name);
  if (i < 0) throw EMwException("Resource \"" + name + "\" not found");
  const TMwArkItem& item = items_.Items(i);
  // Items named *.ogg were written to the plain stream and are served from it; all others come
  // through the cipher stream, which deciphers them.
  TMwStream& parent = MwArkStoredPlain(name) ? stream_ : static_cast<TMwStream&>(*cipher_);
  return std::make_unique<TMwClientStream>(parent, item.Offset, item.Size);
}

bool MwArkStoredPlain(const std::string& name) {
  size_t dot = name.rfind('.');
  // The extension runs from the last dot: "Song.OGG" is plain, while "song.ogg.bak" and a name
  // without a dot are not.
  return dot != std::string::npos && mw::LowerCase(name.substr(dot)) == ".ogg";
}

TMwArkWriter::TMwArkWriter(TMwStream& stream, uint8_t cipherType) : stream_(stream), cipherType_(cipherType) {
  cipher_ = std::make_unique<TMwCipherStream>(stream_, cipherType);
  stream_.SetPosition(0);
  stream_.WriteBuffer("ARK2", 4);
  stream_.WriteBuffer(&cipherType_, 1);
  const char placeholder[4] = {0, 0, 0, 0};
  stream_.WriteBuffer(placeholder, 4);
}

void TMwArkWriter::BeginItem(const std::string& name) {
  if (finished_) throw EMwException("Archive already finished");
  if (name.size() > 255) throw EMwException("Item name longer than 255 bytes: " + name);
  if (name.empty() || name.find('\0') != std::string::npos) throw EMwException("Invalid item name: \"" + name + "\"");
  // The item starts at the underlying stream's current position; its size stays 0 until Add
  // records it.
  int64_t offset = stream_.Position();
  if (offset > std::numeric_limits<int32_t>::max()) throw EMwException("Archive larger than 2 GiB");
  entries_.push_back(TMwArkItem{name, static_cast<int32_t>(offset), 0});
}

void TMwArkWriter::Add(const std::string& name, const void* data, int64_t size) {
  BeginItem(name);
  int64_t start = stream_.Position();
  // Offset and size are stored as signed 32-bit integers, so the item must end within that range.
  if (start + size > std::numeric_limits<int32_t>::max()) throw EMwException("Archive larger than 2 GiB");
  TMwStream& out = MwArkStoredPlain(name) ? stream_ : static_cast<TMwStream&>(*cipher_);
  out.WriteBuffer(data, size);
  entries_.back().Size = static_cast<int32_t>(size);
}

void TMwArkWriter::Add(const std::string& name, TMwStream& source) {
  BeginItem(name);
  int64_t start = stream_.Position();
  int64_t size = source.Size();
  if (start + size > std::numeric_limits<int32_t>::max()) throw EMwException("Archive larger than 2 GiB");
  TMwStream& out = MwArkStoredPlain(name) ? stream_ : static_cast<TMwStream&>(*cipher_);
  out.CopyFrom(source, 0);
  entries_.back().Size = static_cast<int32_t>(size);
}

namespace {
void PutInt(std::string& out, int32_t v) {
  uint32_t u = static_cast<uint32_t>(v);
  for (int k = 0; k < 4; ++k) out.push_back(static_cast<char>((u >> (8 * k)) & 0xFF));
}
}  // namespace

void TMwArkWriter::Finish() {
  if (finished_) return;
  int64_t tableOffset = stream_.Position();
  if (tableOffset > std::numeric_limits<int32_t>::max()) throw EMwException("Archive larger than 2 GiB");
  std::string table;
  PutInt(table, static_cast<int32_t>(entries_.size()));
  for (const auto& e : entries_) {
    // One byte holds the length, as BeginItem refuses names over 255 bytes.
    table.push_back(static_cast<char>(e.Name.size()));
    table += e.Name;
    PutInt(table, e.Offset);
    PutInt(table, e.Size);
  }
  cipher_->WriteBuffer(table.data(), static_cast<int64_t>(table.size()));
  std::string offset;
  PutInt(offset, static_cast<int32_t>(tableOffset));
  // Written through the cipher stream at byte 5, as the reader deciphers it there; the seek then
  // puts the stream back after the table.
  stream_.SetPosition(5);
  cipher_->WriteBuffer(offset.data(), 4);
  stream_.Seek(0, TMwStream::soEnd);
  finished_ = true;
}

void MwWriteArk(const std::string& path, uint8_t cipherType,
                const std::vector<std::pair<std::string, std::string>>& items) {
  TMwFileStream file(path, TMwFileStream::fmCreate);
  TMwArkWriter writer(file, cipherType);
  for (const auto& [name, data] : items) writer.Add(name, data);
  writer.Finish();
}
