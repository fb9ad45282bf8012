#include "kten/users/ktlock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "kten/log/ktlog.h"
#include "mw/mwexcept.h"

TKtLock::TKtLock(std::string path) : path_(std::move(path)) {
  // A holder deletes the file before it lets go, so the file opened here may
  // be one that was deleted in between; then the lock is on a file nobody
  // else can find, and the open starts over.
  for (int attempt = 0; attempt < 100; ++attempt) {
    int fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0) throw EMwException("Cannot create file \"" + path_ + "\". " + std::strerror(errno));
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      int err = errno;
      ::close(fd);
      if (err == EWOULDBLOCK)
        throw EMwException("Cannot create file \"" + path_ + "\". The file is in use by another process.");
      throw EMwException("Cannot lock file \"" + path_ + "\". " + std::strerror(err));
    }
    struct stat held, named;
    if (::fstat(fd, &held) == 0 && ::stat(path_.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
        held.st_ino == named.st_ino) {
      // The file is ours: it is created anew in content, holding the
      // holder's process id for people who look.
      if (::ftruncate(fd, 0) == 0) {
        std::string pid = std::to_string(::getpid()) + "\n";
        [[maybe_unused]] ssize_t n = ::write(fd, pid.data(), pid.size());
      }
      fd_ = fd;
      return;
    }
    ::close(fd);
  }
  throw EMwException("Cannot create file \"" + path_ + "\". The file keeps being replaced by another process.");
}

namespace {

// The error log may fail itself; a destructor must not throw.
void LogErrorQuietly(const std::string& message) noexcept {
  try {
    LogError(message);
  } catch (const std::exception&) {
  }
}

}  // namespace

TKtLock::~TKtLock() {
  // Deleted while still locked, so nobody can take the old file over in
  // between; closing then releases the lock.
  if (::unlink(path_.c_str()) != 0) LogErrorQuietly("Could not delete lock file \"" + path_ + "\".");
  // Only our own file counts: another process may have made a new one since.
  struct stat held, named;
  if (::fstat(fd_, &held) == 0 && ::lstat(path_.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
      held.st_ino == named.st_ino)
    LogErrorQuietly("Lock file \"" + path_ + "\" still exists.");
  ::close(fd_);
}
