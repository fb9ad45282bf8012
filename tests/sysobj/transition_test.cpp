// The transition effect that reveals a new stage picture over the old one.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QWidget>
#include <algorithm>

#include "mw/mwtransition.h"

using mw::TMwTransition;

// FuseOrder(count, seed) is checked three ways: sorting its result must give exactly 0 to count-1,
// the same arguments must give the same order again, and the order must differ from the sorted
// one; a count of zero gives an empty order.
TEST(Transition, FuseOrderIsAPermutation) {
  std::vector<int32_t> order = TMwTransition::FuseOrder(1200, 7);
  std::vector<int32_t> sorted = order;
  std::sort(sorted.begin(), sorted.end());
  for (int32_t i = 0; i < 1200; ++i) ASSERT_EQ(sorted[static_cast<size_t>(i)], i);
  EXPECT_EQ(order, TMwTransition::FuseOrder(1200, 7));
  EXPECT_NE(order, sorted) << "pieces must be scattered";
  EXPECT_TRUE(TMwTransition::FuseOrder(0, 1).empty());
}

TEST(Transition, CapturesOnlyVisibleControlsAndCleansUp) {
  QWidget stage;
  stage.resize(64, 48);
  stage.setAutoFillBackground(true);
  QPalette pal = stage.palette();
  pal.setColor(QPalette::Window, Qt::red);
  stage.setPalette(pal);

  // The duration given here is only a start value: SetDuration changes it between captures below,
  // and a zero duration is the cut case.
  TMwTransition effect(500);
  effect.Prepare(&stage);
  EXPECT_FALSE(effect.Prepared()) << "a hidden stage has no picture to capture";
  // Execute runs with nothing captured, and the test goes on, so it must not throw.
  effect.Execute();

  stage.show();
  effect.Prepare(&stage);
  ASSERT_TRUE(effect.Prepared());

  effect.SetDuration(40);
  QElapsedTimer clock;
  clock.start();
  effect.Execute();
  // Only a lower bound is checked, so a slow machine cannot make this fail.
  EXPECT_GE(clock.elapsed(), 40) << "the fuse runs for its duration";
  EXPECT_FALSE(effect.Prepared()) << "a capture is used once";
  EXPECT_TRUE(stage.findChildren<QWidget*>().isEmpty()) << "the overlay must go";

  // A cut only drops the capture.
  effect.Prepare(&stage);
  effect.SetDuration(0);
  effect.Execute();
  EXPECT_FALSE(effect.Prepared());
  EXPECT_TRUE(stage.findChildren<QWidget*>().isEmpty());
}
