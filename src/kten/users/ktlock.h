#pragma once
// A lock file that keeps a learner from being opened twice at a time, also by
// two processes. The file is created (an existing one replaced) and held open
// with an exclusive advisory lock (flock) for the lock's whole life. The
// kernel drops that lock when the holder ends, however it ends, so a lock
// file left behind by a crashed process is simply taken over by the next
// opener.
#include <string>

class TKtLock {
public:
  // Raises EMwException naming the file when another process holds it or it
  // cannot be created (for example in a directory without write access).
  explicit TKtLock(std::string path);
  // Deletes the file and closes it; problems go to the error log only.
  ~TKtLock();
  TKtLock(const TKtLock&) = delete;
  TKtLock& operator=(const TKtLock&) = delete;

  const std::string& Path() const { return path_; }

private:
  std::string path_;
  int fd_ = -1;
};
