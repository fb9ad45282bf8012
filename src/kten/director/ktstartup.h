#pragma once
// The process-level steps of the program's entry: the audio library check,
// the single-instance lock, the version text, the start-up checks of the
// media and users directories and the build stamp.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace ktstartup {

inline constexpr const char kVersionText[] = "exe 2.12.03 FINAL3";
inline constexpr const char kApplicationTitle[] = "Vexa";

// The audio library check: the library's revision must be 5 or higher. Our
// audio layer is built into the program, so only the revision is checked.
// Answers the error text, or nothing when the check passes.
std::optional<std::string> CheckAudioLibrary(int revision);

// The revision our built-in audio layer reports.
inline constexpr int kAudioLayerRevision = 5;

// Build stamp: the last 12 bytes of an executable, the little-endian marker
// 7A03EF7C followed by the build time as a double (days since 30 Dec 1899).
inline constexpr uint32_t kBuildStampMarker = 0x7A03EF7C;
// The build time of the file, or nothing when it is unreadable or unstamped.
std::optional<double> ReadBuildStamp(const std::string& path);
// The 12 bytes of a stamp for the given time.
std::string MakeBuildStamp(double days);
// Days since 30 Dec 1899 of the current time (UTC).
double NowAsDays();

// The single-instance mutex: "NORBITEX/" + the program file name in upper case.
std::string InstanceMutexName(const std::string& programPath);

// A lock file held (flock) for the life of the object. HeldElsewhere() is true
// when another process holds it; a lock file that cannot be made at all is
// neither acquired nor held elsewhere.
class TKtInstanceLock {
public:
  // The lock file is `directory` + "/" + `name` (sub-directories created).
  TKtInstanceLock(const std::string& directory, const std::string& name);
  ~TKtInstanceLock();
  TKtInstanceLock(const TKtInstanceLock&) = delete;
  TKtInstanceLock& operator=(const TKtInstanceLock&) = delete;
  bool Acquired() const { return acquired_; }
  bool HeldElsewhere() const { return heldElsewhere_; }
  const std::string& Path() const { return path_; }

private:
  std::string path_;
  int fd_ = -1;
  bool acquired_ = false;
  bool heldElsewhere_ = false;
};

// What the start-up checks look at.
struct TKtStartupEnv {
  bool requireMediaDir = true;
  std::string mediaDir;
  std::string usersDir;
  // Creates and releases a lock file at the path; raises an error on failure.
  std::function<void(const std::string& path)> probeLock;
  // True when the directory lies on a CD-ROM (a mount of type iso9660 or udf).
  std::function<bool(const std::string& directory)> onCdRom;
};

// Runs the start-up checks in order; answers the text of the first failure,
// ready to show (the closing request appended where it belongs), or nothing.
std::optional<std::string> RunStartupChecks(const TKtStartupEnv& env);

// The file system type of the mount that holds `path` (the longest mount point
// that is a prefix of it), read from a mounts table in the format of
// /proc/self/mounts; empty when none matches.
std::string MountType(const std::string& path, const std::string& mountsFile = "/proc/self/mounts");
bool IsCdRomPath(const std::string& path, const std::string& mountsFile = "/proc/self/mounts");

}  // namespace ktstartup
