// Walks through the demo course the build makes: the built kten started
// without a course path plays its built-in demo script on the kten.kta packed
// beside it. The events file (data/walk.events) signs in two learners, visits
// every part and leaves through the Exit button; the test checks the exit
// code, the dialog log, pixels of the snapshots taken in each scene and the
// learners' files. Everything the run writes goes to a temporary folder.
#include <gtest/gtest.h>

#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "kten/users/ktreg.h"
#include "support/kten_env.h"

namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

struct WalkRun {
  int exitCode = -1;
  bool finished = false;
  std::string err;
  std::vector<std::string> dialogs;
};

class DemoWalk : public ::testing::Test {
public:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    root_ = dir_.path().toStdString();
    QDir().mkpath(QString::fromStdString(Out()));
  }

  std::string Out() const { return root_ + "/shots"; }
  // Where the learners' files go when the course has no users folder beside it.
  std::string Users() const { return root_ + "/data/kten/courses/kten/users"; }

  // Runs the built kten, without a course path, on the events file.
  WalkRun Play(const std::string& eventsTemplate) {
    std::string events = ReadFile(eventsTemplate);
    for (size_t at; (at = events.find("@OUT@")) != std::string::npos;) events.replace(at, 5, Out());
    std::string eventsFile = root_ + "/walk.events";
    std::ofstream(eventsFile, std::ios::binary) << events;

    QProcess process;
    QProcessEnvironment env = KtenTestEnvironment(root_);
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(QString::fromStdString(root_));
    std::string log = root_ + "/dialogs.jsonl";
    process.start(QString::fromUtf8(KT_BIN_DIR "/kten"),
                  {"--events", QString::fromStdString(eventsFile), "--dialog-log", QString::fromStdString(log),
                   "--auto-dialogs", "--quit-after", "150000"});
    WalkRun run;
    run.finished = process.waitForFinished(180000);
    if (!run.finished) {
      process.kill();
      process.waitForFinished();
    }
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.err = process.readAllStandardError().toStdString();
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);) run.dialogs.push_back(line);
    return run;
  }

  QImage Shot(const std::string& name) const { return QImage(QString::fromStdString(Out() + "/" + name + ".png")); }

protected:
  QTemporaryDir dir_;
  std::string root_;
};

std::string Joined(const std::vector<std::string>& lines) {
  std::string all;
  for (const std::string& line : lines) all += line + "\n";
  return all;
}

bool Near(QColor a, QColor b, int tolerance) {
  return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
         std::abs(a.blue() - b.blue()) <= tolerance;
}

// Whether the rectangle holds a pixel of the tick's green.
bool HasTick(const QImage& image, int left, int top) {
  for (int y = top; y < top + 32; ++y)
    for (int x = left; x < left + 32; ++x)
      if (Near(image.pixelColor(x, y), QColor(20, 160, 40), 40)) return true;
  return false;
}

// Pixels that show each scene: the header band's colour (the background
// pictures differ there; they are JPEG, hence the tolerance) and pixels of
// what the scene puts on the stage.
struct Probe {
  const char* shot;
  int x, y;
  QColor colour;
  int tolerance;
  const char* what;
};

void CheckProbes(DemoWalk& walk, const std::vector<Probe>& probes) {
  for (const Probe& p : probes) {
    QImage image = walk.Shot(p.shot);
    ASSERT_FALSE(image.isNull()) << "no snapshot " << p.shot;
    QColor c = image.pixelColor(p.x, p.y);
    EXPECT_TRUE(Near(c, p.colour, p.tolerance))
        << p.shot << " (" << p.x << ", " << p.y << "): " << p.what << ": got " << c.name().toStdString()
        << ", expected " << p.colour.name().toStdString();
  }
}

// The menu's tick rows: Reading, Sorting, Words.
const int kReadingTick = 106, kSortingTick = 166, kWordsTick = 226;

TEST_F(DemoWalk, SignInReadingWordsAndTwoLearners) {
  WalkRun run = Play(KT_TEST_DATA_DIR "/walk.events");
  ASSERT_TRUE(run.finished) << run.err;
  // 0: the course ended itself through the Exit button (the events hold no quit).
  EXPECT_EQ(run.exitCode, 0) << run.err;

  // The refused name and the praise, nothing else (no error box).
  ASSERT_EQ(run.dialogs.size(), 2u) << run.err << Joined(run.dialogs);
  EXPECT_NE(run.dialogs[0].find("\\\"A.b\\\" cannot be used as a learner's name."), std::string::npos)
      << run.dialogs[0];
  EXPECT_NE(run.dialogs[1].find("\"text\":\"You named every fruit, Anna.\""), std::string::npos) << run.dialogs[1];

  CheckProbes(*this, {
                         {"signin", 4, 4, QColor(30, 60, 120), 12, "sign-in background"},
                         {"signin", 270, 280, QColor(40, 110, 60), 8, "Sign in button"},
                         {"menu-anna-first", 4, 4, QColor(160, 70, 20), 12, "menu background"},
                         {"menu-anna-first", 70, 110, QColor(40, 110, 60), 8, "Reading button"},
                         {"menu-anna-first", 70, 410, QColor(170, 30, 30), 8, "Exit button"},
                         {"reading", 4, 4, QColor(40, 110, 60), 12, "reading background"},
                         {"reading", 580, 390, QColor(0xFF, 0xFD, 0xF5), 4, "page background in the HTML view"},
                         {"reading", 475, 279, QColor(70, 110, 170), 12, "the page's picture"},
                         {"reading-apple", 580, 390, QColor(0xFF, 0xFD, 0xF5), 4, "the apple page"},
                         {"reading-apple", 475, 279, QColor(0xFF, 0xFD, 0xF5), 4, "no picture on the apple page"},
                         {"words", 4, 4, QColor(100, 40, 130), 12, "words background"},
                         {"words", 410, 290, QColor(255, 255, 255), 4, "the edit field"},
                         {"words", 320, 170, QColor(200, 20, 30), 8, "the apple to name"},
                         {"menu-ben", 4, 4, QColor(160, 70, 20), 12, "menu background for Ben"},
                         {"menu-anna-third", 4, 4, QColor(160, 70, 20), 12, "menu after signing in again"},
                     });

  // Ticks beside finished parts: none on Anna's first visit and for Ben;
  // Reading and Words once Anna has done them, and again after Ben, read
  // back from her file.
  for (int top : {kReadingTick, kSortingTick, kWordsTick}) {
    bool done = top != kSortingTick;
    EXPECT_FALSE(HasTick(Shot("menu-anna-first"), 272, top)) << top;
    EXPECT_EQ(HasTick(Shot("menu-anna-done"), 272, top), done) << top;
    EXPECT_FALSE(HasTick(Shot("menu-ben"), 272, top)) << top;
    EXPECT_EQ(HasTick(Shot("menu-anna-again"), 272, top), done) << top;
    EXPECT_EQ(HasTick(Shot("menu-anna-third"), 272, top), done) << top;
  }

  // Each learner's progress in their own file (three sign-ins for Anna: the
  // last one as the learner already signed in); no lock is left behind.
  TKtReg anna(Users() + "/Anna.ktr");
  EXPECT_TRUE(anna.GetBool("demo.done.reading", false));
  EXPECT_FALSE(anna.GetBool("demo.done.sorting", false));
  EXPECT_TRUE(anna.GetBool("demo.done.words", false));
  EXPECT_EQ(anna.GetString("demo.visits", ""), "3");
  EXPECT_EQ(anna.GetString("demo.lastPart", ""), "Words");
  TKtReg ben(Users() + "/Ben.ktr");
  EXPECT_EQ(ben.GetString("demo.visits", ""), "1");
  EXPECT_FALSE(ben.GetBool("demo.done.reading", false));
  QStringList left = QDir(QString::fromStdString(Users())).entryList(QDir::Files, QDir::Name);
  EXPECT_EQ(left, (QStringList{"Anna.ktr", "Ben.ktr"}));
}

// The sorting part checks drops with the system object's sprite arrangement
// messages (spritesOverlap, allTagsRelated, shuffleSprites).
TEST_F(DemoWalk, SortingFruitIntoBaskets) {
  WalkRun run = Play(KT_TEST_DATA_DIR "/sorting.events");
  ASSERT_TRUE(run.finished) << run.err;
  EXPECT_EQ(run.exitCode, 0) << run.err;  // Esc in the menu ends the course
  ASSERT_EQ(run.dialogs.size(), 1u) << run.err << Joined(run.dialogs);
  EXPECT_NE(run.dialogs[0].find("\"text\":\"Well done, Cleo! Every fruit is in its basket.\""), std::string::npos)
      << run.dialogs[0];

  CheckProbes(*this, {
                         {"sorting", 4, 4, QColor(60, 140, 200), 12, "sorting background"},
                         {"sorting", 156, 146, QColor(200, 20, 30), 8, "apple at its start"},
                         {"sorting", 80, 300, QColor(210, 30, 30), 8, "red basket's band"},
                         {"sorting-refused", 272, 156, QColor(240, 200, 20), 8, "banana back at its start"},
                         {"sorting-done", 115, 370, QColor(200, 20, 30), 8, "apple in the red basket"},
                         {"sorting-done", 189, 388, QColor(150, 0, 20), 8, "cherry in the red basket"},
                         {"sorting-done", 525, 371, QColor(245, 225, 40), 8, "lemon in the yellow basket"},
                         {"sorting-done", 156, 146, QColor(150, 210, 240), 40, "the apple's start, empty now"},
                     });
  EXPECT_TRUE(HasTick(Shot("menu-sorted"), 272, kSortingTick));
  EXPECT_FALSE(HasTick(Shot("menu-sorted"), 272, kReadingTick));
  TKtReg cleo(Users() + "/Cleo.ktr");
  EXPECT_TRUE(cleo.GetBool("demo.done.sorting", false));
  EXPECT_EQ(cleo.GetString("demo.lastPart", ""), "Sorting");
}

}  // namespace
