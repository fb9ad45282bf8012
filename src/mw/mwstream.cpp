/*
 * Implements the stream family: the abstract base builds Size, exact-count reads and writes,
 * copying and read-to-end on the three virtual primitives; the file stream maps those primitives
 * to POSIX descriptor calls, and the memory stream keeps a byte string with its own position.
 * MwReadFile and MwWriteFile wrap a file stream whose destructor closes the descriptor when the
 * call returns or raises.
 */
#include "mw/mwstream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "mw/mwexcept.h"

// Three seeks: remember the position, jump to the end to learn its offset, then go back.
int64_t TMwStream::Size() {
  int64_t position = Seek(0, soCurrent);
  int64_t size = Seek(0, soEnd);
  Seek(position, soBeginning);
  return size;
}

void TMwStream::ReadBuffer(void* buffer, int64_t count) {
  if (count != 0 && Read(buffer, count) != count) throw EMwException("Stream read error");
}

void TMwStream::WriteBuffer(const void* buffer, int64_t count) {
  if (count != 0 && Write(buffer, count) != count) throw EMwException("Stream write error");
}

// With count <= 0 the source is rewound and its Size used, so an empty source copies nothing; data
// moves through one buffer in chunks of at most 64 KiB, e.g. 150000 bytes as 65536, 65536 and
// 18928.
int64_t TMwStream::CopyFrom(TMwStream& source, int64_t count) {
  if (count <= 0) {
    source.SetPosition(0);
    count = source.Size();
  }
  constexpr int64_t kChunk = 65536;
  std::vector<char> buffer(static_cast<size_t>(std::min(count, kChunk)));
  int64_t done = 0;
  while (done < count) {
    int64_t n = std::min(count - done, kChunk);
    source.ReadBuffer(buffer.data(), n);
    WriteBuffer(buffer.data(), n);
    done += n;
  }
  return done;
}

std::string TMwStream::ReadAll() {
  std::string out;
  char buffer[65536];
  for (;;) {
    int64_t n = Read(buffer, sizeof buffer);
    if (n <= 0) break;
    out.append(buffer, static_cast<size_t>(n));
  }
  return out;
}

TMwFileStream::TMwFileStream(const std::string& path, Mode mode) : path_(path) {
  int flags = O_CLOEXEC;
  switch (mode) {
    case fmOpenRead: flags |= O_RDONLY; break;
    case fmOpenReadWrite: flags |= O_RDWR; break;
    case fmCreate: flags |= O_RDWR | O_CREAT | O_TRUNC; break;
  }
  // Mode 0666 only matters with O_CREAT, and the process umask still applies.
  fd_ = ::open(path.c_str(), flags, 0666);
  if (fd_ >= 0) {
    struct stat st {};
    // Opening a directory read-only can succeed, so it is closed here and errno set so that the
    // message below names the reason.
    if (::fstat(fd_, &st) == 0 && S_ISDIR(st.st_mode)) {
      ::close(fd_);
      fd_ = -1;
      errno = EISDIR;
    }
  }
  if (fd_ < 0) {
    std::string reason = std::strerror(errno);
    throw EMwException((mode == fmCreate ? "Cannot create file \"" : "Cannot open file \"") + path +
                       "\". " + reason);
  }
}

TMwFileStream::~TMwFileStream() {
  if (fd_ >= 0) ::close(fd_);
}

int64_t TMwFileStream::Read(void* buffer, int64_t count) {
  int64_t done = 0;
  char* out = static_cast<char*>(buffer);
  while (done < count) {
    // Each call moves at most 1 GiB; the loop resumes after partial transfers or EINTR, while end
    // of file or another error ends it and shows only as a short count.
    ssize_t n = ::read(fd_, out + done, static_cast<size_t>(std::min<int64_t>(count - done, 1 << 30)));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += n;
  }
  return done;
}

int64_t TMwFileStream::Write(const void* buffer, int64_t count) {
  int64_t done = 0;
  const char* in = static_cast<const char*>(buffer);
  while (done < count) {
    ssize_t n = ::write(fd_, in + done, static_cast<size_t>(std::min<int64_t>(count - done, 1 << 30)));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += n;
  }
  return done;
}

int64_t TMwFileStream::Seek(int64_t offset, int origin) {
  int whence = origin == soCurrent ? SEEK_CUR : origin == soEnd ? SEEK_END : SEEK_SET;
  off_t result = ::lseek(fd_, static_cast<off_t>(offset), whence);
  if (result < 0) return ::lseek(fd_, 0, SEEK_CUR);  // invalid target: the position stays
  return result;
}

// fstat answers without moving the position; the seek-based fallback runs only if it fails.
int64_t TMwFileStream::Size() {
  struct stat st {};
  if (::fstat(fd_, &st) == 0) return st.st_size;
  return TMwStream::Size();
}

int64_t TMwMemoryStream::Read(void* buffer, int64_t count) {
  int64_t size = static_cast<int64_t>(data_.size());
  if (count <= 0 || position_ >= size) return 0;
  int64_t n = std::min(count, size - position_);
  std::memcpy(buffer, data_.data() + position_, static_cast<size_t>(n));
  position_ += n;
  return n;
}

int64_t TMwMemoryStream::Write(const void* buffer, int64_t count) {
  if (count <= 0) return 0;
  int64_t end = position_ + count;
  // A write past the end grows the string with zeros: at position 10 in 4 bytes, writing 2 bytes
  // yields 12 bytes with bytes 4..9 zero.
  if (end > static_cast<int64_t>(data_.size())) data_.resize(static_cast<size_t>(end), '\0');
  std::memcpy(data_.data() + position_, buffer, static_cast<size_t>(count));
  position_ = end;
  return count;
}

int64_t TMwMemoryStream::Seek(int64_t offset, int origin) {
  int64_t base = origin == soCurrent ? position_ : origin == soEnd ? static_cast<int64_t>(data_.size()) : 0;
  int64_t target = base + offset;
  // A negative target is ignored and the unchanged position answered.
  if (target >= 0) position_ = target;
  return position_;
}

std::string MwReadFile(const std::string& path) {
  TMwFileStream stream(path, TMwFileStream::fmOpenRead);
  return stream.ReadAll();
}

void MwWriteFile(const std::string& path, const std::string& data) {
  TMwFileStream stream(path, TMwFileStream::fmCreate);
  stream.WriteBuffer(data.data(), static_cast<int64_t>(data.size()));
}
