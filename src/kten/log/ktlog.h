#pragma once
// The two logs of the runtime.
//
// Usage log: per learner, the sessions, the scenes entered with the time spent
// in each and the events the script reports; tab-separated records ended by
// CR LF under a header line. Every record opens and closes the file, so the
// log survives a crash.
//
// Error log: resource and audio errors for course developers, written only in
// developer mode, three lines per entry, in the program's XDG state
// directory ("kten.log").
#include <chrono>
#include <functional>
#include <string>

inline constexpr char kUsageLogHeader[] = "DATE\tTIME\tSCENE\tEVENT\tDETAILS\r\n";

class TKtLogger {
public:
  using Clock = std::function<std::chrono::system_clock::time_point()>;

  // The clock is the system clock unless a test gives one.
  explicit TKtLogger(Clock clock = {});

  // The script's log message (taken only when the configuration enables
  // logging). `fileName` is the usage log file (UsageLogPath). "<SCENE>" as
  // the event is a scene change, with the new scene's name (empty: end of
  // session) as details. Any failure shows the error box "Logging error."
  // and the lesson goes on.
  void LogEvent(const std::string& fileName, const std::string& event, const std::string& details);

  // The last record written, without its CR LF.
  const std::string& LastRecord() const { return lastRecord_; }
  // The same with tabs replaced by "/" and trimmed, for the stage's diagnostic text.
  std::string LastRecordForDisplay() const;
  const std::string& CurrentScene() const { return currentScene_; }

private:
  void Write(const std::string& fileName, const std::string& scene, const std::string& event,
             const std::string& details);
  std::string Elapsed(std::chrono::system_clock::time_point since) const;

  Clock clock_;
  std::string lastRecord_;
  std::chrono::system_clock::time_point sessionStart_{};
  std::chrono::system_clock::time_point sceneStart_{};
  std::string currentScene_;
};

// The process-wide usage logger.
TKtLogger& Logger();

// The usage log of a learner: the learner's base path + ".log". Without a
// signed-in learner (empty base path): the course's name + ".log" in the
// program's XDG state directory, which is created when missing.
std::string UsageLogPath(const std::string& learnerBasePath);

// The error log file: "kten.log" in the program's XDG state directory.
std::string ErrorLogPath();

// Appends an entry to the error log when developer mode is on; otherwise does
// nothing. A failure to write raises EMwException (the error log does not
// report its own failures). The resource manager's error hook connects here.
void LogError(const std::string& message);

// Developer mode (mw::DeveloperMode) decides whether LogError writes; tests
// replace the query (an empty one restores developer mode).
void SetDeveloperModeQuery(std::function<bool()> query);
bool ErrorLogEnabled();
// The clock of the error log's stamps (tests).
void SetErrorLogClockForTests(TKtLogger::Clock clock);
