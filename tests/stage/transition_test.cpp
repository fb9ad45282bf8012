// Transitions: the fuse and the cut end in the new picture, the old one is
// frozen until then, and the fuse takes its time by the clock.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>

#include "mw/mwtransition.h"
#include "stage_util.h"

using namespace mw;
using namespace stagetest;

namespace {

QImage Screen(QWidget& w) { return w.grab().toImage().convertToFormat(QImage::Format_RGB32); }

struct TScene {
  std::unique_ptr<TBackground> stage = Stage(160, 120, clRed);
  TScene() {
    Box(*stage, 10, 10, 30, 30, clYellow);
    stage->show();
    QApplication::processEvents();
  }
  // The change a scene switch makes, in one bracket.
  void Change() {
    stage->BeginUpdate();
    while (stage->SpriteCount() > 0) delete stage->Sprites(0);
    stage->SetColor(clBlack);
    Box(*stage, 100, 60, 20, 20, clWhite);
    stage->EndUpdate();
  }
};

int CountColour(const QImage& img, TColor c) {
  int n = 0;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) n += PixelToColor(img.pixel(x, y)) == c;
  return n;
}

}  // namespace

TEST(Transition, FuseRevealsPiecesOverItsTimeAndEndsInTheNewPicture) {
  TScene scene;
  TMwTransition t;
  EXPECT_EQ(t.Duration(), 500);
  t.Prepare(scene.stage.get(), scene.stage->rect());
  ASSERT_TRUE(t.Prepared());
  const uint64_t compositions = scene.stage->CompositionCount();
  scene.Change();
  EXPECT_EQ(scene.stage->CompositionCount(), compositions + 1);
  QApplication::processEvents();
  // Until Execute the old picture stays on screen.
  QImage frozen = Screen(*scene.stage);
  EXPECT_EQ(PixelToColor(frozen.pixel(20, 20)), clYellow);
  EXPECT_EQ(PixelToColor(frozen.pixel(110, 70)), clRed);

  std::vector<std::pair<double, int>> steps;  // progress, red pixels left
  t.OnStep = [&](const QImage& shown, double progress) { steps.emplace_back(progress, CountColour(shown, clRed)); };
  QElapsedTimer clock;
  clock.start();
  t.Execute();
  const qint64 took = clock.elapsed();
  // The fuse follows the clock: it never ends early, and it ends without a
  // display to pace it.
  EXPECT_GE(took, 480);
  EXPECT_LT(took, 10000);
  EXPECT_FALSE(t.Prepared());
  EXPECT_EQ(scene.stage->CompositionCount(), compositions + 1);  // grabs copy, never compose

  ASSERT_GE(steps.size(), 5u);
  const int allRed = 160 * 120 - 30 * 30;
  EXPECT_GT(steps.front().second, allRed * 9 / 10);
  EXPECT_EQ(steps.back().first, 1.0);
  EXPECT_EQ(steps.back().second, 0);
  bool mixed = false;
  for (size_t i = 1; i < steps.size(); ++i) {
    EXPECT_LE(steps[i].second, steps[i - 1].second);
    mixed |= steps[i].second > 0 && steps[i].second < allRed;
  }
  EXPECT_TRUE(mixed);

  QApplication::processEvents();
  const QImage shown = Screen(*scene.stage);
  EXPECT_EQ(PixelToColor(shown.pixel(20, 20)), clBlack);
  EXPECT_EQ(PixelToColor(shown.pixel(110, 70)), clWhite);
  EXPECT_EQ(scene.stage->findChildren<QWidget*>().size(), 0);  // the overlay is gone
}

TEST(Transition, CutShowsTheNewPictureAtOnce) {
  TScene scene;
  TMwTransition t;
  t.SetDuration(0);
  t.Prepare(scene.stage.get(), scene.stage->rect());
  scene.Change();
  int steps = 0;
  QImage last;
  t.OnStep = [&](const QImage& shown, double) {
    ++steps;
    last = shown;
  };
  t.Execute();
  EXPECT_EQ(steps, 1);
  EXPECT_EQ(PixelToColor(last.pixel(110, 70)), clWhite);
  const QImage shown = Screen(*scene.stage);
  EXPECT_EQ(PixelToColor(shown.pixel(20, 20)), clBlack);
  EXPECT_EQ(PixelToColor(shown.pixel(110, 70)), clWhite);
}

TEST(Transition, HiddenStageOrNoPreparationDoesNothing) {
  auto stage = Stage(50, 50, clRed);
  TMwTransition t;
  t.Prepare(stage.get(), stage->rect());  // not shown
  EXPECT_FALSE(t.Prepared());
  int steps = 0;
  t.OnStep = [&](const QImage&, double) { ++steps; };
  t.Execute();
  EXPECT_EQ(steps, 0);
}

TEST(Transition, PreparingAgainDuringAFuseEndsIt) {
  TScene scene;
  TMwTransition t;
  t.Prepare(scene.stage.get(), scene.stage->rect());
  scene.Change();
  bool nested = false;
  int stepsAfter = 0;
  t.OnStep = [&](const QImage&, double progress) {
    if (nested) ++stepsAfter;
    if (!nested && progress > 0.1) {
      nested = true;
      t.Prepare(scene.stage.get(), scene.stage->rect());  // a scene change inside the fuse's event loop
      t.SetDuration(0);
      t.Execute();
    }
  };
  t.Execute();
  EXPECT_TRUE(nested);
  EXPECT_EQ(stepsAfter, 1);  // the nested cut; the outer fuse took no further step
  EXPECT_EQ(scene.stage->findChildren<QWidget*>().size(), 0);
  EXPECT_EQ(PixelToColor(Screen(*scene.stage).pixel(110, 70)), clWhite);
}
