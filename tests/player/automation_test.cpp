/*
 * Tests the automation support. ParseEvents turns an events script into steps and reports bad
 * lines with file and line. DialogLogLine and FindButton serialise dialogs and match answers.
 * TKtEventPlayer replays steps against a live stage widget, including inside a modal dialog's own
 * event loop.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>

#include "kten/director/ktautomation.h"
#include "mw/mwexcept.h"

using namespace ktauto;

TEST(EventsFile, ParsesEveryCommand) {
  auto steps = ParseEvents(
      "# a comment\n"
      "\n"
      "wait 250\r\n"
      "click 10 20\n"
      "  press 1 2\n"
      "release 3 4\n"
      "move 5 6\n"
      "drag 1 2 30 40\n"
      "key Enter\n"
      "key f8\n"
      "type Hello world  \n"
      "answer Yes\n"
      "snapshot /tmp/a b.png\n"
      "quit\n",
      "e.txt");
  ASSERT_EQ(steps.size(), 12u);
  EXPECT_EQ(steps[0].kind, StepKind::Wait);
  EXPECT_EQ(steps[0].numbers, std::vector<int>{250});
  EXPECT_EQ(steps[0].line, 3);
  EXPECT_EQ(steps[5].kind, StepKind::Drag);
  EXPECT_EQ(steps[5].numbers, (std::vector<int>{1, 2, 30, 40}));
  EXPECT_EQ(steps[7].text, "f8");
  EXPECT_EQ(steps[8].text, "Hello world");
  EXPECT_EQ(steps[9].text, "Yes");
  EXPECT_EQ(steps[10].text, "/tmp/a b.png");
  EXPECT_EQ(steps[11].kind, StepKind::Quit);
}

TEST(EventsFile, BadLinesNameFileLineAndProblem) {
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {"wait\n", "Events file \"e.txt\" line 1: \"wait\" takes 1 number"},
      {"\nclick 1\n", "Events file \"e.txt\" line 2: \"click\" takes 2 numbers"},
      {"click 1 2 3\n", "Events file \"e.txt\" line 1: \"click\" takes 2 numbers"},
      {"move a 2\n", "Events file \"e.txt\" line 1: \"a\" is not a number"},
      {"wait -5\n", "Events file \"e.txt\" line 1: negative wait"},
      {"jump 1 2\n", "Events file \"e.txt\" line 1: unknown command \"jump\""},
      {"key\n", "Events file \"e.txt\" line 1: \"key\" needs an argument"},
      {"key Hyper\n", "Events file \"e.txt\" line 1: unknown key \"Hyper\""},
      {"wait 99999999999\n", "Events file \"e.txt\" line 1: \"99999999999\" is not a number"},
  };
  // Each line must throw an EMwException whose message names the file, the line and the problem. A
  // number too big for int is reported as not a number.
  for (const Case& c : cases) {
    try {
      ParseEvents(c.text, "e.txt");
      ADD_FAILURE() << c.text;
    } catch (const EMwException& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
}

TEST(DialogLog, OneJsonObjectInUtf8) {
  platform::DialogRequest request{"message", "Fehler", "Gr\xFC\xDF" "e \"du\"\r\n\ttab\x01", platform::DialogIcon::Error,
                                  {"&Ja", "Nein"}};
  EXPECT_EQ(DialogLogLine(request, 1),
            "{\"kind\":\"message\",\"caption\":\"Fehler\",\"text\":\"Gr\xC3\xBC\xC3\x9F" "e \\\"du\\\"\\r\\n\\ttab\\u0001\","
            "\"buttons\":[\"&Ja\",\"Nein\"],\"answer\":\"Nein\"}");
  // An answer index of -1 is logged as null.
  EXPECT_NE(DialogLogLine(request, -1).find("\"answer\":null"), std::string::npos);
  // Button matching ignores letter case and the & marker.
  EXPECT_EQ(FindButton(request.buttons, "ja"), 0);
  EXPECT_EQ(FindButton(request.buttons, "NEIN"), 1);
  EXPECT_EQ(FindButton(request.buttons, "Vielleicht"), -1);
}

namespace {

// A stage with a button, an edit field and a widget that records mouse events.
class Stage : public QWidget {
public:
  Stage() {
    setFixedSize(200, 100);
    button = new QPushButton("B", this);
    button->setGeometry(10, 10, 40, 20);
    edit = new QLineEdit(this);
    edit->setGeometry(60, 10, 100, 20);
    pad = new Recorder(this);
    pad->setGeometry(0, 50, 200, 50);
  }
  // Logs mouse events in its own coordinates, so a step at stage point (10, 60) shows as (10, 10).
  struct Recorder : QWidget {
    using QWidget::QWidget;
    std::vector<std::string> log;
    void mousePressEvent(QMouseEvent* e) override { Add("press", e); }
    void mouseMoveEvent(QMouseEvent* e) override { Add("move", e); }
    void mouseReleaseEvent(QMouseEvent* e) override { Add("release", e); }
    void Add(const char* what, QMouseEvent* e) {
      log.push_back(std::string(what) + " " + std::to_string(e->position().toPoint().x()) + " " +
                    std::to_string(e->position().toPoint().y()));
    }
  };
  QPushButton* button;
  QLineEdit* edit;
  Recorder* pad;
};

// Pumps events until done holds or the time runs out; callers check the outcome themselves.
void RunUntil(const std::function<bool()>& done, int ms = 5000) {
  QElapsedTimer t;
  t.start();
  while (!done() && t.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 20);
}

}  // namespace

TEST(EventPlayer, ClicksDragsTypesAndAnswersARealModalDialog) {
  Stage stage;
  stage.move(0, 0);
  stage.show();
  stage.activateWindow();
  int clicks = 0;
  std::string answered;
  QObject::connect(stage.button, &QPushButton::clicked, [&]() {
    ++clicks;
    // A modal dialog: the events after this click run inside its loop.
    QMessageBox box(QMessageBox::Question, "Q", "Continue?", QMessageBox::Yes | QMessageBox::No, &stage);
    box.move(stage.x() + 300, stage.y() + 300);  // away from the stage, so the blocked click finds the stage
    box.exec();
    answered = box.clickedButton() ? box.clickedButton()->text().toStdString() : "";
  });
  bool quit = false;
  auto steps = ParseEvents(
      "click 20 15\n"
      "click 70 15\n"       // blocked: the dialog is modal
      "answer No\n"
      "wait 50\n"
      "click 70 15\n"
      "type ab\n"
      "key C\n"
      "drag 10 60 50 90\n"
      "quit\n",
      "e");
  // The player reaches the target widget through the first callback and signals the end through
  // the second.
  TKtEventPlayer player(steps, [&]() { return &stage; }, [&]() { quit = true; });
  player.Start();
  RunUntil([&]() { return quit; });
  EXPECT_TRUE(quit);
  // The modal box blocks the second click. The answer step picks No, whose text carries the &
  // marker. The later click focuses the edit, so typing gives abC, and the drag reaches the pad as
  // a press, moves and a release.
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(answered, "&No");
  EXPECT_EQ(stage.edit->text().toStdString(), "abC");
  ASSERT_GE(stage.pad->log.size(), 3u);
  EXPECT_EQ(stage.pad->log.front(), "press 10 10");
  EXPECT_EQ(stage.pad->log.back(), "release 50 40");
  EXPECT_EQ(stage.pad->log[stage.pad->log.size() - 2], "move 50 40");
}

TEST(EventPlayer, AutomaticAnswersComeFromAnswerSteps) {
  Stage stage;
  bool quit = false;
  TKtEventPlayer player(ParseEvents("answer no\nquit\n", "e"), [&]() { return &stage; }, [&]() { quit = true; });
  // With automatic answers on, the queued "no" is matched case-insensitively to button 1.
  player.SetAutoAnswers(true);
  player.Start();
  RunUntil([&]() { return quit; });
  platform::DialogRequest request{"message", "", "?", platform::DialogIcon::Confirmation, {"Yes", "No"}};
  EXPECT_EQ(player.Answer(request), 1);
  EXPECT_EQ(player.Answer(request), 0);  // nothing pending: the first button
}
