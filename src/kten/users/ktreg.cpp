#include "kten/users/ktreg.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "mw/mwexcept.h"

bool TKtRegItems::Find(const std::string& name, size_t& position) const {
  size_t lo = 0, hi = items_.size();
  bool found = false;
  while (lo < hi) {
    size_t mid = lo + (hi - lo) / 2;
    int c = items_[mid].name.compare(name);
    if (c < 0) {
      lo = mid + 1;
    } else {
      if (c == 0) found = true;
      hi = mid;
    }
  }
  position = lo;
  return found;
}

void TKtRegItems::Put(TKtRegItem item) {
  size_t pos;
  if (Find(item.name, pos))
    items_[pos] = std::move(item);
  else
    items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(pos), std::move(item));
}

TKtReg::TKtReg(std::string path) : path_(std::move(path)) { Load(); }

namespace {

const char kCorrupt[] = "Unsupported or corrupt user data file";

class Reader {
public:
  explicit Reader(const std::string& bytes) : bytes_(bytes) {}
  int32_t Int() {
    Need(4);
    int32_t v;
    std::memcpy(&v, bytes_.data() + pos_, 4);
    pos_ += 4;
    return v;
  }
  std::string Str() {
    int32_t len = Int();
    if (len <= 0) return {};
    // The length is checked against the bytes left before anything is
    // allocated, so a damaged length cannot ask for gigabytes.
    Need(static_cast<size_t>(len));
    std::string s = bytes_.substr(pos_, static_cast<size_t>(len));
    pos_ += static_cast<size_t>(len);
    return s;
  }
  size_t Position() const { return pos_; }

private:
  void Need(size_t n) {
    if (bytes_.size() - pos_ < n)
      throw EMwException("Read error: user data file is truncated (" + std::to_string(n) + " bytes needed at offset " +
                         std::to_string(pos_) + ", " + std::to_string(bytes_.size() - pos_) + " left)");
  }
  const std::string& bytes_;
  size_t pos_ = 0;
};

void PutInt(std::string& out, int32_t v) {
  char b[4];
  std::memcpy(b, &v, 4);
  out.append(b, 4);
}

void PutStr(std::string& out, const std::string& s) {
  PutInt(out, static_cast<int32_t>(s.size()));
  out += s;
}

}  // namespace

TKtRegItems TKtReg::Parse(const std::string& bytes, TKtRegParseInfo* info) {
  if (bytes.size() < 4 || bytes.compare(0, 4, "KTR1") != 0) throw EMwException(kCorrupt);
  Reader r(bytes);
  r.Int();
  int32_t count = r.Int();
  // Every item takes at least 12 bytes, so the loop ends with a read error
  // long before a damaged count could matter.
  std::vector<TKtRegItem> read;
  bool sorted = true;
  for (int32_t i = 0; i < count; ++i) {
    TKtRegItem item;
    item.name = r.Str();
    item.type = r.Str();
    item.value = r.Str();
    if (!read.empty() && read.back().name.compare(item.name) >= 0) sorted = false;
    read.push_back(std::move(item));
  }
  if (info) {
    info->declaredCount = count;
    info->itemsRead = read.size();
    info->trailingBytes = bytes.size() - r.Position();
    info->inOrder = sorted;
  }
  // Items go into the list as if put one after the other: sorted by name, a
  // later item replacing an earlier one of the same name. Sorting once keeps
  // this linear-logarithmic for files written in any order.
  if (!sorted) {
    std::stable_sort(read.begin(), read.end(),
                     [](const TKtRegItem& a, const TKtRegItem& b) { return a.name.compare(b.name) < 0; });
    std::vector<TKtRegItem> unique;
    unique.reserve(read.size());
    for (auto& item : read) {
      if (!unique.empty() && unique.back().name == item.name)
        unique.back() = std::move(item);
      else
        unique.push_back(std::move(item));
    }
    read.swap(unique);
  }
  if (info) info->uniqueItems = read.size();
  TKtRegItems items;
  items.Assign(std::move(read));
  return items;
}

std::string TKtReg::Serialize(const TKtRegItems& items) {
  std::string out = "KTR1";
  PutInt(out, static_cast<int32_t>(items.Count()));
  for (const auto& item : items.Items()) {
    PutStr(out, item.name);
    PutStr(out, item.type);
    PutStr(out, item.value);
  }
  return out;
}

void TKtReg::Load() {
  items_.Clear();
  if (path_.empty()) return;
  int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    // A missing file is a new, empty store. A file that exists but cannot be
    // read must not look empty: the next save would overwrite it.
    if (errno == ENOENT) return;
    throw EMwException("Cannot open user data file \"" + path_ + "\". " + std::strerror(errno));
  }
  std::string bytes;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      throw EMwException("Cannot read user data file \"" + path_ + "\". " + std::strerror(err));
    }
    bytes.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  try {
    items_ = Parse(bytes);
  } catch (const EMwException& e) {
    throw EMwException(std::string(e.what()) + ": \"" + path_ + "\"");
  }
}

void TKtReg::Save() const {
  if (path_.empty()) return;
  // A new file is written beside the old one, flushed and renamed over it, so
  // the data file on disk is always either the old or the new complete store.
  std::string data = Serialize(items_);
  std::string temp = path_ + ".new";
  // The users directory is shared by every learner of a machine: the new file
  // is made afresh (a leftover of a crash removed first) and never reached
  // through a link someone placed there.
  ::unlink(temp.c_str());
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) throw EMwException("Cannot create file \"" + temp + "\". " + std::strerror(errno));
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      ::unlink(temp.c_str());
      throw EMwException("Cannot write file \"" + path_ + "\". " + std::strerror(err));
    }
    done += static_cast<size_t>(n);
  }
  if (::fsync(fd) != 0) {
    int err = errno;
    ::close(fd);
    ::unlink(temp.c_str());
    throw EMwException("Cannot write file \"" + path_ + "\". " + std::strerror(err));
  }
  if (::close(fd) != 0 || ::rename(temp.c_str(), path_.c_str()) != 0) {
    int err = errno;
    ::unlink(temp.c_str());
    throw EMwException("Cannot write file \"" + path_ + "\". " + std::strerror(err));
  }
  // The rename itself is made durable by flushing the directory.
  std::string dir = path_.substr(0, path_.find_last_of('/') == std::string::npos ? 0 : path_.find_last_of('/'));
  int dfd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
}

std::string TKtReg::Get(const std::string& name, const std::string& type, const std::string& def) const {
  size_t pos;
  if (items_.Find(name, pos) && items_[pos].type == type) return items_[pos].value;
  return def;
}

void TKtReg::Put(const std::string& name, const std::string& type, const std::string& value) {
  items_.Put({name, type, value});
  Save();
}

bool TKtReg::GetBool(const std::string& name, bool def) const {
  std::string v = Get(name, "B", def ? "1" : "0");
  if (v == "1") return true;
  if (v == "0") return false;
  return def;
}

void TKtReg::PutBool(const std::string& name, bool value) { Put(name, "B", value ? "1" : "0"); }

std::string TKtReg::GetString(const std::string& name, const std::string& def) const { return Get(name, "S", def); }

void TKtReg::PutString(const std::string& name, const std::string& value) { Put(name, "S", value); }

void TKtReg::DeleteMatching(const std::string& prefix, const std::string& suffix) {
  bool removed = false;
  for (size_t i = items_.Count(); i-- > 0;) {
    const std::string& n = items_[i].name;
    bool p = n.size() >= prefix.size() && n.compare(0, prefix.size(), prefix) == 0;
    bool s = n.size() >= suffix.size() && n.compare(n.size() - suffix.size(), suffix.size(), suffix) == 0;
    if (p && s) {
      items_.Delete(i);
      removed = true;
    }
  }
  if (removed) Save();
}

bool TKtReg::Delete(const std::string& name) {
  size_t pos;
  if (!items_.Find(name, pos)) return false;
  items_.Delete(pos);
  Save();
  return true;
}
