// Frame sprites: strip geometry, masked painting by AND then OR on the pixels,
// hit testing against the mask, PixelAt and the error texts.
#include <gtest/gtest.h>

#include "mw/mwexcept.h"
#include "mw/mwfonts.h"
#include "stage_util.h"

using namespace mw;
using namespace stagetest;

namespace {

void ExpectError(const std::function<void()>& op, const char* text) {
  try {
    op();
    ADD_FAILURE() << "no exception, expected " << text;
  } catch (const EMwException& e) {
    EXPECT_STREQ(e.what(), text);
  }
}

void Put(QImage& img, int x, int y, TColor c) { img.setPixel(x, y, ColorToPixel(c)); }

}  // namespace

TEST(FrameSprite, StripGeometryAndFrameErrors) {
  TFrameSprite s;
  s.SetBitmap(Solid(300, 100, clWhite));
  s.SetFrameCount(3);
  s.SetMasked(true);
  EXPECT_EQ(s.Width(), 100);
  EXPECT_EQ(s.Height(), 50);
  EXPECT_EQ(s.FrameRect(2), RectLTRB(200, 0, 300, 50));
  EXPECT_EQ(s.MaskRect(2), RectLTRB(200, 50, 300, 100));
  s.SetFrame(2);
  ExpectError([&] { s.SetFrame(3); }, "TCustomFrameSprite: Frame out of range");
  ExpectError([&] { s.SetFrame(-1); }, "TCustomFrameSprite: Frame out of range");
  ExpectError([&] { (void)s.FrameRect(3); }, "TCustomFrameSprite: Frame out of range");
  ExpectError([&] { s.SetFrameCount(0); }, "TCustomFrameSprite: FrameCount must be >= 1");
  EXPECT_EQ(s.FrameCount(), 3);
  EXPECT_EQ(s.Frame(), 2);
  s.SetFrameCount(2);
  EXPECT_EQ(s.Frame(), 1);
  EXPECT_EQ(s.Width(), 150);
  s.SetMasked(false);
  EXPECT_EQ(s.Height(), 100);
  ExpectError([&] { (void)s.MaskRect(0); }, "TCustomFrameSprite: Sprite is not masked");
  // Without a picture the stored size counts.
  TFrameSprite box;
  box.SetRect(1, 2, 30, 40);
  EXPECT_EQ(box.BoundsRect(), QRect(1, 2, 30, 40));
  EXPECT_EQ(box.Centre(), QPoint(16, 22));
  box.SetCentre(QPoint(100, 100));
  EXPECT_EQ(box.BoundsRect(), QRect(85, 80, 30, 40));
}

// A stage 6 x 2 with a known picture; a masked sprite of two 3 x 2 frames
// (strip 6 x 4) at (1, 0) showing frame 1. Every composed pixel must be
// (picture AND mask) OR frame.
TEST(FrameSprite, MaskedFrameIsAndThenOrOnThePixels) {
  auto stage = Stage(6, 2);
  QImage picture(6, 2, QImage::Format_RGB32);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 6; ++x) Put(picture, x, y, 0x102030 + 0x010101 * (x + 6 * y));
  stage->SetBitmap(picture);

  QImage strip = Solid(6, 4, 0x777777);  // frame 0 and its mask: must never show
  const TColor frame1[2][3] = {{0x0000FF, 0x000000, 0x00F0F0}, {0x000000, 0x0F0F0F, 0xFFFFFF}};
  const TColor mask1[2][3] = {{0x000000, 0xFFFFFF, 0x0F0F0F}, {0xFFFFFF, 0x808080, 0x000000}};
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) {
      Put(strip, 3 + x, y, frame1[y][x]);
      Put(strip, 3 + x, 2 + y, mask1[y][x]);
    }
  auto* s = new TFrameSprite;
  s->SetBitmap(strip);
  s->SetFrameCount(2);
  s->SetMasked(true);
  s->SetFrame(1);
  s->SetLeft(1);
  s->SetBackground(stage.get());

  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 6; ++x) {
      const TColor under = PixelToColor(picture.pixel(x, y));
      TColor expected = under;
      if (x >= 1 && x <= 3) expected = (under & mask1[y][x - 1]) | frame1[y][x - 1];
      EXPECT_EQ(BufferPixel(*stage, x, y), expected) << x << "," << y;
    }

  // Hit test against the mask of the current frame: black only.
  const bool hits[2][3] = {{true, false, false}, {false, false, true}};
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) EXPECT_EQ(s->HitTest(x, y), hits[y][x]) << x << "," << y;
  EXPECT_FALSE(s->HitTest(3, 0));
  EXPECT_FALSE(s->HitTest(-1, 0));

  // Colours of the strip as Windows colours; -1 outside.
  EXPECT_EQ(s->PixelAt(3, 0), 0x0000FF);
  EXPECT_EQ(s->PixelAt(5, 0), 0x00F0F0);
  EXPECT_EQ(s->PixelAt(6, 0), -1);
  EXPECT_EQ(s->PixelAt(0, -1), -1);
  TFrameSprite empty;
  EXPECT_EQ(empty.PixelAt(0, 0), -1);
  EXPECT_TRUE(empty.HitTest(1000, 1000));  // a box without picture is hit everywhere
}

TEST(FrameSprite, PartlyOffStageAndUnmaskedCopy) {
  auto stage = Stage(10, 10, clBlack);
  QImage strip(4, 4, QImage::Format_RGB32);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) Put(strip, x, y, 0x010000 * (x + 1) + (y + 1));
  auto* s = new TFrameSprite;
  s->SetBitmap(strip);
  s->SetPosition(-2, 8);
  s->SetBackground(stage.get());
  EXPECT_EQ(BufferPixel(*stage, 0, 8), 0x030001u);
  EXPECT_EQ(BufferPixel(*stage, 1, 9), 0x040002u);
  EXPECT_EQ(BufferPixel(*stage, 2, 8), clBlack);
}

TEST(FrameSprite, BoxWithoutFillShowsOnlyItsText) {
  InstallFontSubstitutes();
  auto stage = Stage(100, 40, clBlack);
  auto* s = new TFrameSprite;
  s->SetRect(0, 0, 100, 40);
  s->SetColor(clRed);
  s->Text().SetText("Hello");
  s->SetBackground(stage.get());
  int red = 0, white = 0;
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 100; ++x) {
      red += BufferPixel(*stage, x, y) == clRed;
      white += BufferPixel(*stage, x, y) == clWhite;
    }
  EXPECT_EQ(red, 0);
  EXPECT_GT(white, 10);  // white text by default
  s->SetFilled(true);
  EXPECT_EQ(BufferPixel(*stage, 99, 39), clRed);
}

TEST(FrameSprite, FitWidthToTextAndTextChangesRepaintTheBounds) {
  InstallFontSubstitutes();
  auto stage = Stage(300, 40, clBlack);
  auto* s = new TFrameSprite;
  s->SetRect(10, 5, 20, 20);
  s->SetBackground(stage.get());
  s->Text().SetText("Wide text<BR>x");
  const uint64_t before = stage->CompositionCount();
  const int w = s->FitWidthToText(4);
  EXPECT_EQ(stage->CompositionCount(), before + 1);
  EXPECT_EQ(w, s->Text().TextWidth() + 8);
  EXPECT_EQ(s->Width(), w);
  EXPECT_GT(w, 40);
  s->Text().Font().SetColor(clYellow);  // a font change is a change of the text
  EXPECT_EQ(stage->CompositionCount(), before + 2);
  EXPECT_EQ(stage->LastComposedRect(), QRect(10, 5, w, 20));
}
