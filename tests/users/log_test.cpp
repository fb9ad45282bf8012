// The usage log and the error log.
#include <gtest/gtest.h>

#include <ctime>

#include "kten/log/ktlog.h"
#include "scratch.h"

namespace {

using SysClock = std::chrono::system_clock;

// A clock the test moves by hand, starting at 12.12.2026 09:05:00 local time.
struct FakeClock {
  // The time the logger reads, moved only by Advance.
  SysClock::time_point now;
  FakeClock() {
    std::tm tm{};
    tm.tm_year = 2026 - 1900;
    tm.tm_mon = 11;
    tm.tm_mday = 12;
    tm.tm_hour = 9;
    tm.tm_min = 5;
    tm.tm_isdst = -1;
    // mktime reads the fields as local time, and tm_isdst -1 lets it work out daylight saving, so
    // now is that wall-clock time in the machine's zone.
    now = SysClock::from_time_t(std::mktime(&tm));
  }
  void Advance(int seconds) { now += std::chrono::seconds(seconds); }
  TKtLogger::Clock Get() {
    // The function holds this, so the FakeClock must outlive the logger; in UsageLog clock_ is
    // declared before logger_, so it is built first and destroyed last.
    return [this] { return now; };
  }
};

class UsageLog : public ScratchTest {
protected:
  std::string File() const { return users_ + "/Anna.log"; }
  FakeClock clock_;
  TKtLogger logger_{clock_.Get()};
};

TEST_F(UsageLog, SessionWithTwoScenes) {
  // "<SCENE>" events drive the session: the first also starts the session, each later one ends the
  // current scene with its duration before entering the next, and an empty name ends the session.
  logger_.LogEvent(File(), "<SCENE>", "A");
  clock_.Advance(75);
  logger_.LogEvent(File(), "answer", "right");
  logger_.LogEvent(File(), "<SCENE>", "B");
  clock_.Advance(3600 + 2);
  logger_.LogEvent(File(), "<SCENE>", "");
  // Durations are hours:minutes:seconds; the session total 01:01:17 is the 75 s in A plus the 3602
  // s in B, and each row's scene column is the scene current when it was written.
  EXPECT_EQ(ReadFile(File()),
            "DATE\tTIME\tSCENE\tEVENT\tDETAILS\r\n"
            "12.12.2026\t09:05:00\t\tSessionStarted\t\r\n"
            "12.12.2026\t09:05:00\tA\tSceneEntered\tA\r\n"
            "12.12.2026\t09:06:15\tA\tanswer\tright\r\n"
            "12.12.2026\t09:06:15\tA\tSceneExited\t00:01:15\r\n"
            "12.12.2026\t09:06:15\tB\tSceneEntered\tB\r\n"
            "12.12.2026\t10:06:17\tB\tSceneExited\t01:00:02\r\n"
            "12.12.2026\t10:06:17\t\tSessionEnded\t01:01:17\r\n"
            "12.12.2026\t10:06:17\t\t***************\t\r\n");
  EXPECT_EQ(logger_.CurrentScene(), "");
  EXPECT_EQ(logger_.LastRecord(), "12.12.2026\t10:06:17\t\t***************\t");
  // Tabs become slashes for display, and the trailing empty field stays.
  EXPECT_EQ(logger_.LastRecordForDisplay(), "12.12.2026/10:06:17//***************/");  // only blanks are trimmed
  EXPECT_TRUE(dialogs_.empty());
}

TEST_F(UsageLog, HeaderOnlyForNewOrEmptyFiles) {
  logger_.LogEvent(File(), "start", "");
  EXPECT_EQ(ReadFile(File()).rfind(kUsageLogHeader, 0), 0u);
  // The header is 31 characters: five column names of 25 letters, four tabs and CRLF.
  EXPECT_EQ(sizeof(kUsageLogHeader) - 1, 31u);
  // A log deleted during the session comes back with its header.
  fs::remove(File());
  logger_.LogEvent(File(), "again", "x");
  EXPECT_EQ(ReadFile(File()), std::string(kUsageLogHeader) + "12.12.2026\t09:05:00\t\tagain\tx\r\n");
  // An existing log is appended to, header or not.
  WriteFile(File(), "old\r\n");
  logger_.LogEvent(File(), "more", "");
  EXPECT_EQ(ReadFile(File()), "old\r\n12.12.2026\t09:05:00\t\tmore\t\r\n");
}

TEST_F(UsageLog, FailureShowsLoggingErrorAndGoesOn) {
  // The directory is missing, so the write fails; the failure shows a single "Logging error."
  // dialog and LogEvent returns, and the next good write adds no dialog.
  logger_.LogEvent(root_ + "/missing/dir/Anna.log", "x", "y");
  EXPECT_EQ(dialogs_, std::vector<std::string>{"Logging error."});
  logger_.LogEvent(File(), "x", "y");
  EXPECT_EQ(dialogs_.size(), 1u);
}

TEST_F(UsageLog, DurationsCountHoursWithinADay) {
  logger_.LogEvent(File(), "<SCENE>", "Long");
  // 25 hours and 61 seconds print as 01:01:01: whole days are dropped.
  clock_.Advance(25 * 3600 + 61);
  logger_.LogEvent(File(), "<SCENE>", "Next");
  EXPECT_NE(ReadFile(File()).find("\tLong\tSceneExited\t01:01:01\r\n"), std::string::npos);
}

TEST_F(UsageLog, PathsForLearnersAndWithoutOne) {
  // A learner's usage log is their path plus ".log"; with no learner the log is Demo.log in a kten
  // folder under XDG_STATE_HOME, which ScratchTest puts under root_, and asking for the path
  // creates that folder.
  EXPECT_EQ(UsageLogPath(users_ + "/Anna"), users_ + "/Anna.log");
  EXPECT_EQ(UsageLogPath(""), root_ + "/XDG_STATE_HOME/kten/Demo.log");
  EXPECT_TRUE(fs::is_directory(root_ + "/XDG_STATE_HOME/kten"));
  logger_.LogEvent(UsageLogPath(""), "<SCENE>", "Intro");
  EXPECT_TRUE(fs::exists(root_ + "/XDG_STATE_HOME/kten/Demo.log"));
}

class ErrorLog : public ScratchTest {
protected:
  // Both hooks are process-wide, so they are cleared after each test to keep them from reaching
  // later tests.
  void TearDown() override {
    SetDeveloperModeQuery({});
    SetErrorLogClockForTests({});
    ScratchTest::TearDown();
  }
};

TEST_F(ErrorLog, WrittenInDeveloperModeOnly) {
  // Unless a developer-mode query returns true, LogError writes nothing, not even an empty file.
  LogError("Error loading resource \"a.jpg\".");
  EXPECT_FALSE(fs::exists(ErrorLogPath()));
  EXPECT_EQ(ErrorLogPath(), root_ + "/XDG_STATE_HOME/kten/kten.log");

  FakeClock clock;
  SetErrorLogClockForTests(clock.Get());
  SetDeveloperModeQuery([] { return true; });
  LogError("Error loading resource \"a.jpg\".");
  clock.Advance(1);
  LogError("second");
  std::string log = ReadFile(ErrorLogPath());
  // Three lines per entry; the middle one names the running program, its date and size.
  std::string program = fs::read_symlink("/proc/self/exe").string();
  size_t size = fs::file_size(program);
  // An entry opens with a dashed line, then a line with the clock time, five stars, the program's
  // path and, in parentheses, a date and the program's byte size; only the length of that date is
  // checked, since it comes from the executable file.
  std::string first = "--------------------\r\n! 2026-12-12 09:05:00 ***** " + program + " (";
  ASSERT_EQ(log.rfind(first, 0), 0u) << log;
  size_t close = log.find(")\r\n");
  ASSERT_NE(close, std::string::npos);
  std::string info = log.substr(first.size(), close - first.size());
  EXPECT_EQ(info.size(), std::string("2026-12-12, 09:05:00, ").size() + std::to_string(size).size()) << info;
  EXPECT_EQ(info.substr(info.size() - std::to_string(size).size()), std::to_string(size));
  EXPECT_EQ(log.substr(close + 3, std::string("! 2026-12-12 09:05:00 Error loading resource \"a.jpg\".\r\n").size()),
            "! 2026-12-12 09:05:00 Error loading resource \"a.jpg\".\r\n");
  EXPECT_NE(log.find("\r\n! 2026-12-12 09:05:01 second\r\n"), std::string::npos);
  // Two entries of three CRLF-ended lines each give six newlines.
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 6);
}

TEST_F(ErrorLog, WriteFailuresReachTheCaller) {
  SetDeveloperModeQuery([] { return true; });
  // A file where the state directory should be.
  fs::create_directories(root_ + "/XDG_STATE_HOME");
  // A plain file named kten stands where the log folder must go, so the write fails; unlike the
  // usage log, the error log passes the failure to the caller as an exception.
  WriteFile(root_ + "/XDG_STATE_HOME/kten", "not a directory");
  EXPECT_THROW(LogError("x"), std::exception);
}

}  // namespace
