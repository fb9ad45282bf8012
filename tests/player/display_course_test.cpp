// Courses with sprites and an edit field, run headless: the learner clicks
// sprites, drags one inside its limits and types into the field; the course
// reports what it saw in information boxes, read back from the dialog log.
#include <gtest/gtest.h>

#include <QImage>
#include <string>

#include "kten/compiler/ktcompiler.h"
#include "player/course_fixture.h"

namespace {

// Compiles the script and stores the image as bytecode.bin in the course content, which the player
// loads as the course script.
void AddCourse(const Course& course, const std::string& source) {
  std::vector<uint8_t> bytes = ktc::CompileSource(source, "course.kts").ImageBytes();
  course.AddContent("bytecode.bin", std::string(bytes.begin(), bytes.end()));
}

// The texts of the information boxes, in order.
std::vector<std::string> Informed(const KtenRun& run) {
  // Each dialog line is searched for its first "text":" key, and lines without one are skipped.
  // The text runs from there to the next double quote.
  std::vector<std::string> texts;
  for (const std::string& line : run.dialogs) {
    const std::string key = "\"text\":\"";
    size_t at = line.find(key);
    if (at == std::string::npos) continue;
    at += key.size();
    texts.push_back(line.substr(at, line.find('"', at) - at));
  }
  return texts;
}

// The colour checks show that setColor reads the low byte as red: 0x0000FF paints the button red
// and 0xFF0000 paints the piece blue. The drag asks to move the piece by (375, 225), but the
// limits keep the whole 50x50 sprite inside 200..400 by 200..300. So its left edge stops at
// 400-50=350 and its top at 300-50=250, which gives "dropped at 350,250".
TEST(KtenDisplay, ClicksDragsAndTargetScenes) {
  Course course;
  AddCourse(course, R"(
    Sprite button; Sprite door; Sprite piece;
    void onButton(Sprite s) { system.inform("clicked " + system.intToStr(s.getUserData())); }
    void onPieceDropped(Sprite s) {
      system.inform("dropped at " + system.intToStr(s.getLeft()) + "," + system.intToStr(s.getTop()));
    }
    void second(int event) {
      if (event == 1) system.inform("second scene");
    }
    void first(int event) {
      if (event == 0) {
        system.setBackgroundColor(0x000000);
        button = system.newSprite();
        button.setBounds(10, 10, 50, 50);
        button.setFilled(true);
        button.setColor(0x0000FF);
        button.setUserData(7);
        button.setOnClick(onButton);
        door = system.newSprite();
        door.setBounds(100, 10, 50, 50);
        door.setFilled(true);
        door.setColor(0x00FF00);
        door.setTargetScene(second);
        piece = system.newSprite();
        piece.setBounds(200, 200, 50, 50);
        piece.setFilled(true);
        piece.setColor(0xFF0000);
        piece.setCanMove(true);
        piece.setMoveLimits(200, 200, 400, 300);
        piece.setOnEndMove(onPieceDropped);
      }
    }
    void main() { system.transitionTo(first); }
  )");
  // The first click hits the button, the drag moves the piece, and the last click on the door
  // switches to scene second, whose event 1 informs.
  Course::Write(course.File("run.events"),
                "wait 1200\n"
                "snapshot " + course.File("a.png") + "\n"
                "click 30 30\n"
                "wait 200\n"
                "drag 225 225 600 450\n"
                "wait 200\n"
                "snapshot " + course.File("b.png") + "\n"
                "click 125 35\n"
                "wait 1500\n"
                "quit\n");
  // The quit event ends the run with 0. --quit-after is only a limit here, and reaching it would
  // end with code 3.
  KtenRun run = course.Run({"--auto-dialogs", "--events", course.File("run.events"), "--quit-after", "15000", course.Path()});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(Informed(run), (std::vector<std::string>{"clicked 7", "dropped at 350,250", "second scene"}))
      << run.err;
  QImage a(QString::fromStdString(course.File("a.png")));
  QImage b(QString::fromStdString(course.File("b.png")));
  ASSERT_FALSE(a.isNull());
  ASSERT_FALSE(b.isNull());
  EXPECT_EQ(a.pixel(30, 30), qRgb(255, 0, 0));
  EXPECT_EQ(a.pixel(125, 35), qRgb(0, 255, 0));
  EXPECT_EQ(a.pixel(225, 225), qRgb(0, 0, 255));
  // The piece lies in the bottom-right corner of its limits.
  EXPECT_EQ(b.pixel(225, 225), qRgb(0, 0, 0));
  // After the drop the piece covers 350..400 by 250..300, so (375, 275) lies inside it and (405,
  // 275) lies just right of the upper move limit.
  EXPECT_EQ(b.pixel(375, 275), qRgb(0, 0, 255));
  EXPECT_EQ(b.pixel(405, 275), qRgb(0, 0, 0));
}

// The field is made on event 0 of the scene and focused on event 1. The typed keys reach it, and
// Enter runs onEnter with its text.
TEST(KtenDisplay, TypingIntoAnEditFieldAndPressingEnter) {
  Course course;
  AddCourse(course, R"(
    Edit field;
    void onEnter(Edit e) { system.inform("typed " + e.getText()); }
    void first(int event) {
      if (event == 0) {
        field = system.newEdit();
        field.setLeft(20);
        field.setTop(20);
        field.setWidth(200);
        field.setOnEnter(onEnter);
      } else if (event == 1) {
        field.focus();
      }
    }
    void main() { system.transitionTo(first); }
  )");
  Course::Write(course.File("run.events"),
                "wait 1200\n"
                "type Hello\n"
                "key Enter\n"
                "wait 500\n"
                "quit\n");
  KtenRun run = course.Run({"--auto-dialogs", "--events", course.File("run.events"), "--quit-after", "15000", course.Path()});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(Informed(run), std::vector<std::string>{"typed Hello"}) << run.err;
}

}  // namespace
