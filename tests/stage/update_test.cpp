// Update brackets, dirty rectangles and the composition order of the stage.
#include <gtest/gtest.h>

#include <QApplication>

#include "mw/mwexcept.h"
#include "stage_util.h"

using namespace mw;
using namespace stagetest;

// Both moves and the nested colour change stay inside one outer bracket, so the stage must compose
// nothing until the outermost EndUpdate closes it.
TEST(StageUpdate, MoveInsideBracketComposesUnionOnce) {
  auto stage = Stage();
  auto* s = Box(*stage, 10, 10, 20, 20, clRed);
  const uint64_t before = stage->CompositionCount();
  stage->BeginUpdate();
  s->SetLeft(300);
  s->SetTop(12);
  stage->BeginUpdate();  // nested bracket: still nothing drawn
  s->SetColor(clYellow);
  stage->EndUpdate();
  EXPECT_EQ(stage->CompositionCount(), before);
  stage->EndUpdate();
  EXPECT_EQ(stage->CompositionCount(), before + 1);
  // The old box spans (10,10)-(29,29) and the new one spans (300,12)-(319,31), so the one
  // composition covers their union, with corners (10,10) and (319,31).
  EXPECT_EQ(stage->LastComposedRect(), QRect(QPoint(10, 10), QPoint(319, 31)));
  EXPECT_EQ(BufferPixel(*stage, 15, 15), clBlack);
  EXPECT_EQ(BufferPixel(*stage, 305, 15), clYellow);
}

TEST(StageUpdate, LoneChangesComposeEachAndUnchangedOnesNothing) {
  auto stage = Stage();
  auto* s = Box(*stage, 10, 10, 20, 20, clRed);
  const uint64_t before = stage->CompositionCount();
  // Setters given the value a sprite already has must not count as changes, so these two leave the
  // composition count where it was.
  s->SetLeft(10);      // unchanged
  s->SetVisible(true); // unchanged
  EXPECT_EQ(stage->CompositionCount(), before);
  s->SetLeft(11);
  EXPECT_EQ(stage->CompositionCount(), before + 1);
  // A one-pixel move right joins x 10..29 with x 11..30, which gives a rectangle 21 wide and still
  // 20 high.
  EXPECT_EQ(stage->LastComposedRect(), QRect(10, 10, 21, 20));
  // SetPosition changes both left and top yet adds one composition, not the two that separate
  // setters would add.
  s->SetPosition(40, 40);  // grouped: one composition
  EXPECT_EQ(stage->CompositionCount(), before + 2);
}

TEST(StageUpdate, UnbalancedEndUpdateRaises) {
  auto stage = Stage();
  stage->BeginUpdate();
  stage->EndUpdate();
  try {
    stage->EndUpdate();
    FAIL() << "no exception";
  } catch (const EMwException& e) {
    EXPECT_STREQ(e.what(), "TBackground: Too many calls to EndUpdate");
  }
  // The refused EndUpdate leaves the bracket depth at zero rather than letting it go negative.
  EXPECT_EQ(stage->UpdateCount(), 0);
}

TEST(StageUpdate, ColourShowsOutsideThePicture) {
  auto stage = Stage(800, 600, clRed);
  stage->SetBitmap(Solid(640, 480, clYellow));
  EXPECT_EQ(stage->size(), QSize(800, 600));  // not auto-sized
  stage->InvalidateAll();
  stage->UpdateArea(stage->rect());
  // The 640 x 480 picture covers x 0..639 and y 0..479, so the pixels at 640 or 480 and beyond
  // show the stage colour.
  EXPECT_EQ(BufferPixel(*stage, 639, 479), clYellow);
  EXPECT_EQ(BufferPixel(*stage, 640, 10), clRed);
  EXPECT_EQ(BufferPixel(*stage, 10, 480), clRed);
  EXPECT_EQ(BufferPixel(*stage, 799, 599), clRed);
}

TEST(StageUpdate, AutoSizeTakesThePictureSize) {
  TBackground stage;
  // A stage made without the Stage helper keeps auto-size on, and its starting size is 200 x 100.
  EXPECT_EQ(stage.size(), QSize(200, 100));
  stage.SetBitmap(Solid(320, 240, clWhite));
  EXPECT_EQ(stage.size(), QSize(320, 240));
  // The off-screen buffer takes the new size along with the widget.
  EXPECT_EQ(stage.Buffer().size(), QSize(320, 240));
}

// Lower sprite indices paint first. Point (30,30) lies in both boxes, while (60,60) lies only in
// b, which spans 25..74.
TEST(StageUpdate, SpritesPaintBottomFirstAndHiddenOnesNot) {
  auto stage = Stage(100, 100);
  auto* a = Box(*stage, 0, 0, 50, 50, clRed);
  auto* b = Box(*stage, 25, 25, 50, 50, clYellow);
  EXPECT_EQ(BufferPixel(*stage, 30, 30), clYellow);
  // With two sprites, front is index 1, so a now paints over b where they overlap.
  a->BringToFront();
  EXPECT_EQ(a->ZOrder(), 1);
  EXPECT_EQ(BufferPixel(*stage, 30, 30), clRed);
  a->SendToBack();
  EXPECT_EQ(BufferPixel(*stage, 30, 30), clYellow);
  b->SetVisible(false);
  EXPECT_EQ(BufferPixel(*stage, 30, 30), clRed);
  EXPECT_EQ(BufferPixel(*stage, 60, 60), clBlack);
  b->SetVisible(true);
  // Index 0 puts b at the bottom again, so a covers the shared point while b still shows at
  // (60,60).
  b->SetZOrder(0);
  EXPECT_EQ(BufferPixel(*stage, 30, 30), clRed);
  EXPECT_EQ(BufferPixel(*stage, 60, 60), clYellow);
}

TEST(StageUpdate, ZOrderNeedsAStageAndAValidIndex) {
  TFrameSprite loose;
  for (auto op : std::vector<std::function<void()>>{[&] { (void)loose.ZOrder(); }, [&] { loose.SetZOrder(0); },
                                                    [&] { loose.BringToFront(); }, [&] { loose.SendToBack(); }}) {
    try {
      op();
      FAIL() << "no exception";
    } catch (const EMwException& e) {
      EXPECT_STREQ(e.what(), "TSprite: Background not assigned");
    }
  }
  auto stage = Stage(100, 100);
  auto* a = Box(*stage, 0, 0, 10, 10, clRed);
  Box(*stage, 0, 0, 10, 10, clRed);
  // With two sprites on the stage the only valid indices are 0 and 1.
  EXPECT_THROW(a->SetZOrder(2), EMwException);
  EXPECT_THROW(a->SetZOrder(-1), EMwException);
  // A bad index leaves the sprite where it was.
  EXPECT_EQ(a->ZOrder(), 0);
  EXPECT_EQ(stage->SpriteCount(), 2);
}

TEST(StageUpdate, MovingBetweenStagesAndDestroying) {
  auto one = Stage(100, 100);
  auto two = Stage(100, 100);
  auto* s = Box(*one, 10, 10, 10, 10, clRed);
  Box(*two, 0, 0, 5, 5, clWhite);
  s->SetBackground(two.get());
  EXPECT_EQ(one->SpriteCount(), 0);
  EXPECT_EQ(two->SpriteCount(), 2);
  // A sprite that changes stages takes the top index on its new stage.
  EXPECT_EQ(two->Sprites(1), s);  // joins on top
  EXPECT_EQ(BufferPixel(*one, 15, 15), clBlack);
  EXPECT_EQ(BufferPixel(*two, 15, 15), clRed);
  // Deleting a sprite takes it off its stage and recomposes the place it covered.
  delete s;
  EXPECT_EQ(two->SpriteCount(), 1);
  EXPECT_EQ(BufferPixel(*two, 15, 15), clBlack);
  // The stage frees the sprites still on it (checked by the leak sanitizer).
}

TEST(StageUpdate, ShownStageCopiesOncePerOutermostBracket) {
  auto stage = Stage(200, 100);
  stage->show();
  QApplication::processEvents();
  auto* s = Box(*stage, 10, 10, 20, 20, clRed);
  QApplication::processEvents();
  const uint64_t compositions = stage->CompositionCount();
  const uint64_t copies = stage->ScreenCopyCount();
  stage->BeginUpdate();
  // Ten moves inside one bracket must give one composition and one copy to the screen once events
  // have run.
  for (int i = 0; i < 10; ++i) s->SetLeft(10 + 10 * i);
  stage->EndUpdate();
  QApplication::processEvents();
  EXPECT_EQ(stage->CompositionCount(), compositions + 1);
  EXPECT_EQ(stage->ScreenCopyCount(), copies + 1);
  // What is on screen is the buffer.
  const QImage shown = stage->grab().toImage().convertToFormat(QImage::Format_RGB32);
  EXPECT_EQ(PixelToColor(shown.pixel(105, 15)), clRed);
  EXPECT_EQ(PixelToColor(shown.pixel(15, 15)), clBlack);
}

TEST(StageUpdate, PaintWhileSuspendedKeepsTheOldPicture) {
  auto stage = Stage(100, 100);
  stage->show();
  QApplication::processEvents();
  auto* s = Box(*stage, 10, 10, 20, 20, clRed);
  stage->BeginUpdate();
  s->SetColor(clYellow);
  // An expose while the bracket is open shows the buffer as it stood; the colour change is not yet
  // composed.
  stage->repaint();  // an expose while repaints are suspended
  EXPECT_EQ(BufferPixel(*stage, 15, 15), clRed);
  stage->EndUpdate();
  // Closing the bracket composes the pending change into the buffer.
  EXPECT_EQ(BufferPixel(*stage, 15, 15), clYellow);
}

namespace {

// A sprite that changes another sprite while it is being painted.
class TMeddler : public TFrameSprite {
public:
  TSprite* victim = nullptr;
  // Paint runs during a composition pass, so any change made here lands while the stage is
  // painting.
  void Paint(TCanvas& canvas, const QRect& clip) override {
    TFrameSprite::Paint(canvas, clip);
    // The Left() == 0 guard makes the change happen only once, so the composition that follows
    // does not set off another.
    if (victim && victim->Left() == 0) victim->SetLeft(50);
  }
};

}  // namespace

TEST(StageUpdate, ChangesDuringPaintingAreComposedAfterwards) {
  auto stage = Stage(100, 20);
  auto* other = Box(*stage, 0, 0, 10, 10, clYellow);
  auto* m = new TMeddler;
  m->SetRect(80, 0, 10, 10);
  m->SetColor(clRed);
  m->SetFilled(true);
  m->victim = other;
  m->SetBackground(stage.get());
  // The move made inside the pass is still composed afterwards: the box's old place shows the
  // black stage and its new one is yellow.
  EXPECT_EQ(other->Left(), 50);
  EXPECT_EQ(BufferPixel(*stage, 5, 5), clBlack);
  EXPECT_EQ(BufferPixel(*stage, 55, 5), clYellow);
  EXPECT_EQ(BufferPixel(*stage, 85, 5), clRed);
}
