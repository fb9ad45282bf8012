// Headless runs of the real kten program on tiny courses.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QThread>

#include "player/course_fixture.h"
#include "kten/director/ktstartup.h"
#include "player/script_image.h"

using namespace ktinstr;

namespace {

// A course script whose main routine runs `body` (which leaves the stack as
// it found it) and whose stop routine does nothing.
template <class Body>
std::string Script(Body body) {
  // The stop routine comes first at offset 0 and is only Enter and Leave, so main starts at offset
  // 2. The image header records both offsets.
  ScriptImage s;
  int32_t stop = s.Here();
  s.Enter().Leave();
  int32_t main = s.Here();
  s.Enter();
  body(s);
  s.Leave();
  return s.Image(main, stop);
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

}  // namespace

// Each bad command line must end with code 2, put its message on stderr and show no dialog.
// bad.events fails on its second line because click is given one number.
TEST(KtenCommandLine, BadCommandLinesEndWithCode2) {
  Course course;
  Course::Write(course.File("bad.events"), "wait 10\nclick 1\n");
  struct Case {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"--bogus"}, "unknown option --bogus"},
      {{"--quit-after", "soon"}, "--quit-after needs milliseconds"},
      {{"--screenshot"}, "--screenshot needs a value"},
      {{"one", "two"}, "more than one course"},
      {{"--events", course.File("missing.events")}, "Cannot read events file"},
      {{"--events", course.File("bad.events")}, "bad.events\" line 2: \"click\" takes 2 numbers"},
  };
  for (const Case& c : cases) {
    KtenRun run = course.Run(c.args);
    EXPECT_EQ(run.exitCode, 2) << c.message;
    EXPECT_TRUE(Contains(run.err, c.message)) << run.err;
    EXPECT_TRUE(run.dialogs.empty());
  }
  // --help and --version are not errors: both exit 0 and print to stdout.
  KtenRun help = course.Run({"--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_TRUE(Contains(help.out, "Usage: kten [options] [COURSE]"));
  KtenRun version = course.Run({"--version"});
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_TRUE(Contains(version.out, "exe 2.12.03 FINAL3"));
}

TEST(KtenStartup, FailedChecksShowTheirMessageAndEndWithCode1) {
  // The dialog log holds JSON, so closing is the escaped form of the CR LF closing text.
  const std::string closing = "\\r\\n\\r\\nPlease correct the error and try again.";
  {
    Course course;
    // Without the media directory the check fails at once, with one error dialog and exit code 1.
    QDir(QString::fromStdString(course.Base() + "/media")).removeRecursively();
    KtenRun run = course.Run({"--auto-dialogs", course.Path()});
    EXPECT_EQ(run.exitCode, 1);
    ASSERT_EQ(run.dialogs.size(), 1u);
    EXPECT_EQ(run.dialogs[0], "{\"kind\":\"message\",\"caption\":\"Error\",\"text\":\"Cannot find media directory \\\"" +
                                  course.Base() + "/media\\\"." + closing + "\",\"buttons\":[\"OK\"],\"answer\":\"OK\"}");
  }
  {
    Course course;
    std::remove((course.Base() + "/media/media.dir").c_str());
    KtenRun run = course.Run({"--auto-dialogs", course.Path()});
    EXPECT_EQ(run.exitCode, 1);
    ASSERT_EQ(run.dialogs.size(), 1u);
    EXPECT_TRUE(Contains(run.dialogs[0], "Invalid media directory \\\"" + course.Base() +
                                             "/media\\\" (cannot find media files or file media.dir)." + closing));
  }
  {
    // The ini file names the users directory; it does not exist.
    Course course;
    // The ini lines end in CR LF and the users path ends in a backslash; the message names the
    // path without it.
    Course::Write(course.Base() + "/lesson.ini", "[Settings]\r\nUsersDir=" + course.File("learners") + "\\\r\n");
    KtenRun run = course.Run({"--auto-dialogs", course.Path()});
    EXPECT_EQ(run.exitCode, 1);
    ASSERT_EQ(run.dialogs.size(), 1u);
    EXPECT_TRUE(Contains(run.dialogs[0], "Cannot find users directory \\\"" + course.File("learners") +
                                             "\\\".\\r\\n\\r\\nIf the directory does not exist, please create it"));
    // The users-directory message has its own closing text in place of the common one.
    EXPECT_FALSE(Contains(run.dialogs[0], "Please correct"));
  }
  {
    // Without the media requirement the course starts without a media directory.
    Course course;
    QDir(QString::fromStdString(course.Base() + "/media")).removeRecursively();
    // With setRequireMediaDir false in kten.cfg the media check is skipped, so the course runs
    // until --quit-after ends it with code 3.
    course.AddContent("kten.cfg", "setRequireMediaDir false\r\n");
    KtenRun run = course.Run({"--auto-dialogs", "--quit-after", "300", course.Path()});
    EXPECT_EQ(run.exitCode, 3);
    EXPECT_TRUE(run.dialogs.empty()) << run.dialogs[0];
  }
}

TEST(KtenRun, WithoutAScriptOfItsOwnTheBuiltInOneSaysHowToStartACourse) {
  Course course;
  // Without bytecode.bin the player runs a built-in script, which shows one message and exits with
  // 0.
  std::remove((course.Content() + "/bytecode.bin").c_str());
  KtenRun run = course.Run({"--auto-dialogs", course.Path()});
  EXPECT_EQ(run.exitCode, 0);
  ASSERT_EQ(run.dialogs.size(), 1u);
  EXPECT_TRUE(Contains(run.dialogs[0], "\"text\":\"This program plays courses, but no course script was found."));
}

// The stamp read from the built kten binary is the reference, and the files newer and older carry
// it plus and minus one. The notice appears only when KTEN_WORKGROUP is non-empty and
// KTEN_LATEST_EXE names a file with a later stamp. An older stamp, a missing file or an empty
// workgroup give no dialog, and every case runs to --quit-after with code 3.
TEST(KtenStartup, DeveloperNoticeWhenANewerBuildExists) {
  Course course;
  std::optional<double> mine = ktstartup::ReadBuildStamp(KT_BIN_DIR "/kten");
  ASSERT_TRUE(mine.has_value());  // the build appends the stamp
  Course::Write(course.File("newer"), "program" + ktstartup::MakeBuildStamp(*mine + 1.0));
  Course::Write(course.File("older"), "program" + ktstartup::MakeBuildStamp(*mine - 1.0));
  const std::vector<std::string> args{"--auto-dialogs", "--quit-after", "300", course.Path()};
  struct Case {
    std::string workgroup, latest;
    bool notice;
  } cases[] = {
      {"norbitex", course.File("newer"), true},
      {"norbitex", course.File("older"), false},
      {"norbitex", course.File("missing"), false},
      {"", course.File("newer"), false},  // not in developer mode
  };
  for (const Case& c : cases) {
    KtenRun run = course.Run(args, 20000, {{"KTEN_WORKGROUP", c.workgroup}, {"KTEN_LATEST_EXE", c.latest}});
    EXPECT_EQ(run.exitCode, 3);
    ASSERT_EQ(run.dialogs.size(), c.notice ? 1u : 0u) << c.latest;
    if (c.notice) {
      EXPECT_TRUE(Contains(run.dialogs[0], "\"text\":\"Newer version of TORVIPLAY is available.\\r\\n\\r\\n(Newer "
                                           "TORVIPLAY is in file \\\"" + c.latest + "\\\".)\""))
          << run.dialogs[0];
    }
  }
}

// Each case breaks startup in a different way and must end with code 1 without a crash. Only the
// leading dialogs are compared, so extra dialogs after them are allowed, and an empty cfg or
// script means that file is not written. The short image string stops at its embedded NUL, so it
// holds 5 bytes, fewer than the 20-byte header.
TEST(KtenStartup, ACourseThatCannotStartIsReportedAndEndsWithCode1) {
  struct Case {
    const char* name;
    std::string cfg, script;
    std::vector<std::string> texts;
  } cases[] = {
      {"main routine fails", "", Script([](ScriptImage& s) { s.Op(op_one).Op(op_zero).Op(op_div).Op(op_wipe); }),
       {"Error code = 11."}},
      {"image too short", "", "KTBC\1\0", {"Stream read error"}},
      {"bad configuration", "setSceneWidth 800 600\r\n", "", {"Error in kten.cfg line #1: Only one parameter allowed."}},
      {"bad number", "setSceneHeight tall\r\n", "", {"tall"}},
  };
  for (const Case& c : cases) {
    Course course;
    if (!c.cfg.empty()) course.AddContent("kten.cfg", c.cfg);
    if (!c.script.empty()) course.AddContent("bytecode.bin", c.script);
    KtenRun run = course.Run({"--auto-dialogs", course.Path()});
    EXPECT_EQ(run.exitCode, 1) << c.name;
    EXPECT_FALSE(run.crashed) << c.name;
    ASSERT_GE(run.dialogs.size(), c.texts.size()) << c.name;
    for (size_t i = 0; i < c.texts.size(); ++i) EXPECT_TRUE(Contains(run.dialogs[i], c.texts[i])) << run.dialogs[i];
  }
}

// /version acts only as the sole argument after the course. Alone it shows the version in a dialog
// and exits 0; followed by -slowload, the course runs and ends at --quit-after with code 3.
TEST(KtenStartup, VersionSwitchOnlyWhenAlone) {
  Course course;
  KtenRun alone = course.Run({"--auto-dialogs", course.Path(), "/version"});
  EXPECT_EQ(alone.exitCode, 0);
  ASSERT_EQ(alone.dialogs.size(), 1u);
  EXPECT_TRUE(Contains(alone.dialogs[0], "\"text\":\"exe 2.12.03 FINAL3\""));
  KtenRun withSecond = course.Run({"--auto-dialogs", "--quit-after", "300", course.Path(), "/version", "-slowload"});
  EXPECT_EQ(withSecond.exitCode, 3);
  EXPECT_TRUE(withSecond.dialogs.empty());
}

TEST(KtenRun, InternalErrorStopEndsWithCode4) {
  Course course;
  // createobj is given class index 99, which the player rejects. The two dialogs are that error
  // and the internal-error notice, and the exit code is 4.
  course.AddContent("bytecode.bin", Script([](ScriptImage& s) { s.Const(99).Op(op_createobj).Op(op_wipe); }));
  KtenRun run = course.Run({"--auto-dialogs", course.Path()});
  EXPECT_EQ(run.exitCode, 4);
  ASSERT_EQ(run.dialogs.size(), 2u);
  EXPECT_TRUE(Contains(run.dialogs[0], "CreateObject: Invalid class (ClassIndex=99)"));
  EXPECT_TRUE(Contains(run.dialogs[1], "\"text\":\"INTERNAL ERROR"));
}

// The timer is created as class 2 into a global, and its handler divides one by zero on every
// tick. Each failure shows a message with error code 11 and ends only that handler run. So at
// least two messages arrive within the 600 ms before --quit-after ends the run with 3.
TEST(KtenRun, AnErrorInAHandlerEndsThatRunOnlyAndTheProgramGoesOn) {
  Course course;
  ScriptImage s;
  int32_t global = s.Here();
  // The constant of this loadcon serves as the global cell: its four bytes start at global + 1,
  // just past the opcode byte.
  s.Const(0);  // data: the timer's handle
  int32_t handler = s.Here();
  s.Const(1).Op(op_one).Op(op_zero).Op(op_div).Op(op_wipe).Op(op_return);  // divides by zero
  int32_t stop = s.Here();
  s.Enter().Leave();
  int32_t main = s.Here();
  // Pushes the timer handle read from the global. Each method call below pushes its arguments,
  // then the message number, then the handle, in the same order as Send.
  auto timer = [&]() { s.Const(global + 1).Op(op_gload); };
  s.Enter().Const(global + 1).Const(2).Op(op_createobj).Op(op_gstore);
  s.Const(20).Const(0);
  timer();
  s.Op(op_method);  // setInterval 20
  s.Const(handler).Const(2);
  timer();
  s.Op(op_method);  // setHandler
  s.Const(4);
  timer();
  s.Op(op_method);  // start
  s.Leave();
  course.AddContent("bytecode.bin", s.Image(main, stop));
  KtenRun run = course.Run({"--auto-dialogs", "--quit-after", "600", course.Path()});
  EXPECT_EQ(run.exitCode, 3);
  EXPECT_FALSE(run.crashed);
  ASSERT_GE(run.dialogs.size(), 2u);  // every tick fails again: the program went on
  EXPECT_TRUE(Contains(run.dialogs[0], "\"kind\":\"message\""));
  EXPECT_TRUE(Contains(run.dialogs[0], "\"text\":\"Error code = 11.\"")) << run.dialogs[0];
}

TEST(KtenRun, EventsAnswerRealDialogsSnapshotAndQuit) {
  Course course;
  course.AddContent("kten.cfg", "setSceneWidth 320\r\nsetSceneHeight 200\r\n");
  // The main routine sends to a handle that names no object: two boxes.
  course.AddContent("bytecode.bin", Script([](ScriptImage& s) { s.Send(12345, 0); }));
  // The first line is a comment, and the two answer events reply to the two boxes in turn.
  Course::Write(course.File("run.events"),
                "# answer the two boxes of the main routine, then look at the stage\n"
                "answer OK\n"
                "wait 100\n"
                "answer ok\n"
                "wait 200\n"
                "snapshot " + course.File("stage.png") + "\n"
                "quit\n");
  // Without --auto-dialogs the boxes are answered by the events. --screenshot writes end.png when
  // the run ends.
  KtenRun run = course.Run({"--events", course.File("run.events"), "--screenshot", course.File("end.png"), course.Path()});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  ASSERT_EQ(run.dialogs.size(), 2u);
  EXPECT_EQ(run.dialogs[0], "{\"kind\":\"message\",\"caption\":\"\",\"text\":\"sendmsg: invalid handle: $00003039\","
                            "\"buttons\":[\"OK\"],\"answer\":\"OK\"}");
  EXPECT_TRUE(Contains(run.dialogs[1], "\"text\":\"Check that object was created before use.\""));
  for (const char* name : {"stage.png", "end.png"}) {
    QImage image(QString::fromStdString(course.File(name)));
    ASSERT_FALSE(image.isNull()) << name;
    // Both images have the 320x200 scene size set in kten.cfg, with black corners.
    EXPECT_EQ(image.size(), QSize(320, 200)) << name;
    EXPECT_EQ(image.pixel(5, 5), qRgb(0, 0, 0)) << name;
    EXPECT_EQ(image.pixel(315, 195), qRgb(0, 0, 0)) << name;
  }
}

TEST(KtenRun, ASecondInstanceOfTheSameCourseEndsSilently) {
  Course course;
  QProcess first;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // The first instance is started directly, so it keeps running while the second one starts.
  // XDG_RUNTIME_DIR puts its lock under the course's run directory.
  env.insert("QT_QPA_PLATFORM", "offscreen");
  env.insert("XDG_RUNTIME_DIR", QString::fromStdString(course.File("run")));
  first.setProcessEnvironment(env);
  first.start(QString::fromUtf8(KT_BIN_DIR "/kten"),
              {"--auto-dialogs", "--quit-after", "4000", QString::fromStdString(course.Path())});
  ASSERT_TRUE(first.waitForStarted());
  // The first instance holds its lock once the file exists and is locked.
  const std::string lock = course.File("run") + "/kten/NORBITEX/LESSON";
  QElapsedTimer t;
  t.start();
  while (!QFile::exists(QString::fromStdString(lock)) && t.elapsed() < 5000) QThread::msleep(20);
  QThread::msleep(300);
  // A second run of the same course path finds the lock held and exits 0 without a dialog.
  KtenRun second = course.Run({"--auto-dialogs", course.Path()}, 3000);
  EXPECT_EQ(second.exitCode, 0);
  EXPECT_FALSE(second.crashed);
  EXPECT_TRUE(second.dialogs.empty());
  // Another course name is another instance.
  KtenRun other = course.Run({"--auto-dialogs", "--quit-after", "200", course.Base() + "/other"});
  EXPECT_EQ(other.exitCode, 3);  // it runs until --quit-after
  first.kill();
  first.waitForFinished();
}

// The handler is a single stop instruction at offset 5 and runs on the first 10 ms tick; the stop
// routine sends message -1 to the timer. The run still ends at --quit-after with code 3 and no
// dialog, and the screenshot is readable.
TEST(KtenRun, ScriptStopReleasesTheDirectorAndTheWindowStays) {
  Course course;
  // A timer whose handler executes `stop`: the director goes, the window stays
  // until it is closed (here by --quit-after), and no handler runs any more.
  ScriptImage s;
  int32_t global = s.Here();
  s.Const(0);
  int32_t handler = s.Here();
  s.Op(op_stop);
  int32_t stop = s.Here();
  s.Enter().Const(-1).Const(global + 1).Op(op_gload).Op(op_method).Leave();  // destroys the timer
  int32_t main = s.Here();
  s.Enter().Const(global + 1).Const(2).Op(op_createobj).Op(op_gstore);
  s.Const(10).Const(0).Const(global + 1).Op(op_gload).Op(op_method);
  s.Const(handler).Const(2).Const(global + 1).Op(op_gload).Op(op_method);
  s.Const(4).Const(global + 1).Op(op_gload).Op(op_method);
  s.Leave();
  course.AddContent("bytecode.bin", s.Image(main, stop));
  KtenRun run = course.Run({"--auto-dialogs", "--quit-after", "500", "--screenshot", course.File("s.png"), course.Path()});
  EXPECT_EQ(run.exitCode, 3);
  EXPECT_FALSE(run.crashed);
  EXPECT_TRUE(run.dialogs.empty()) << run.dialogs[0];
  EXPECT_FALSE(QImage(QString::fromStdString(course.File("s.png"))).isNull());
}
