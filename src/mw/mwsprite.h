#pragma once
// The sprite stage: a window that composes a background picture and light
// sprites in an off-screen buffer and copies only the changed area to the
// screen. Sprites are not windows: the stage keeps their order, paints them,
// finds the one under the mouse and routes mouse events to it.
//
// Every visual change goes through the stage's update brackets:
//   stage->BeginUpdate(); ...changes...; stage->EndUpdate();
// marks areas dirty and composes and shows their union once, at the outermost
// EndUpdate. Sprite setters open their own bracket, so a lone change shows at
// once and a group of changes inside an outer bracket shows together.
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QRegion>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "mw/mwgraphics.h"

namespace mw {

class TBackground;
class TSprite;

// Mouse buttons as scripts see them.
enum TMouseButton : int { mbLeft = 0, mbRight = 1, mbMiddle = 2 };

// Shift state bits: keys, held buttons and the double-click mark.
using TShiftState = uint32_t;
enum : uint32_t {
  ssShift = 1,
  ssAlt = 2,
  ssCtrl = 4,
  ssLeft = 8,
  ssRight = 16,
  ssMiddle = 32,
  ssDouble = 64,
};

// An ordered list of sprites that does not own them. Index 0 is painted first
// (bottom), the last item is on top.
class TSpriteList {
public:
  void Add(TSprite* sprite) { items_.push_back(sprite); }
  int Count() const { return static_cast<int>(items_.size()); }
  // Raises "List index out of bounds (<i>)" for a bad index.
  TSprite* Items(int i) const;
  int IndexOf(const TSprite* sprite) const;
  // i may be 0 to Count; anything else raises the index error.
  void Insert(int i, TSprite* sprite);
  // Removes the sprite if listed; answers its former index or -1.
  int Remove(const TSprite* sprite);
  void Clear() { items_.clear(); }

private:
  std::vector<TSprite*> items_;
};

// A light picture element on a stage. Descendants give the size, the painting
// and the hit test.
class TSprite {
public:
  using TNotifyEvent = std::function<void(TSprite* sender)>;
  using TMouseEvent = std::function<void(TSprite* sender, TMouseButton button, TShiftState shift, int x, int y)>;
  using TMouseMoveEvent = std::function<void(TSprite* sender, TShiftState shift, int x, int y)>;
  // The handler may change newPos or clear accept.
  using TMoveEvent = std::function<void(TSprite* sender, QPoint oldPos, QPoint& newPos, bool& accept)>;

  TSprite();
  // Clears the stage's captured and hover sprite when they are this one, then
  // leaves the stage.
  virtual ~TSprite();
  TSprite(const TSprite&) = delete;
  TSprite& operator=(const TSprite&) = delete;

  const std::string& Name() const { return name_; }
  void SetName(const std::string& name) { name_ = name; }

  TBackground* Background() const { return background_; }
  // Moves the sprite to another stage (on top there), or off any stage (nullptr).
  virtual void SetBackground(TBackground* stage);

  int Left() const { return left_; }
  int Top() const { return top_; }
  void SetLeft(int value);
  void SetTop(int value);
  int Width() const { return GetWidth(); }
  int Height() const { return GetHeight(); }
  virtual void SetWidth(int value);
  virtual void SetHeight(int value);
  // Several property writes in one update.
  void SetPosition(int x, int y);
  void SetRect(int left, int top, int width, int height);
  // Moves the sprite so that the centre of its bounds is at point.
  void SetCentre(QPoint point);
  QRect BoundsRect() const;
  QPoint Centre() const;

  bool Visible() const { return visible_; }
  void SetVisible(bool value);
  bool Enabled() const { return enabled_; }
  virtual void SetEnabled(bool value);
  bool VisibleToMouse() const { return visibleToMouse_; }
  void SetVisibleToMouse(bool value) { visibleToMouse_ = value; }
  bool MaskMouse() const { return maskMouse_; }
  void SetMaskMouse(bool value) { maskMouse_ = value; }
  bool CanMove() const { return canMove_; }
  void SetCanMove(bool value) { canMove_ = value; }
  bool Moving() const { return moving_; }
  bool MouseOver() const { return mouseOver_; }
  bool Pressed() const { return pressed_; }
  uint16_t Cursor() const { return cursor_; }
  virtual void SetCursor(uint16_t value) { cursor_ = value; }
  int32_t Tag() const { return tag_; }
  void SetTag(int32_t value) { tag_ = value; }

  // Drag limits; an empty rectangle means no limit. Initially (0, 0, 640, 480).
  QRect MoveLimits() const { return moveLimits_; }
  void SetMoveLimits(const QRect& limits) { moveLimits_ = limits; }
  // Centre of the bounds recorded when the last drag began.
  QPoint MoveStartCentre() const { return moveStart_; }

  // Index in the stage's list. All need a stage ("TSprite: Background not assigned").
  int ZOrder() const;
  void SetZOrder(int index);
  void BringToFront();
  void SendToBack();

  // Paints the part of the sprite inside clip (stage coordinates).
  virtual void Paint(TCanvas& canvas, const QRect& clip) = 0;
  // x, y relative to the sprite's top-left.
  virtual bool HitTest(int x, int y) = 0;

  // Mouse entry points called by the stage (x, y relative to the sprite).
  virtual void MouseDown(TMouseButton button, TShiftState shift, int x, int y);
  virtual void MouseEnter();
  virtual void MouseLeave();
  virtual void MouseMove(TShiftState shift, int x, int y);
  virtual void MouseUp(TMouseButton button, TShiftState shift, int x, int y);

  TNotifyEvent OnBeginMove, OnEndMove, OnMouseClick, OnMouseEnter, OnMouseLeave;
  TMouseEvent OnMouseDown, OnMouseUp;
  TMouseMoveEvent OnMouseMove;
  TMoveEvent OnMove;

protected:
  virtual int GetWidth() const = 0;
  virtual int GetHeight() const = 0;
  virtual void DoBeginMove();
  virtual void DoEndMove();
  virtual void DoMouseClick();
  virtual void DoMove(QPoint oldPos, QPoint& newPos, bool& accept);

  // Update bracket of the stage, if any.
  void BeginUpdate();
  void EndUpdate();
  // Marks a rectangle or the sprite's bounds dirty (inside a bracket).
  void Invalidate(const QRect& rect);
  void InvalidateBounds() { Invalidate(BoundsRect()); }
  // Removes the sprite from its stage; descendants call it first in their
  // destructor, so that the stage never paints a half-destroyed sprite.
  void LeaveStage();

  // A token that dies with the sprite: lets callers notice that an event
  // handler destroyed the sprite.
  std::weak_ptr<int> LifeToken() const { return life_; }

private:
  friend class TBackground;

  std::string name_;
  TBackground* background_ = nullptr;
  int left_ = 0, top_ = 0;
  bool visible_ = true, enabled_ = true, visibleToMouse_ = true, maskMouse_ = true, canMove_ = false;
  bool moving_ = false, mouseOver_ = false, pressed_ = false;
  uint16_t cursor_ = 0;
  int32_t tag_ = 0;
  QPoint grab_, lastPos_, moveStart_;
  QRect moveLimits_ = QRect(0, 0, 640, 480);
  std::shared_ptr<int> life_ = std::make_shared<int>(0);
};

// One diagnostic message line with its kind (0 to 4).
struct TStageMessage {
  int kind = 0;
  std::string text;
};

// The stage. A child widget of the stage window, covering it.
class TBackground : public QWidget {
public:
  explicit TBackground(QWidget* parent = nullptr);
  // Frees every sprite still on the stage.
  ~TBackground() override;

  bool AutoSize() const { return autoSize_; }
  void SetAutoSize(bool value);
  const QImage& Bitmap() const { return bitmap_; }
  // Any change of the picture repaints the whole stage; with AutoSize the
  // stage takes the picture's size.
  void SetBitmap(const QImage& picture);
  void ClearBitmap() { SetBitmap(QImage()); }
  TColor Color() const { return color_; }
  void SetColor(TColor color);

  // Update brackets. EndUpdate without BeginUpdate raises
  // "TBackground: Too many calls to EndUpdate".
  void BeginUpdate();
  void EndUpdate();
  int UpdateCount() const { return updateCount_; }
  void InvalidateArea(const QRect& rect);
  void InvalidateAll() { InvalidateArea(rect()); }
  QRect DirtyRect() const { return dirty_; }
  // Composes the area in the off-screen buffer and shows it.
  void UpdateArea(const QRect& rect);

  // The sprite that takes the mouse at a stage point, or nullptr.
  TSprite* SpriteAt(int x, int y) const;
  TSprite* Sprites(int i) const { return sprites_.Items(i); }
  int SpriteCount() const { return sprites_.Count(); }
  const TSpriteList& SpriteList() const { return sprites_; }

  // Mouse routing in stage coordinates; the widget's mouse events call these.
  void StageMouseDown(TMouseButton button, TShiftState shift, int x, int y);
  void StageMouseMove(TShiftState shift, int x, int y);
  void StageMouseUp(TMouseButton button, TShiftState shift, int x, int y);
  // Forgets the mouse state without calling the sprites (scene changes).
  void ClearMouseState();
  TSprite* CapturedSprite() const { return captured_; }
  TSprite* HoverSprite() const { return hover_; }
  int CaptureCount() const { return captureCount_; }

  // Diagnostic messages: at most 20 lines, shown in the debug view.
  void AddMessage(int kind, const std::string& text);
  void ToggleLongMessages();
  bool LongMessages() const { return longMessages_; }
  bool MessagesVisible() const { return messagesVisible_; }
  const std::vector<TStageMessage>& Messages() const { return messages_; }

  // The off-screen picture and counters of compositions and screen copies.
  const QImage& Buffer() const { return buffer_; }
  uint64_t CompositionCount() const { return compositions_; }
  uint64_t ScreenCopyCount() const { return screenCopies_; }
  QRect LastComposedRect() const { return lastComposed_; }

  // Process-wide debug settings. The debug style is 0 when the debug view is
  // off, 1 when it is on with an odd activation count, 2 when on with an even
  // count; the developer-mode unit installs the query (none: always 0).
  static void SetDebugStyleSource(std::function<int()> source);
  static int DebugStyle();
  // The show-centres option of the debug aids (initially on).
  static bool ShowCentres();
  static void SetShowCentres(bool value);
  // Mirrors the long-messages flag of the last toggle (false at start); the
  // scene-script processor traces its lines while it is true.
  static bool LongMessagesActive();

  // While one of these exists, paint requests to stages only copy their
  // buffers: grabbing the window for a transition takes the picture as it is,
  // without composing it again.
  class TCopyOnlyPaint {
  public:
    TCopyOnlyPaint();
    ~TCopyOnlyPaint();
    TCopyOnlyPaint(const TCopyOnlyPaint&) = delete;
    TCopyOnlyPaint& operator=(const TCopyOnlyPaint&) = delete;
  };

  // Converts Qt's mouse state to the shift state bits.
  static TShiftState ShiftFromQt(Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons, bool doubleClick);

protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;

  // Draws the debug aids into the buffer (clipped to the composed area).
  virtual void DrawDebugAids(TCanvas& canvas, int style);

private:
  friend class TSprite;
  void AutoSizeStep();
  void ComposeInto(const QRect& rect);
  void DetachSprite(TSprite* sprite);
  int VisibleMessageCount() const;
  bool IsDoubleClick(QPoint pos);

  bool autoSize_ = true;
  QImage bitmap_;
  TColor color_ = 0x00C8D0D4;  // the classic button face until the stage window sets its colour
  QImage buffer_;
  QRect dirty_;
  int updateCount_ = 0;
  TSpriteList sprites_;
  int captureCount_ = 0;
  TSprite* captured_ = nullptr;
  TSprite* hover_ = nullptr;
  std::vector<TStageMessage> messages_;
  bool messagesVisible_ = true;
  bool longMessages_ = false;

  bool inPaint_ = false;
  bool composing_ = false;
  QRect deferred_;  // areas changed during a composition
  bool destroying_ = false;
  QRegion pendingShow_;  // composed areas whose screen copy is still to come
  uint64_t compositions_ = 0;
  uint64_t screenCopies_ = 0;
  QRect lastComposed_;
  // The last left press, to mark a second quick press as a double click.
  qint64 lastPressTime_ = -1;
  QPoint lastPressPos_;
};

}  // namespace mw
