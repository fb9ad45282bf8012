/*
 * Shows one frame of a horizontal picture strip and reports mouse actions to the script. The
 * strip's width divided by frameCount_ gives the width of a cell, and frame_ picks the cell that
 * is drawn. Whenever the picture or the frame count changes, the control takes the size of one
 * cell. Left, right and middle presses and releases go to OnMouseDown and OnMouseUp. A left press
 * that is released inside the control also fires OnClick, after OnMouseUp.
 */
#include "kten/objects/ktbutton.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPointer>

#include "mw/mwexcept.h"

namespace {

// Other buttons, such as back and forward, answer false, and their events are ignored.
bool ScriptButton(Qt::MouseButton b, mw::TMouseButton& out) {
  switch (b) {
    case Qt::LeftButton: out = mw::mbLeft; return true;
    case Qt::RightButton: out = mw::mbRight; return true;
    case Qt::MiddleButton: out = mw::mbMiddle; return true;
    default: return false;
  }
}

}  // namespace

TKtButton::TKtButton(QWidget* parent) : QWidget(parent) {
  // The control paints its frame itself: no background erase. Where the
  // control is larger than its frame, the stage under it shows.
  setAttribute(Qt::WA_NoSystemBackground);
  setAutoFillBackground(false);
  resize(32, 32);
}

void TKtButton::SetPicture(const QImage& strip) {
  // Every strip is converted to ARGB32 so painting has one format. A null strip clears the
  // picture, and the control keeps its current size.
  picture_ = strip.isNull() ? QImage() : strip.convertToFormat(QImage::Format_ARGB32);
  if (frame_ >= frameCount_) frame_ = frameCount_ - 1;
  TakeFrameSize();
  update();
}

void TKtButton::SetFrameCount(int count) {
  if (count < 1) throw EMwException("TKtButton: FrameCount must be >= 1");
  frameCount_ = count;
  // Shrinking pulls the frame onto the last cell: frame 4 with count 3 becomes frame 2.
  if (frame_ > count - 1) frame_ = count - 1;
  TakeFrameSize();
  update();
}

void TKtButton::SetFrame(int index) {
  if (index < 0 || index >= frameCount_) throw EMwException("TKtButton: Frame out of range");
  if (index == frame_) return;
  frame_ = index;
  update();
}

void TKtButton::SetTransparent(bool value) {
  if (value == transparent_) return;
  transparent_ = value;
  update();
}

QRect TKtButton::FrameRect() const {
  if (picture_.isNull()) return QRect();
  // Integer division: a 100 px strip with 3 frames has 33 px cells, frame 2 starts at x 66, and
  // the last pixel column is never shown.
  const int w = picture_.width() / frameCount_;
  return QRect(frame_ * w, 0, w, picture_.height());
}

void TKtButton::TakeFrameSize() {
  if (picture_.isNull()) return;
  const QRect cell = FrameRect();
  resize(cell.width(), cell.height());
}

void TKtButton::paintEvent(QPaintEvent*) {
  if (picture_.isNull()) return;
  QPainter painter(this);
  // In opaque mode, Source replaces the pixels under the control instead of blending with them.
  painter.setCompositionMode(transparent_ ? QPainter::CompositionMode_SourceOver : QPainter::CompositionMode_Source);
  const QRect cell = FrameRect();
  if (transparent_) {
    painter.drawImage(QPoint(0, 0), picture_, cell);
  } else {
    // Opaque: the frame's colours without their alpha.
    painter.drawImage(QPoint(0, 0), picture_.copy(cell).convertToFormat(QImage::Format_RGB32));
  }
}

void TKtButton::mousePressEvent(QMouseEvent* event) {
  mw::TMouseButton button;
  if (!ScriptButton(event->button(), button)) return;
  // A left press arms the click, so the release that follows can fire OnClick.
  if (button == mw::mbLeft) pressed_ = true;
  const QPoint p = event->position().toPoint();
  if (OnMouseDown)
    OnMouseDown(button, mw::TBackground::ShiftFromQt(event->modifiers(), event->buttons(), false), p.x(), p.y());
}

void TKtButton::mouseDoubleClickEvent(QMouseEvent* event) {
  mw::TMouseButton button;
  if (!ScriptButton(event->button(), button)) return;
  if (button == mw::mbLeft) pressed_ = true;
  const QPoint p = event->position().toPoint();
  // true marks the shift state as that of a double click.
  if (OnMouseDown)
    OnMouseDown(button, mw::TBackground::ShiftFromQt(event->modifiers(), event->buttons(), true), p.x(), p.y());
}

void TKtButton::mouseReleaseEvent(QMouseEvent* event) {
  mw::TMouseButton button;
  if (!ScriptButton(event->button(), button)) return;
  const QPoint p = event->position().toPoint();
  // Decided before any handler runs, from the state at the moment of release.
  const bool click = button == mw::mbLeft && pressed_ && rect().contains(p);
  if (button == mw::mbLeft) pressed_ = false;
  // A handler may free the button: nothing is touched after it has gone.
  QPointer<TKtButton> alive(this);
  if (OnMouseUp)
    OnMouseUp(button, mw::TBackground::ShiftFromQt(event->modifiers(), event->buttons(), false), p.x(), p.y());
  // OnClick runs only if the control survived OnMouseUp.
  if (click && alive && OnClick) OnClick();
}
