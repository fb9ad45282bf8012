#pragma once
// A picture button: a window control that shows one frame of a picture strip
// (a row of equal frames) and reports presses, releases and clicks. It is
// 32 x 32 until it gets a picture, then the size of one frame.
#include <QImage>
#include <QWidget>
#include <functional>

#include "mw/mwsprite.h"

class TKtButton : public QWidget {
public:
  explicit TKtButton(QWidget* parent = nullptr);

  const QImage& Picture() const { return picture_; }
  // Takes the picture strip; the control takes the frame size and repaints.
  void SetPicture(const QImage& strip);
  int FrameCount() const { return frameCount_; }
  // Raises "TKtButton: FrameCount must be >= 1" below 1.
  void SetFrameCount(int count);
  int Frame() const { return frame_; }
  // Raises "TKtButton: Frame out of range" outside 0 to FrameCount-1.
  void SetFrame(int index);
  // A transparent button lets what lies under it show through the frame's
  // transparent pixels; an opaque one paints the frame's colours alone.
  bool Transparent() const { return transparent_; }
  void SetTransparent(bool value);
  // The current frame's cell in the strip.
  QRect FrameRect() const;

  // x, y relative to the control; the button and shift state as scripts see them.
  std::function<void(mw::TMouseButton button, mw::TShiftState shift, int x, int y)> OnMouseDown, OnMouseUp;
  // A left press released inside the control.
  std::function<void()> OnClick;

protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

private:
  void TakeFrameSize();

  QImage picture_;
  int frameCount_ = 1;
  int frame_ = 0;
  bool transparent_ = false;
  bool pressed_ = false;
};
