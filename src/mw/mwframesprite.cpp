/*
 * A concrete sprite that shows one frame of a picture strip, converted to 32-bit pixels, or a
 * plain box when there is no picture, with a text block drawn on top. Its size comes from the
 * strip when one is set, otherwise from the stored box size. Setters wrap their change in
 * BeginUpdate and EndUpdate; where the change can alter the size, they invalidate before and after
 * so that both the old and the new area repaint. The text block's change notice is routed into the
 * same invalidation.
 */
#include "mw/mwframesprite.h"

#include "mw/mwexcept.h"

namespace mw {

TCustomFrameSprite::TCustomFrameSprite() {
  text_.OnChange = [this](TCustomDrawText*) {
    BeginUpdate();
    InvalidateBounds();
    EndUpdate();
  };
}

TCustomFrameSprite::~TCustomFrameSprite() {
  // The callback is detached first so that no text notice reaches the sprite while it is being
  // torn down.
  text_.OnChange = nullptr;
  LeaveStage();
}

void TCustomFrameSprite::SetBitmap(const QImage& strip) {
  bitmap_ = ToRgb32(strip);
  BitmapChanged();
}

void TCustomFrameSprite::BitmapChanged() {
  if (TBackground* stage = Background()) {
    stage->BeginUpdate();
    stage->InvalidateAll();
    stage->EndUpdate();
  }
}

// Masking changes the row count and thus the height, hence the invalidation on both sides.
void TCustomFrameSprite::SetMasked(bool value) {
  BeginUpdate();
  InvalidateBounds();
  masked_ = value;
  InvalidateBounds();
  EndUpdate();
}

void TCustomFrameSprite::SetFrameCount(int count) {
  if (count < 1) throw EMwException("TCustomFrameSprite: FrameCount must be >= 1");
  BeginUpdate();
  InvalidateBounds();
  frameCount_ = count;
  // Keeps the current frame valid: with frame 5 and a new count of 3, the frame becomes 2.
  if (frame_ > count - 1) frame_ = count - 1;
  InvalidateBounds();
  EndUpdate();
}

void TCustomFrameSprite::CheckFrame(int index) const {
  if (index < 0 || index >= frameCount_) throw EMwException("TCustomFrameSprite: Frame out of range");
}

void TCustomFrameSprite::SetFrame(int index) {
  CheckFrame(index);
  if (index == frame_) return;
  BeginUpdate();
  // Changing the frame leaves the size unchanged, so one invalidation after the change covers it.
  frame_ = index;
  InvalidateBounds();
  EndUpdate();
}

void TCustomFrameSprite::SetColor(TColor color) {
  BeginUpdate();
  color_ = color & 0xFFFFFFu;
  InvalidateBounds();
  EndUpdate();
}

void TCustomFrameSprite::SetFilled(bool value) {
  BeginUpdate();
  filled_ = value;
  InvalidateBounds();
  EndUpdate();
}

void TCustomFrameSprite::SetWidth(int value) {
  BeginUpdate();
  InvalidateBounds();
  // Stored always but used only while there is no picture.
  width_ = value;
  InvalidateBounds();
  EndUpdate();
}

void TCustomFrameSprite::SetHeight(int value) {
  BeginUpdate();
  InvalidateBounds();
  height_ = value;
  InvalidateBounds();
  EndUpdate();
}

int TCustomFrameSprite::GetWidth() const {
  if (bitmap_.isNull()) return width_;
  // Each frame takes an equal share of the strip: a 300-wide strip with 3 frames gives 100.
  return bitmap_.width() / frameCount_;
}

int TCustomFrameSprite::GetHeight() const {
  if (bitmap_.isNull()) return height_;
  return bitmap_.height() / Rows();
}

QRect TCustomFrameSprite::FrameRect(int index) const {
  CheckFrame(index);
  const int w = bitmap_.width() / frameCount_, h = bitmap_.height() / Rows();
  return QRect(index * w, 0, w, h);
}

QRect TCustomFrameSprite::MaskRect(int index) const {
  CheckFrame(index);
  if (!masked_) throw EMwException("TCustomFrameSprite: Sprite is not masked");
  // The mask row starts at half the strip height: in a 200-high strip the masks sit at y 100.
  const int w = bitmap_.width() / frameCount_, h = bitmap_.height() / 2;
  return QRect(index * w, h, w, h);
}

int32_t TCustomFrameSprite::PixelAt(int x, int y) const {
  if (bitmap_.isNull() || !bitmap_.rect().contains(x, y)) return -1;
  // A Windows colour is never negative, so -1 stays distinct.
  return static_cast<int32_t>(PixelToColor(reinterpret_cast<const uint32_t*>(bitmap_.constScanLine(y))[x]));
}

int TCustomFrameSprite::FitWidthToText(int margin) {
  BeginUpdate();
  InvalidateBounds();
  width_ = text_.TextWidth() + 2 * margin;
  InvalidateBounds();
  EndUpdate();
  return width_;
}

void TCustomFrameSprite::Paint(TCanvas& canvas, const QRect& clip) {
  const QRect bounds = BoundsRect();
  const QRect dest = IntersectRect(bounds, clip);
  if (dest.isEmpty()) return;
  // The part of the sprite cut off by the clip. With bounds at (10,10) and a clip starting at
  // (15,10), the source begins 5 pixels into the frame.
  const QPoint src = dest.topLeft() - bounds.topLeft();
  if (bitmap_.isNull()) {
    if (filled_) canvas.FillRect(dest, color_);
  } else if (masked_) {
    // Clear the opaque part of the frame to black, then lay the frame into it.
    canvas.CopyRect(dest, bitmap_, MaskRect(frame_).topLeft() + src, TRasterOp::And);
    // And with the mask blacks out only the opaque part, because white keeps every background bit.
    // Or then adds the frame, which is black, and so changes nothing, where it is transparent.
    canvas.CopyRect(dest, bitmap_, FrameRect(frame_).topLeft() + src, TRasterOp::Or);
  } else {
    canvas.CopyRect(dest, bitmap_, FrameRect(frame_).topLeft() + src, TRasterOp::Copy);
  }
  // The text covers the whole bounds, even for an unfilled box.
  text_.Draw(canvas, bounds);
}

bool TCustomFrameSprite::HitTest(int x, int y) {
  // Without a picture, every point answers true, with no range check.
  if (bitmap_.isNull()) return true;
  if (x < 0 || x >= Width() || y < 0 || y >= Height()) return false;
  // A mask pixel whose colour bits are all zero marks an opaque point, and that is a hit.
  if (!masked_ || !MaskMouse()) return true;
  const QPoint p = MaskRect(frame_).topLeft() + QPoint(x, y);
  return (reinterpret_cast<const uint32_t*>(bitmap_.constScanLine(p.y()))[p.x()] & 0xFFFFFFu) == 0;
}

}  // namespace mw
