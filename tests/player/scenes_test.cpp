// A whole course run headless: a picture, a scene switch with a fade and the
// course ending itself, driven by keys and checked by snapshots.
#include <gtest/gtest.h>

#include <QImage>
#include <sstream>

#include "player/course_fixture.h"
#include "kten/script/ktasm.h"
#include "kten/script/ktimage.h"

TEST(KtenScenes, PictureFadeAndTheCourseEndsItself) {
  Course course;
  QImage picture(640, 480, QImage::Format_RGB32);
  picture.fill(qRgb(0, 160, 0));
  ASSERT_TRUE(picture.save(QString::fromStdString(course.Content() + "/pic.bmp"), "BMP"));

  std::ostringstream image;
  ktimage::WriteImage(image, ktasm::AssembleFile(KT_TEST_DATA_DIR "/scenes.kasm").image);
  course.AddContent("bytecode.bin", image.str());

  Course::Write(course.File("run.events"),
                "wait 1500\n"
                "snapshot " + course.File("a.png") + "\n"
                "key Enter\n"
                "wait 80\n"
                "snapshot " + course.File("mid.png") + "\n"
                "wait 900\n"
                "snapshot " + course.File("b.png") + "\n"
                "key Space\n");
  KtenRun run = course.Run({"--events", course.File("run.events"), "--quit-after", "15000", course.Path()});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(run.dialogs.empty()) << (run.dialogs.empty() ? "" : run.dialogs[0]);
  QImage a(QString::fromStdString(course.File("a.png")));
  QImage mid(QString::fromStdString(course.File("mid.png")));
  QImage b(QString::fromStdString(course.File("b.png")));
  ASSERT_FALSE(a.isNull());
  ASSERT_FALSE(b.isNull());
  EXPECT_EQ(a.pixel(100, 100), qRgb(0, 160, 0));
  EXPECT_EQ(b.pixel(100, 100), qRgb(255, 0, 0));
  // Part way through the fade the stage shows pieces of both pictures.
  ASSERT_FALSE(mid.isNull());
  int green = 0, red = 0;
  for (int y = 0; y < 480; y += 8)
    for (int x = 0; x < 640; x += 8) {
      if (mid.pixel(x, y) == qRgb(0, 160, 0)) ++green;
      if (mid.pixel(x, y) == qRgb(255, 0, 0)) ++red;
    }
  EXPECT_GT(green, 0);
  EXPECT_GT(red, 0);
}
