#pragma once
// The concrete sprite: one frame of a picture strip (a row of equal frames,
// optionally with a transparency mask row below it) or, without a picture, a
// plain coloured box; always with a block of text on top.
#include <QImage>
#include <cstdint>

#include "mw/mwdrawtext.h"
#include "mw/mwsprite.h"

namespace mw {

class TCustomFrameSprite : public TSprite {
public:
  TCustomFrameSprite();
  ~TCustomFrameSprite() override;

  // The picture strip. Setting it repaints the whole stage.
  const QImage& Bitmap() const { return bitmap_; }
  void SetBitmap(const QImage& strip);
  void ClearBitmap() { SetBitmap(QImage()); }

  // The strip's lower half is a mask for its upper half: black where the frame
  // is opaque, white where it is transparent (the frame is black there).
  bool Masked() const { return masked_; }
  void SetMasked(bool value);
  int FrameCount() const { return frameCount_; }
  // Raises "TCustomFrameSprite: FrameCount must be >= 1" below 1.
  void SetFrameCount(int count);
  int Frame() const { return frame_; }
  // Raises "TCustomFrameSprite: Frame out of range" outside 0 to FrameCount-1.
  void SetFrame(int index);

  // The box fill, used only without a picture.
  TColor Color() const { return color_; }
  void SetColor(TColor color);
  bool Filled() const { return filled_; }
  void SetFilled(bool value);

  TDrawText& Text() { return text_; }
  const TDrawText& Text() const { return text_; }

  // A frame's cell and its mask's cell in the strip.
  QRect FrameRect(int index) const;
  // Also raises "TCustomFrameSprite: Sprite is not masked".
  QRect MaskRect(int index) const;
  // The Windows colour of the strip pixel at (x, y), or -1 without a picture or
  // outside the strip.
  int32_t PixelAt(int x, int y) const;
  // Width becomes the text's width plus twice the margin; answers it.
  int FitWidthToText(int margin);

  void Paint(TCanvas& canvas, const QRect& clip) override;
  bool HitTest(int x, int y) override;
  // Store the box size used without a picture.
  void SetWidth(int value) override;
  void SetHeight(int value) override;

protected:
  int GetWidth() const override;
  int GetHeight() const override;
  // Called after the picture changed; repaints the whole stage.
  virtual void BitmapChanged();

private:
  void CheckFrame(int index) const;
  int Rows() const { return masked_ ? 2 : 1; }

  QImage bitmap_;
  bool masked_ = false;
  int frameCount_ = 1;
  int frame_ = 0;
  TColor color_ = clWhite;
  bool filled_ = false;
  int width_ = 0, height_ = 0;
  TDrawText text_;
};

class TFrameSprite : public TCustomFrameSprite {};

}  // namespace mw
