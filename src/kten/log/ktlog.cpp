/*
 * Keeps the runtime's two logs. TKtLogger turns the script's events into usage-log records, each
 * with the local date and time, the scene, the event and its details, separated by tabs. It
 * remembers the current scene and when the session and the scene began, so a scene exit or a
 * session end can carry the time spent. LogError writes a three-line entry to the error log, and
 * only when the developer-mode query answers true. Both paths end in AppendToFile, which opens,
 * appends and closes the file for every record. Tests can replace the clocks and the
 * developer-mode query.
 */
#include "kten/log/ktlog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>

#include "mw/mwdebug.h"
#include "mw/mwexcept.h"
#include "mw/mwstr.h"
#include "platform/coursefiles.h"
#include "platform/dialogs.h"
#include "platform/xdg.h"

namespace {

using SysClock = std::chrono::system_clock;

std::tm LocalTime(SysClock::time_point t) {
  std::time_t tt = SysClock::to_time_t(t);
  std::tm tm{};
  ::localtime_r(&tt, &tm);
  return tm;
}

std::string Format(const char* fmt, const std::tm& tm) {
  char buf[64];
  // strftime returns 0 when the text and its terminator do not fit in 64 bytes, so an over-long
  // result becomes an empty string, not a cut-off one.
  size_t n = std::strftime(buf, sizeof buf, fmt, &tm);
  return std::string(buf, n);
}

// Appends bytes to a file, creating it when missing; `header` goes first when
// the file is empty. The file is closed again before returning.
void AppendToFile(const std::string& path, const std::string& header, const std::string& text) {
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
  if (fd < 0) throw EMwException("Cannot open file \"" + path + "\". " + std::strerror(errno));
  struct stat st;
  // The header goes in only when fstat succeeds and reports size 0; if fstat fails, the text is
  // written without it. O_APPEND puts every write at the current end of the file.
  std::string data = (::fstat(fd, &st) == 0 && st.st_size == 0) ? header + text : text;
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    // A write cut short by a signal is retried. Any other failure, or a write of 0 bytes, ends the
    // loop. errno is saved first because close may change it.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      int err = errno;
      ::close(fd);
      throw EMwException("Cannot write file \"" + path + "\". " + std::strerror(err));
    }
    done += static_cast<size_t>(n);
  }
  if (::close(fd) != 0) throw EMwException("Cannot write file \"" + path + "\". " + std::strerror(errno));
}

}  // namespace

TKtLogger::TKtLogger(Clock clock) : clock_(std::move(clock)) {
  // From here on clock_ is never empty, so Write and Elapsed call it without a check.
  if (!clock_) clock_ = [] { return SysClock::now(); };
}

std::string TKtLogger::Elapsed(SysClock::time_point since) const {
  long long s = std::chrono::duration_cast<std::chrono::seconds>(clock_() - since).count();
  if (s < 0) s = 0;  // the clock was set back
  // Example: 90061 s (25 h 1 min 1 s) becomes 3661 s, which is written "01:01:01".
  s %= 86400;        // written as a time of day: hours count within one day
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
  return buf;
}

void TKtLogger::Write(const std::string& fileName, const std::string& scene, const std::string& event,
                      const std::string& details) {
  std::tm tm = LocalTime(clock_());
  // Day, month and year are joined by dots; the time is separated from the date by a tab.
  std::string record = Format("%d.%m.%Y\t%H:%M:%S", tm) + "\t" + scene + "\t" + event + "\t" + details;
  AppendToFile(platform::NativePath(fileName), kUsageLogHeader, record + "\r\n");
  // Set only after the append succeeded; when it throws, the previous record stays.
  lastRecord_ = record;
}

void TKtLogger::LogEvent(const std::string& fileName, const std::string& event, const std::string& details) {
  try {
    // Ordinary events carry the current scene's name, which is empty before the first scene of a
    // session.
    if (event != "<SCENE>") {
      Write(fileName, currentScene_, event, details);
      return;
    }
    // A scene change first closes the current scene with its duration. With no current scene, this
    // is the first "<SCENE>" of a session, either the very first or the first after
    // "SessionEnded", and a session starts.
    if (!currentScene_.empty()) {
      std::string scene = currentScene_;
      // Cleared before the write, so when the write throws, the scene counts as left and the next
      // "<SCENE>" starts a new session.
      currentScene_.clear();
      Write(fileName, scene, "SceneExited", Elapsed(sceneStart_));
    } else {
      sessionStart_ = clock_();
      Write(fileName, "", "SessionStarted", "");
    }
    if (!details.empty()) {
      sceneStart_ = clock_();
      currentScene_ = details;
      Write(fileName, details, "SceneEntered", details);
    } else {
      // Empty details end the session: its duration, then a separator record.
      Write(fileName, "", "SessionEnded", Elapsed(sessionStart_));
      Write(fileName, "", "***************", "");
    }
  } catch (const std::exception&) {
    platform::ShowError("Logging error.");
  }
}

std::string TKtLogger::LastRecordForDisplay() const {
  std::string s = lastRecord_;
  for (char& c : s)
    if (c == '\t') c = '/';
  // Example: "a\tb\t" becomes "a/b/" before Trim.
  return mw::Trim(s);
}

TKtLogger& Logger() {
  // Created on the first call, with the system clock.
  static TKtLogger logger;
  return logger;
}

std::string UsageLogPath(const std::string& learnerBasePath) {
  // A learner's log sits next to the learner's files; no directory is created for it.
  if (!learnerBasePath.empty()) return platform::NativePath(learnerBasePath) + ".log";
  std::string dir = platform::ProgramStateDir();
  try {
    platform::MakeDirectories(dir, 0700);
  } catch (const std::exception&) {
    // Writing the record then fails and reports "Logging error.".
  }
  return dir + "/" + platform::CourseBaseName() + ".log";
}

namespace {

std::function<bool()>& DeveloperModeQuery() {
  static std::function<bool()> query;
  return query;
}

TKtLogger::Clock& ErrorLogClock() {
  static TKtLogger::Clock clock;
  return clock;
}

// "<path of the running program> (yyyy-mm-dd, hh:nn:ss, <size>)": which
// build wrote the entry.
std::string ProgramStamp() {
  char buf[PATH_MAX];
  // readlink adds no terminator, so the string is built from the returned length. The name falls
  // back to "kten" when readlink fails.
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  std::string exe = n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string("kten");
  struct stat st;
  std::string info;
  // When stat fails, the brackets stay empty: "<exe> ()".
  if (::stat(exe.c_str(), &st) == 0)
    info = Format("%Y-%m-%d, %H:%M:%S, ", LocalTime(SysClock::from_time_t(st.st_mtime))) + std::to_string(st.st_size);
  return exe + " (" + info + ")";
}

}  // namespace

std::string ErrorLogPath() { return platform::ProgramStateDir() + "/kten.log"; }

void SetDeveloperModeQuery(std::function<bool()> query) { DeveloperModeQuery() = std::move(query); }

// An empty query falls back to mw::DeveloperMode.
bool ErrorLogEnabled() { return DeveloperModeQuery() ? DeveloperModeQuery()() : mw::DeveloperMode(); }

void SetErrorLogClockForTests(TKtLogger::Clock clock) { ErrorLogClock() = std::move(clock); }

void LogError(const std::string& message) {
  if (!ErrorLogEnabled()) return;
  SysClock::time_point now = ErrorLogClock() ? ErrorLogClock()() : SysClock::now();
  std::string stamp = Format("! %Y-%m-%d %H:%M:%S ", LocalTime(now));
  // The layout is a separator line, then the stamp with the program line, then the stamp with the
  // message. Every line ends in CR LF.
  std::string entry = "--------------------\r\n" + stamp + "***** " + ProgramStamp() + "\r\n" + stamp + message + "\r\n";
  // Unlike UsageLogPath, a failure to create the directory propagates to the caller.
  platform::MakeDirectories(platform::ProgramStateDir(), 0700);
  // The empty header means nothing is put in front of the first entry.
  AppendToFile(ErrorLogPath(), "", entry);
}
