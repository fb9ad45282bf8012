/*
 * Holds the process-level start-up steps, each testable on its own through plain inputs.
 * RunStartupChecks walks the media and users directories in a fixed order and stops at the first
 * failure. Callbacks in TKtStartupEnv supply the lock probe and the CD-ROM test; MountType and
 * IsCdRomPath give a CD-ROM test based on a mounts table. The build stamp reader and writer share
 * one 12-byte layout, and TKtInstanceLock holds an flock for its lifetime.
 */
#include "kten/director/ktstartup.h"

#include <QDateTime>
#include <QDir>
#include <QRegularExpression>
#include <QTimeZone>
#include <QFileInfo>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <random>
#include <sstream>
#include <sys/file.h>
#include <unistd.h>

#include "mw/mwstr.h"

namespace ktstartup {

namespace {

const char kCrLf2[] = "\r\n\r\n";
const char kCorrect[] = "Please correct the error and try again.";

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// A start-up failure: complete texts are shown as they stand, the others get
// the closing request.
std::string Finish(const std::string& text, bool complete) {
  // Complete texts already carry their own advice, so only the other texts get the closing request
  // added.
  return complete ? text : text + kCrLf2 + kCorrect;
}

QString Q(const std::string& text) { return QString::fromLocal8Bit(text.data(), qsizetype(text.size())); }

// The first file of the directory that matches one of the patterns, tried in
// order; names compared without regard to case, as the original file system did.
std::optional<std::string> FindMediaFile(const std::string& directory) {
  QDir dir(Q(directory));
  const QStringList names = dir.entryList(QDir::Files | QDir::System | QDir::Hidden, QDir::Name);
  const char* patterns[] = {"media.dir", "*.avi", "*.wav", "*.ogg"};
  for (const char* pattern : patterns) {
    QRegularExpression re(QRegularExpression::wildcardToRegularExpression(QString::fromLatin1(pattern)),
                          QRegularExpression::CaseInsensitiveOption);
    for (const QString& name : names)
      if (re.match(name).hasMatch()) return dir.filePath(name).toStdString();
  }
  return std::nullopt;
}

// Mount tables write certain characters in a mount point as a backslash and three octal digits.
// For example, "/mnt/my\040cd" becomes "/mnt/my cd".
std::string Unescape(const std::string& field) {
  std::string out;
  for (size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size() && field[i + 1] >= '0' && field[i + 1] <= '7') {
      out += static_cast<char>(std::strtol(field.substr(i + 1, 3).c_str(), nullptr, 8));
      i += 3;
    } else {
      out += field[i];
    }
  }
  return out;
}

}  // namespace

// Revision 4 answers the error text; revision 5 or higher answers nothing.
std::optional<std::string> CheckAudioLibrary(int revision) {
  if (revision < 5) return std::string("Wrong version of oggaudio.dll (need oggaudio.dll rev 5 or higher).");
  return std::nullopt;
}

// Files shorter than 12 bytes, or whose last 12 bytes do not start with the marker, answer
// nothing.
std::optional<double> ReadBuildStamp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  in.seekg(0, std::ios::end);
  std::streamoff size = in.tellg();
  if (size < 12) return std::nullopt;
  in.seekg(size - 12);
  unsigned char bytes[12];
  if (!in.read(reinterpret_cast<char*>(bytes), 12)) return std::nullopt;
  uint32_t marker = uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
  if (marker != kBuildStampMarker) return std::nullopt;
  uint64_t bits = 0;
  // Bytes 4 to 11 are read as a little-endian integer, high byte first, and then reinterpreted as
  // a double. This mirrors MakeBuildStamp.
  for (int i = 7; i >= 0; --i) bits = bits << 8 | bytes[4 + i];
  double days;
  std::memcpy(&days, &bits, 8);
  return days;
}

// The bytes are written through shifts, so the layout is little-endian whatever the host's byte
// order.
std::string MakeBuildStamp(double days) {
  std::string stamp(12, '\0');
  for (int i = 0; i < 4; ++i) stamp[size_t(i)] = static_cast<char>(kBuildStampMarker >> (8 * i));
  uint64_t bits;
  std::memcpy(&bits, &days, 8);
  for (int i = 0; i < 8; ++i) stamp[size_t(4 + i)] = static_cast<char>(bits >> (8 * i));
  return stamp;
}

double NowAsDays() {
  const QDateTime epoch(QDate(1899, 12, 30), QTime(0, 0), Qt::UTC);
  // The result is whole and fractional days since the epoch. For example, noon on 31 Dec 1899 UTC
  // gives 1.5.
  return double(epoch.msecsTo(QDateTime::currentDateTimeUtc())) / 86400000.0;
}

// Both slash and backslash end the directory part. For example, "C:\\app\\run.exe" ends in
// "RUN.EXE" after the fixed prefix.
std::string InstanceMutexName(const std::string& programPath) {
  std::string name = programPath;
  size_t slash = name.find_last_of("/\\");
  if (slash != std::string::npos) name = name.substr(slash + 1);
  return "NORBITEX/" + mw::UpperCase(name);
}

TKtInstanceLock::TKtInstanceLock(const std::string& directory, const std::string& name)
    : path_(directory + "/" + name) {
  // The parent directories are created first, so that open can create the lock file.
  QDir().mkpath(QFileInfo(Q(path_)).absolutePath());
  fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd_ < 0) return;
  // The lock is non-blocking. Only EWOULDBLOCK means another holder; any other failure leaves both
  // flags false.
  acquired_ = ::flock(fd_, LOCK_EX | LOCK_NB) == 0;
  heldElsewhere_ = !acquired_ && errno == EWOULDBLOCK;
}

TKtInstanceLock::~TKtInstanceLock() {
  // Closing the descriptor releases the flock.
  if (fd_ >= 0) ::close(fd_);
}

// When requireMediaDir is false, the three media checks are skipped and only the users directory
// is tested. A missing CD-ROM gets a complete text because it asks for a different action. An
// empty probeLock lets the writability check pass.
std::optional<std::string> RunStartupChecks(const TKtStartupEnv& env) {
  const std::string media = Quoted(env.mediaDir);
  if (env.requireMediaDir) {
    if (!QFileInfo(Q(env.mediaDir)).isDir()) {
      if (env.onCdRom && env.onCdRom(env.mediaDir))
        return Finish("Cannot find media directory " + media + "." + kCrLf2 +
                          "Make sure the correct CD-ROM is in the CD-ROM drive and try again.",
                      true);
      return Finish("Cannot find media directory " + media + ".", false);
    }
    std::optional<std::string> found = FindMediaFile(env.mediaDir);
    if (!found)
      return Finish("Invalid media directory " + media + " (cannot find media files or file media.dir).", false);
    std::ifstream probe(*found, std::ios::binary);
    if (!probe) return Finish("No READ access to media directory " + media + ".", false);
  }
  const std::string users = Quoted(env.usersDir);
  if (!QFileInfo(Q(env.usersDir)).isDir())
    return Finish("Cannot find users directory " + users + "." + kCrLf2 +
                      "If the directory does not exist, please create it and verify that all users of this "
                      "product have READ/WRITE/DELETE/LIST access to it.",
                  true);
  // The generator is seeded once per process, and later calls continue its sequence.
  static std::mt19937 random(std::random_device{}());
  // The probe name combines the last four digits of the clock in milliseconds with a random number
  // below 1000. For example, 4821 and 37 give "~482137.tmp".
  std::string probePath = env.usersDir + "/~" + std::to_string(QDateTime::currentMSecsSinceEpoch() % 10000) +
                          std::to_string(random() % 1000) + ".tmp";
  try {
    if (env.probeLock) env.probeLock(probePath);
  } catch (const std::exception&) {
    return Finish("No READ/WRITE/DELETE/LIST access to users directory " + users + ".", false);
  }
  return std::nullopt;
}

// Among the mount points that cover the path, the longest one wins. The path is made absolute and
// cleaned first. An unreadable table gives an empty answer.
std::string MountType(const std::string& path, const std::string& mountsFile) {
  std::string absolute = QDir::cleanPath(QFileInfo(Q(path)).absoluteFilePath()).toStdString();
  std::ifstream in(mountsFile);
  std::string line, best, bestType;
  bool found = false;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string device, mountPoint, type;
    // Lines with fewer than three fields are skipped.
    if (!(fields >> device >> mountPoint >> type)) continue;
    mountPoint = Unescape(mountPoint);
    // A prefix counts only at a '/' boundary. So "/media/cd" covers "/media/cd/x" but not
    // "/media/cdx", and "/" covers everything.
    bool covers = mountPoint == "/" || absolute == mountPoint ||
                  (absolute.size() > mountPoint.size() && absolute.compare(0, mountPoint.size(), mountPoint) == 0 &&
                   absolute[mountPoint.size()] == '/');
    // Later lines mount over earlier ones at the same point.
    if (covers && (!found || mountPoint.size() >= best.size())) {
      best = mountPoint;
      bestType = type;
      found = true;
    }
  }
  return bestType;
}

// Only the iso9660 and udf file system types count as a CD-ROM.
bool IsCdRomPath(const std::string& path, const std::string& mountsFile) {
  std::string type = MountType(path, mountsFile);
  return type == "iso9660" || type == "udf";
}

}  // namespace ktstartup
