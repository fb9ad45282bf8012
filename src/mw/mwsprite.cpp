/*
 * Implements the sprite list, the sprite's property and mouse logic, and the stage that composes a
 * picture and sprites into an off-screen buffer and copies it to the screen. Sprite setters wrap
 * their change in the stage's update bracket and mark their old and new bounds dirty, and the
 * outermost EndUpdate composes the union once through UpdateArea and ComposeInto. paintEvent
 * copies from the buffer and composes only areas not already composed. Qt mouse events become
 * StageMouse calls, which route to a captured or hover sprite and use the sprite's life token to
 * notice handlers that destroy it. Debug style, the show-centres option and copy-only paints are
 * process-wide settings shared by every stage.
 */
#include "mw/mwsprite.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QStyleHints>
#include <QTime>
#include <algorithm>
#include <cstdlib>

#include "mw/mwexcept.h"
#include "mw/mwfonts.h"
#include "mw/mwstr.h"

namespace mw {

namespace {

// Raised by Items, Insert and SetZOrder, so every bad index reports the same message with the
// index.
[[noreturn]] void ListIndexError(int i) {
  throw EMwException("List index out of bounds (" + std::to_string(i) + ")");
}

void CheckBackground(const TBackground* stage) {
  if (!stage) throw EMwException("TSprite: Background not assigned");
}

// Reached only through DebugSettings(). An empty styleSource means debug style 0, and
// copyOnlyPaints counts the TCopyOnlyPaint objects now alive.
struct TDebugSettings {
  std::function<int()> styleSource;
  bool showCentres = true;
  bool longMessages = false;
  int copyOnlyPaints = 0;
};

// A function-local static is created on first use, so the static stage methods work before any
// stage exists.
TDebugSettings& DebugSettings() {
  static TDebugSettings settings;
  return settings;
}

// Keeps a flag set for the duration of a scope.
class TFlagScope {
public:
  // The destructor restores the earlier value, so nested scopes and an exception thrown out of the
  // scope both leave the flag as it was.
  explicit TFlagScope(bool& flag) : flag_(flag), old_(flag) { flag_ = true; }
  ~TFlagScope() { flag_ = old_; }

private:
  bool& flag_;
  bool old_;
};

// The clock starts at the first call. Only differences between calls are used, in IsDoubleClick.
qint64 MonotonicMs() {
  static QElapsedTimer clock;
  if (!clock.isValid()) clock.start();
  return clock.elapsed();
}

}  // namespace

// ---------------------------------------------------------------- TSpriteList

TSprite* TSpriteList::Items(int i) const {
  if (i < 0 || i >= Count()) ListIndexError(i);
  return items_[static_cast<size_t>(i)];
}

int TSpriteList::IndexOf(const TSprite* sprite) const {
  // Compares pointers and takes the first match; -1 when the sprite is not listed.
  auto it = std::find(items_.begin(), items_.end(), sprite);
  return it == items_.end() ? -1 : static_cast<int>(it - items_.begin());
}

void TSpriteList::Insert(int i, TSprite* sprite) {
  // i == Count is allowed and appends.
  if (i < 0 || i > Count()) ListIndexError(i);
  items_.insert(items_.begin() + i, sprite);
}

int TSpriteList::Remove(const TSprite* sprite) {
  // Only the first occurrence is removed; an unlisted sprite leaves the list unchanged and answers
  // -1.
  int i = IndexOf(sprite);
  if (i >= 0) items_.erase(items_.begin() + i);
  return i;
}

// ---------------------------------------------------------------- TSprite

TSprite::TSprite() = default;

// The token is reset first, so handlers up the call stack that hold weak copies see the sprite as
// gone. LeaveStage then clears the stage's captured and hover pointers through DetachSprite.
TSprite::~TSprite() {
  life_.reset();
  LeaveStage();
}

// The qualified call bypasses any SetBackground override.
void TSprite::LeaveStage() { TSprite::SetBackground(nullptr); }

void TSprite::BeginUpdate() {
  if (background_) background_->BeginUpdate();
}

void TSprite::EndUpdate() {
  if (background_) background_->EndUpdate();
}

void TSprite::Invalidate(const QRect& rect) {
  if (background_) background_->InvalidateArea(rect);
}

void TSprite::SetBackground(TBackground* stage) {
  // background_ is cleared before detaching, so the sprite no longer routes brackets to the old
  // stage while that stage recomposes without it.
  if (stage == background_) return;
  if (TBackground* old = background_) {
    background_ = nullptr;
    old->DetachSprite(this);
  }
  // Added last, so the sprite is on top of its new stage, and its bounds are composed at the
  // bracket's end.
  if (stage) {
    background_ = stage;
    stage->sprites_.Add(this);
    BeginUpdate();
    InvalidateBounds();
    EndUpdate();
  }
}

// Old and new bounds are both marked in one bracket, so the uncovered area and the new area are
// composed together. Example: a 10-wide sprite moved from left 0 to 5 dirties x 0 to 15.
void TSprite::SetLeft(int value) {
  if (value == left_) return;
  BeginUpdate();
  InvalidateBounds();
  left_ = value;
  InvalidateBounds();
  EndUpdate();
}

void TSprite::SetTop(int value) {
  if (value == top_) return;
  BeginUpdate();
  InvalidateBounds();
  top_ = value;
  InvalidateBounds();
  EndUpdate();
}

// The size comes from GetWidth and GetHeight, so these base setters ignore the value; they are
// virtual so descendants can handle it.
void TSprite::SetWidth(int) {}
void TSprite::SetHeight(int) {}

// The outer bracket makes a move on both axes compose once. Without a stage the brackets do
// nothing and the setters only store.
void TSprite::SetPosition(int x, int y) {
  BeginUpdate();
  SetLeft(x);
  SetTop(y);
  EndUpdate();
}

void TSprite::SetRect(int left, int top, int width, int height) {
  BeginUpdate();
  SetLeft(left);
  SetTop(top);
  SetWidth(width);
  SetHeight(height);
  EndUpdate();
}

QRect TSprite::BoundsRect() const { return QRect(left_, top_, Width(), Height()); }

// Integer division truncates: left 10, width 5 gives right 15 and centre x (10+15)/2 = 12.
QPoint TSprite::Centre() const {
  const int right = left_ + Width(), bottom = top_ + Height();
  return QPoint((left_ + right) / 2, (top_ + bottom) / 2);
}

// Shifts by the distance from the current centre. Example: centre x 12 at left 10, point x 20
// gives left 18, and the new centre is (18+23)/2 = 20.
void TSprite::SetCentre(QPoint point) {
  const QPoint c = Centre();
  SetPosition(left_ + point.x() - c.x(), top_ + point.y() - c.y());
}

// Bounds do not change here, so one invalidation before the change covers both showing and hiding.
void TSprite::SetVisible(bool value) {
  if (value == visible_) return;
  BeginUpdate();
  InvalidateBounds();
  visible_ = value;
  EndUpdate();
}

// No early return, so setting the same value still recomposes the bounds.
void TSprite::SetEnabled(bool value) {
  BeginUpdate();
  enabled_ = value;
  InvalidateBounds();
  EndUpdate();
}

int TSprite::ZOrder() const {
  CheckBackground(background_);
  return background_->sprites_.IndexOf(this);
}

// After Remove the list is one shorter, so an index up to Count-1 stays valid for Insert. Example:
// with 3 sprites, SetZOrder(2) on the bottom one removes it and inserts it at 2, which puts it on
// top.
void TSprite::SetZOrder(int index) {
  CheckBackground(background_);
  TSpriteList& list = background_->sprites_;
  // The index is checked before the sprite leaves the list, so that a bad
  // index leaves the order as it was.
  if (index < 0 || index >= list.Count()) ListIndexError(index);
  BeginUpdate();
  list.Remove(this);
  list.Insert(index, this);
  InvalidateBounds();
  EndUpdate();
}

void TSprite::BringToFront() {
  CheckBackground(background_);
  TSpriteList& list = background_->sprites_;
  // Already on top: no recomposition.
  if (list.IndexOf(this) == list.Count() - 1) return;
  BeginUpdate();
  list.Remove(this);
  list.Add(this);
  InvalidateBounds();
  EndUpdate();
}

void TSprite::SendToBack() {
  CheckBackground(background_);
  TSpriteList& list = background_->sprites_;
  if (list.IndexOf(this) == 0) return;
  BeginUpdate();
  list.Remove(this);
  list.Insert(0, this);
  InvalidateBounds();
  EndUpdate();
}

void TSprite::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  // Copied before the handler runs; if the handler destroys the sprite, the method returns without
  // touching members.
  const std::weak_ptr<int> life = life_;
  if (OnMouseDown) OnMouseDown(this, button, shift, x, y);
  if (life.expired() || button != mbLeft) return;
  // A movable sprite starts a drag, with the grab point relative to its top-left, and comes to the
  // front. Otherwise the press only sets pressed_.
  if (canMove_) {
    moving_ = true;
    grab_ = QPoint(x, y);
    lastPos_ = QPoint(left_, top_);
    if (background_) BringToFront();
    DoBeginMove();
  } else {
    pressed_ = true;
  }
}

void TSprite::DoBeginMove() {
  // Recorded before OnBeginMove, so the handler can already read MoveStartCentre.
  moveStart_ = Centre();
  if (OnBeginMove) OnBeginMove(this);
}

void TSprite::DoEndMove() {
  if (OnEndMove) OnEndMove(this);
}

void TSprite::DoMouseClick() {
  if (OnMouseClick) OnMouseClick(this);
}

void TSprite::DoMove(QPoint oldPos, QPoint& newPos, bool& accept) {
  if (OnMove) OnMove(this, oldPos, newPos, accept);
}

void TSprite::MouseEnter() {
  mouseOver_ = true;
  if (OnMouseEnter) OnMouseEnter(this);
}

void TSprite::MouseLeave() {
  mouseOver_ = false;
  if (OnMouseLeave) OnMouseLeave(this);
}

void TSprite::MouseMove(TShiftState shift, int x, int y) {
  const std::weak_ptr<int> life = life_;
  if (OnMouseMove) OnMouseMove(this, shift, x, y);
  if (life.expired() || !moving_) return;
  // Keeps the grabbed point under the mouse: grabbed at (5,5) with left 100, a move to relative x
  // 8 gives pos.x 103.
  QPoint pos(left_ + x - grab_.x(), top_ + y - grab_.y());
  // Clamps the whole bounds into the limits. For a sprite wider than the limits the right-edge
  // clamp runs last and wins.
  if (!moveLimits_.isEmpty()) {
    const int w = Width(), h = Height();
    if (pos.x() < moveLimits_.x()) pos.setX(moveLimits_.x());
    if (pos.x() + w > RightOf(moveLimits_)) pos.setX(RightOf(moveLimits_) - w);
    if (pos.y() < moveLimits_.y()) pos.setY(moveLimits_.y());
    if (pos.y() + h > BottomOf(moveLimits_)) pos.setY(BottomOf(moveLimits_) - h);
  }
  // Starts as canMove_, so a handler that cleared CanMove during the drag stops further moves.
  // OnMove may also veto or change pos after clamping.
  bool accept = canMove_;
  DoMove(lastPos_, pos, accept);
  if (life.expired() || !accept) return;
  SetPosition(pos.x(), pos.y());
  // Updated only on accepted moves, so OnMove's oldPos is the last accepted position.
  lastPos_ = pos;
}

void TSprite::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
  if (button != mbLeft) return;
  // Ending a drag calls DoEndMove and never counts as a click.
  if (moving_) {
    moving_ = false;
    DoEndMove();
    return;
  }
  pressed_ = false;
  // An OnMouseUp handler replaces the click. Without one, a click needs the release inside
  // 0..Width-1 and 0..Height-1.
  if (OnMouseUp)
    OnMouseUp(this, button, shift, x, y);
  else if (x >= 0 && x < Width() && y >= 0 && y < Height())
    DoMouseClick();
}

// ---------------------------------------------------------------- TBackground

TBackground::TBackground(QWidget* parent) : QWidget(parent) {
  // Every text on the stage and in the widgets over it uses the Windows font
  // names; the stage exists from start-up on, so the twins are known early.
  InstallFontSubstitutes();
  // The stage paints every pixel itself from its buffer: no background erase.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAttribute(Qt::WA_NoSystemBackground);
  setAutoFillBackground(false);
  // Move events then arrive with no button held, which the hover tracking needs.
  setMouseTracking(true);
  resize(200, 100);
}

TBackground::~TBackground() {
  // Set first, so DetachSprite, UpdateArea and paintEvent skip composition during teardown. Each
  // sprite's destructor removes it from the list through LeaveStage, which is what shrinks Count
  // and ends the loop.
  destroying_ = true;
  captured_ = hover_ = nullptr;
  while (sprites_.Count() > 0) delete sprites_.Items(sprites_.Count() - 1);
}

void TBackground::DetachSprite(TSprite* sprite) {
  if (hover_ == sprite) hover_ = nullptr;
  // A sprite that leaves while captured must not receive the button release:
  // it may be gone by then.
  if (captured_ == sprite) captured_ = nullptr;
  sprites_.Remove(sprite);
  // The stage is being torn down, so nothing is recomposed.
  if (destroying_) return;
  BeginUpdate();
  InvalidateAll();
  EndUpdate();
}

// Turning it off keeps the current size; turning it on takes the picture's size at once.
void TBackground::SetAutoSize(bool value) {
  autoSize_ = value;
  if (value) {
    BeginUpdate();
    AutoSizeStep();
    InvalidateAll();
    EndUpdate();
  }
}

void TBackground::AutoSizeStep() {
  // A null picture never resizes the stage.
  if (autoSize_ && !bitmap_.isNull() && bitmap_.size() != size()) resize(bitmap_.size());
}

void TBackground::SetBitmap(const QImage& picture) {
  // ToRgb32 stores the picture in the buffer's Format_RGB32.
  bitmap_ = ToRgb32(picture);
  BeginUpdate();
  AutoSizeStep();
  InvalidateAll();
  EndUpdate();
}

void TBackground::SetColor(TColor color) {
  // Keeps only the low 24 bits: 0xFF123456 becomes 0x123456.
  color_ = color & 0xFFFFFFu;
  BeginUpdate();
  InvalidateAll();
  EndUpdate();
}

void TBackground::BeginUpdate() {
  // The outermost bracket starts from an empty dirty rectangle, so only areas marked inside this
  // bracket are composed at its end.
  if (updateCount_ == 0) dirty_ = QRect();
  ++updateCount_;
}

void TBackground::EndUpdate() {
  if (updateCount_ <= 0) throw EMwException("TBackground: Too many calls to EndUpdate");
  --updateCount_;
  if (updateCount_ == 0 && !dirty_.isEmpty()) {
    // Copied and cleared before composing, so areas marked while composing start a new dirty
    // rectangle.
    const QRect area = dirty_;
    dirty_ = QRect();
    UpdateArea(area);
  }
}

// Only accumulates; nothing is drawn until the outermost EndUpdate.
void TBackground::InvalidateArea(const QRect& rect) { dirty_ = UnionRect(dirty_, rect); }

void TBackground::UpdateArea(const QRect& rect) {
  if (destroying_) return;
  QRect area = IntersectRect(rect, this->rect());
  if (area.isEmpty()) return;
  if (composing_) {
    // A sprite changed something while being painted: compose that area
    // after the current composition instead of painting into the buffer twice
    // at once.
    deferred_ = UnionRect(deferred_, area);
    return;
  }
  // A new size makes a new buffer filled with the colour. Pending areas referred to the old
  // buffer, so they are forgotten.
  if (buffer_.size() != size()) {
    buffer_ = QImage(size(), QImage::Format_RGB32);
    buffer_.fill(ColorToPixel(color_));
    pendingShow_ = QRegion();
  }
  {
    TFlagScope composing(composing_);
    ComposeInto(area);
    // Areas deferred during composition get up to 4 extra rounds; anything still deferred after
    // that is dropped.
    for (int round = 0; round < 4 && !deferred_.isEmpty(); ++round) {
      const QRect again = deferred_;
      deferred_ = QRect();
      ComposeInto(again);
      area = UnionRect(area, again);
    }
    deferred_ = QRect();
  }
  ++compositions_;
  lastComposed_ = area;
  // Outside a paint, the area is recorded as composed and repaint copies it synchronously.
  if (inPaint_) return;  // the paint handler copies the area itself
  pendingShow_ += area;
  if (isVisible() && updatesEnabled()) repaint(area);
}

void TBackground::ComposeInto(const QRect& area) {
  TCanvas canvas(buffer_, area);
  // The colour fills wherever the area reaches past the picture, which includes the whole area for
  // a null picture.
  if (RightOf(area) > bitmap_.width() || BottomOf(area) > bitmap_.height()) canvas.FillRect(area, color_);
  if (!bitmap_.isNull()) canvas.CopyRect(area, bitmap_, area.topLeft(), TRasterOp::Copy);
  // Sprites are painted from index 0 upward, only visible ones that overlap the area. The debug
  // aids come last, on top.
  for (int i = 0; i < sprites_.Count(); ++i) {
    TSprite* s = sprites_.Items(i);
    if (s->Visible() && !IntersectRect(s->BoundsRect(), area).isEmpty()) s->Paint(canvas, area);
  }
  if (const int style = DebugStyle()) DrawDebugAids(canvas, style);
}

void TBackground::paintEvent(QPaintEvent* event) {
  if (destroying_) return;
  const QRegion region = event->region();
  // Areas UpdateArea already composed only need copying; the rest is stale.
  const QRegion stale = region - pendingShow_;
  const bool copyOnly = DebugSettings().copyOnlyPaints > 0 && buffer_.size() == size();
  if (!stale.isEmpty() && !copyOnly) {
    // With a bracket open the buffer still shows the old picture, and the stale area joins the
    // dirty rectangle for the outermost EndUpdate.
    if (updateCount_ > 0 && buffer_.size() == size()) {
      // Repaints are suspended: keep showing the picture as it was and
      // compose the area with the rest at the outermost EndUpdate.
      InvalidateArea(stale.boundingRect());
    } else {
      // inPaint_ stops UpdateArea from calling repaint inside this paint event. Exceptions are
      // logged rather than passed into Qt.
      TFlagScope painting(inPaint_);
      try {
        UpdateArea(stale.boundingRect());
      } catch (const std::exception& e) {
        EventError(e);
      }
    }
  }
  QPainter p(this);
  for (const QRect& r : region) p.drawImage(r, buffer_, r);
  // A copy-only paint leaves the counter and pendingShow_ untouched, so the later screen paint
  // still finds those areas composed.
  if (copyOnly) return;  // a grab, not the screen
  ++screenCopies_;
  pendingShow_ -= region;
}

void TBackground::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Composed areas refer to the old size; UpdateArea makes a new buffer on its next call.
  pendingShow_ = QRegion();
}

TSprite* TBackground::SpriteAt(int x, int y) const {
  // Searches from the top down with sprite-relative hit tests. A disabled sprite that is hit
  // answers nullptr and blocks those beneath it. Invisible sprites and ones not visible to the
  // mouse let it through.
  for (int i = sprites_.Count() - 1; i >= 0; --i) {
    TSprite* s = sprites_.Items(i);
    if (!s->Visible() || !s->VisibleToMouse()) continue;
    if (!s->BoundsRect().contains(x, y)) continue;
    if (!s->HitTest(x - s->Left(), y - s->Top())) continue;
    return s->Enabled() ? s : nullptr;
  }
  return nullptr;
}

void TBackground::StageMouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  // Only the left button captures, and a press during a capture is ignored. The count rises even
  // over empty stage, so the release stays balanced.
  if (button != mbLeft || captureCount_ != 0) return;
  captured_ = SpriteAt(x, y);
  ++captureCount_;
  if (TSprite* s = captured_) s->MouseDown(button, shift, x - s->Left(), y - s->Top());
}

void TBackground::StageMouseMove(TShiftState shift, int x, int y) {
  // While captured, moves go only to the captured sprite, even outside its bounds, and hover is
  // not updated.
  if (captureCount_ > 0) {
    if (TSprite* s = captured_) s->MouseMove(shift, x - s->Left(), y - s->Top());
    return;
  }
  TSprite* s = SpriteAt(x, y);
  // Event handlers may destroy sprites; the life token tells.
  const std::weak_ptr<int> life = s ? s->LifeToken() : std::weak_ptr<int>();
  if (s != hover_) {
    // DetachSprite clears hover_ for a sprite that leaves, so this pointer is never left pointing
    // at a sprite that has gone.
    if (TSprite* old = hover_) old->MouseLeave();
    if (s && !life.expired()) s->MouseEnter();
  }
  if (s && !life.expired()) s->MouseMove(shift, x - s->Left(), y - s->Top());
  // Hover is kept only if the sprite survived its handlers and is still on this stage.
  hover_ = (s && !life.expired() && s->Background() == this) ? s : nullptr;
}

void TBackground::StageMouseUp(TMouseButton button, TShiftState shift, int x, int y) {
  if (button != mbLeft) return;
  // captured_ stays set until the next press, a detach or ClearMouseState; the count never drops
  // below 0.
  if (TSprite* s = captured_) s->MouseUp(button, shift, x - s->Left(), y - s->Top());
  if (captureCount_ > 0) --captureCount_;
}

void TBackground::ClearMouseState() {
  captureCount_ = 0;
  captured_ = nullptr;
  hover_ = nullptr;
}

// Example: Ctrl with the left button held and no double click gives 4 | 8 = 12.
TShiftState TBackground::ShiftFromQt(Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons, bool doubleClick) {
  TShiftState s = 0;
  if (modifiers & Qt::ShiftModifier) s |= ssShift;
  if (modifiers & Qt::AltModifier) s |= ssAlt;
  if (modifiers & Qt::ControlModifier) s |= ssCtrl;
  if (buttons & Qt::LeftButton) s |= ssLeft;
  if (buttons & Qt::RightButton) s |= ssRight;
  if (buttons & Qt::MiddleButton) s |= ssMiddle;
  if (doubleClick) s |= ssDouble;
  return s;
}

namespace {

// Other buttons answer false, and their events are dropped.
bool QtButton(Qt::MouseButton b, TMouseButton& out) {
  switch (b) {
    case Qt::LeftButton: out = mbLeft; return true;
    case Qt::RightButton: out = mbRight; return true;
    case Qt::MiddleButton: out = mbMiddle; return true;
    default: return false;
  }
}

}  // namespace

// A second press of the left button soon after the first and close to it is a
// double click; the third starts over.
bool TBackground::IsDoubleClick(QPoint pos) {
  const qint64 now = MonotonicMs();
  const QStyleHints* hints = QGuiApplication::styleHints();
  // Falls back to 4 pixels and 400 ms when there are no style hints.
  const int distance = hints ? hints->mouseDoubleClickDistance() : 4;
  const int interval = hints ? hints->mouseDoubleClickInterval() : 400;
  const bool dbl = lastPressTime_ >= 0 && now - lastPressTime_ <= interval &&
                   std::abs(pos.x() - lastPressPos_.x()) <= distance && std::abs(pos.y() - lastPressPos_.y()) <= distance;
  // After a double click the time is cleared, so the next press cannot pair: presses at 0, 300 and
  // 500 ms give single, double, single.
  lastPressTime_ = dbl ? -1 : now;
  lastPressPos_ = pos;
  return dbl;
}

void TBackground::mousePressEvent(QMouseEvent* event) {
  TMouseButton button;
  if (!QtButton(event->button(), button)) return;
  const QPoint pos = event->position().toPoint();
  // Only left presses read or update the double-click state.
  const bool dbl = button == mbLeft && IsDoubleClick(pos);
  try {
    StageMouseDown(button, ShiftFromQt(event->modifiers(), event->buttons(), dbl), pos.x(), pos.y());
  } catch (const std::exception& e) {
    EventError(e);
  }
}

// Qt delivers the second press of a double click as a press as well; that
// press already carries the double-click mark.
void TBackground::mouseDoubleClickEvent(QMouseEvent* event) { event->accept(); }

void TBackground::mouseMoveEvent(QMouseEvent* event) {
  const QPoint pos = event->position().toPoint();
  try {
    StageMouseMove(ShiftFromQt(event->modifiers(), event->buttons(), false), pos.x(), pos.y());
  } catch (const std::exception& e) {
    EventError(e);
  }
}

void TBackground::mouseReleaseEvent(QMouseEvent* event) {
  TMouseButton button;
  if (!QtButton(event->button(), button)) return;
  const QPoint pos = event->position().toPoint();
  try {
    StageMouseUp(button, ShiftFromQt(event->modifiers(), event->buttons(), false), pos.x(), pos.y());
  } catch (const std::exception& e) {
    EventError(e);
  }
}

// When the mouse leaves the stage window the hover sprite is left as well, so
// that no sprite keeps its hover state while the mouse is elsewhere.
void TBackground::leaveEvent(QEvent* event) {
  QWidget::leaveEvent(event);
  // During a capture the hover sprite is kept, since a drag may leave the window. hover_ is
  // cleared before MouseLeave, so its handler sees no hover sprite.
  if (captureCount_ > 0 || !hover_) return;
  TSprite* old = hover_;
  hover_ = nullptr;
  try {
    old->MouseLeave();
  } catch (const std::exception& e) {
    EventError(e);
  }
}

void TBackground::EventError(const std::exception& error) {
  qWarning("Stage event failed: %s", error.what());
}

// ---------------------------------------------------------------- messages

int TBackground::VisibleMessageCount() const {
  // Shows up to 5 lines, or up to 20 in long mode, never more than there are.
  return std::min(static_cast<int>(messages_.size()), longMessages_ ? 20 : 5);
}

void TBackground::AddMessage(int kind, const std::string& text) {
  BeginUpdate();
  // The two control texts switch the display and add no line.
  if (text == "<MSG_LOG_OFF>" || text == "<MSG_LOG_ON>") {
    const bool visible = text == "<MSG_LOG_ON>";
    if (visible != messagesVisible_) {
      messagesVisible_ = visible;
      InvalidateAll();
    }
  } else {
    std::string t;
    t.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
      // Each backslash followed by two single quotes becomes one double quote.
      if (text.compare(i, 3, "\\''") == 0) {
        t += '"';
        i += 2;
      } else {
        t += text[i];
      }
    }
    if (kind == 2) {
      t = "debugMsg=\"" + t + "\"";
    } else if (kind == 3) {
      std::replace(t.begin(), t.end(), '\t', '/');
      t = "logMsg=\"" + t + "\"";
    }
    const std::string time = QTime::currentTime().toString(QStringLiteral("hh:mm:ss.zzz")).toStdString();
    messages_.push_back({kind, "[" + time + "]  " + t + " "});
    // Keeps the newest 20 lines.
    if (messages_.size() > 20) messages_.erase(messages_.begin());
    // Only the message band is recomposed, 20 pixels per visible line: 3 short-mode lines dirty a
    // 60-pixel band.
    if (DebugStyle() == 1 && messagesVisible_) InvalidateArea(QRect(0, 0, width(), VisibleMessageCount() * 20));
  }
  EndUpdate();
}

void TBackground::ToggleLongMessages() {
  longMessages_ = !longMessages_;
  // The process-wide mirror follows whichever stage toggled last.
  DebugSettings().longMessages = longMessages_;
  BeginUpdate();
  InvalidateAll();
  EndUpdate();
}

// A counter rather than a flag, so nested instances work.
TBackground::TCopyOnlyPaint::TCopyOnlyPaint() { ++DebugSettings().copyOnlyPaints; }
TBackground::TCopyOnlyPaint::~TCopyOnlyPaint() { --DebugSettings().copyOnlyPaints; }

// ---------------------------------------------------------------- debug aids

void TBackground::SetDebugStyleSource(std::function<int()> source) { DebugSettings().styleSource = std::move(source); }

int TBackground::DebugStyle() {
  const auto& source = DebugSettings().styleSource;
  return source ? source() : 0;
}

bool TBackground::ShowCentres() { return DebugSettings().showCentres; }
void TBackground::SetShowCentres(bool value) { DebugSettings().showCentres = value; }
bool TBackground::LongMessagesActive() { return DebugSettings().longMessages; }

void TBackground::DrawDebugAids(TCanvas& canvas, int style) {
  QPainter& p = canvas.Painter();
  // save and restore leave the canvas painter as ComposeInto handed it over.
  p.save();
  p.setBrush(Qt::NoBrush);
  QPen frame(ToQColor(style == 1 ? clSilver : clFuchsia));
  frame.setWidth(1);
  frame.setDashPattern({1.0, 1.0});
  frame.setCapStyle(Qt::FlatCap);
  for (int i = 0; i < sprites_.Count(); ++i) {
    TSprite* s = sprites_.Items(i);
    if (!s->Visible()) continue;
    if (ShowCentres()) {
      const QPoint c = s->Centre();
      // A 9-pixel white cross with a black centre pixel.
      for (int d = -4; d <= 4; ++d) {
        canvas.SetPixel(c.x() + d, c.y(), clWhite);
        canvas.SetPixel(c.x(), c.y() + d, clWhite);
      }
      canvas.SetPixel(c.x(), c.y(), clBlack);
    }
    const QRect b = s->BoundsRect();
    if (b.width() > 0 && b.height() > 0) {
      p.setPen(frame);
      // A 1-pixel QPainter stroke covers size plus one pixel, hence the reduced width and height.
      p.drawRect(QRect(b.x(), b.y(), b.width() - 1, b.height() - 1));
    }
  }
  if (style == 2 && captureCount_ > 0 && captured_) {
    const QPoint c = captured_->Centre();
    // One ring per 10 pixels of half the smaller side: 65x80 gives 3 rings of radius 10, 20 and
    // 30. Rings 1, 5 and 10 are yellow.
    const int rings = std::min(captured_->Width(), captured_->Height()) / 2 / 10;
    for (int k = 1; k <= rings; ++k) {
      const bool marked = k == 1 || k == 5 || k == 10;
      p.setPen(QPen(ToQColor(marked ? clYellow : clOlive), 1));
      p.drawEllipse(c, 10 * k, 10 * k);
    }
  }
  if (style == 1 && messagesVisible_) {
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(PointsToPixels(8));
    font.setBold(true);
    font.setKerning(false);
    font.setStyleStrategy(QFont::NoAntialias);
    font.setHintingPreference(QFont::PreferFullHinting);
    p.setFont(font);
    const QFontMetrics fm(font);
    struct TKindColours {
      QColor text, back;
    };
    static const TKindColours kColours[5] = {
        {Qt::white, QColor(0x20, 0x20, 0x20)}, {Qt::yellow, QColor(0xFF, 0x00, 0x00)},
        {Qt::white, QColor(0x80, 0x40, 0x00)}, {Qt::white, QColor(0x00, 0x00, 0x80)},
        {Qt::black, QColor(0xFF, 0xC0, 0x00)}};
    const int n = VisibleMessageCount();
    int y = 0;
    for (int i = static_cast<int>(messages_.size()) - n; i < static_cast<int>(messages_.size()); ++i) {
      const TStageMessage& m = messages_[static_cast<size_t>(i)];
      // A kind outside 0 to 4 takes row 0's colours.
      const TKindColours& c = kColours[m.kind >= 0 && m.kind <= 4 ? m.kind : 0];
      const QString line = QLatin1Char(' ') + FromCp1252(m.text) + QLatin1Char(' ');
      p.fillRect(QRect(0, y, fm.horizontalAdvance(line), fm.height()), c.back);
      p.setPen(c.text);
      p.drawText(0, y + fm.ascent(), line);
      y += fm.height();
    }
  }
  p.restore();
}

}  // namespace mw
