// Hit testing, mouse routing with capture, hover, clicks and dragging, driven
// by Qt mouse events sent to the stage at stage coordinates.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QWindow>

#include "stage_util.h"

using namespace mw;
using namespace stagetest;

namespace {

void Send(QWidget& w, QEvent::Type type, QPoint pos, Qt::MouseButton button, Qt::MouseButtons buttons,
          Qt::KeyboardModifiers mods = Qt::NoModifier) {
  QMouseEvent e(type, QPointF(pos), QPointF(w.mapToGlobal(pos)), button, buttons, mods);
  QApplication::sendEvent(&w, &e);
}
void Press(QWidget& w, QPoint p, Qt::MouseButton b = Qt::LeftButton, Qt::KeyboardModifiers m = Qt::NoModifier) {
  Send(w, QEvent::MouseButtonPress, p, b, b, m);
}
void Release(QWidget& w, QPoint p, Qt::MouseButton b = Qt::LeftButton) {
  Send(w, QEvent::MouseButtonRelease, p, b, Qt::NoButton);
}
void Move(QWidget& w, QPoint p, Qt::MouseButtons held = Qt::NoButton) {
  Send(w, QEvent::MouseMove, p, Qt::NoButton, held);
}

// Records the events of sprites as text.
struct TLog {
  std::vector<std::string> lines;
  void Watch(TSprite* s) {
    const std::string n = s->Name();
    s->OnMouseDown = [this, n](TSprite*, TMouseButton b, TShiftState sh, int x, int y) {
      Add(n + " down " + std::to_string(b) + " " + std::to_string(sh) + " " + std::to_string(x) + "," + std::to_string(y));
    };
    s->OnMouseMove = [this, n](TSprite*, TShiftState, int x, int y) {
      Add(n + " move " + std::to_string(x) + "," + std::to_string(y));
    };
    s->OnMouseEnter = [this, n](TSprite*) { Add(n + " enter"); };
    s->OnMouseLeave = [this, n](TSprite*) { Add(n + " leave"); };
    s->OnMouseClick = [this, n](TSprite*) { Add(n + " click"); };
    s->OnBeginMove = [this, n](TSprite*) { Add(n + " begin"); };
    s->OnEndMove = [this, n](TSprite*) { Add(n + " end"); };
  }
  void Add(const std::string& s) { lines.push_back(s); }
  std::string Take() {
    std::string all;
    for (const auto& l : lines) all += (all.empty() ? "" : "; ") + l;
    lines.clear();
    return all;
  }
};

TFrameSprite* Named(TFrameSprite* s, const std::string& name) {
  s->SetName(name);
  return s;
}

// A 20 x 20 masked picture: opaque (mask black) only in its left half.
QImage HalfMaskedStrip() {
  QImage strip = Solid(20, 40, clRed);
  FillSolid(strip, QRect(10, 0, 10, 20), clBlack);   // frame: black where transparent
  FillSolid(strip, QRect(0, 20, 10, 20), clBlack);   // mask: opaque part
  FillSolid(strip, QRect(10, 20, 10, 20), clWhite);  // mask: transparent part
  return strip;
}

}  // namespace

TEST(StageHitTest, TopDownWithDisabledMaskedAndMouseInvisibleSprites) {
  auto stage = Stage(200, 200);
  auto* bottom = Box(*stage, 0, 0, 100, 100, clRed);
  auto* top = Box(*stage, 50, 50, 100, 100, clYellow);
  EXPECT_EQ(stage->SpriteAt(75, 75), top);
  EXPECT_EQ(stage->SpriteAt(25, 25), bottom);
  EXPECT_EQ(stage->SpriteAt(150, 75), nullptr);  // right edge is outside
  EXPECT_EQ(stage->SpriteAt(149, 75), top);
  top->SetEnabled(false);
  EXPECT_EQ(stage->SpriteAt(75, 75), nullptr);  // a disabled sprite hides what lies beneath
  top->SetEnabled(true);
  top->SetVisibleToMouse(false);
  EXPECT_EQ(stage->SpriteAt(75, 75), bottom);
  top->SetVisibleToMouse(true);
  top->SetVisible(false);
  EXPECT_EQ(stage->SpriteAt(75, 75), bottom);

  auto* masked = Box(*stage, 0, 0, 1, 1, clWhite);
  masked->SetBitmap(HalfMaskedStrip());
  masked->SetMasked(true);
  EXPECT_EQ(masked->Width(), 20);
  EXPECT_EQ(masked->Height(), 20);
  EXPECT_EQ(stage->SpriteAt(5, 5), masked);
  EXPECT_EQ(stage->SpriteAt(15, 5), bottom);  // transparent: the click goes through
  masked->SetMaskMouse(false);
  EXPECT_EQ(stage->SpriteAt(15, 5), masked);
}

TEST(StageMouse, CaptureRoutesEverythingToThePressedSprite) {
  auto stage = Stage(200, 200);
  stage->show();
  TLog log;
  auto* a = Named(Box(*stage, 0, 0, 50, 50, clRed), "a");
  auto* b = Named(Box(*stage, 100, 0, 50, 50, clYellow), "b");
  log.Watch(a);
  log.Watch(b);

  Move(*stage, {10, 10});
  EXPECT_EQ(log.Take(), "a enter; a move 10,10");
  EXPECT_TRUE(a->MouseOver());
  Press(*stage, {12, 13}, Qt::LeftButton, Qt::ShiftModifier);
  EXPECT_EQ(log.Take(), "a down 0 9 12,13");  // shift + left button held
  EXPECT_EQ(stage->CapturedSprite(), a);
  EXPECT_EQ(stage->CaptureCount(), 1);
  Move(*stage, {110, 10}, Qt::LeftButton);  // over b, but a has the mouse
  EXPECT_EQ(log.Take(), "a move 110,10");
  EXPECT_EQ(stage->HoverSprite(), a);
  Press(*stage, {110, 10}, Qt::RightButton);  // other buttons do not count
  Release(*stage, {110, 10}, Qt::RightButton);
  EXPECT_EQ(log.Take(), "");
  Release(*stage, {110, 10});  // released outside: no click
  EXPECT_EQ(log.Take(), "");
  EXPECT_EQ(stage->CaptureCount(), 0);
  Move(*stage, {111, 10});
  EXPECT_EQ(log.Take(), "a leave; b enter; b move 11,10");
  EXPECT_FALSE(a->MouseOver());
  Move(*stage, {190, 190});
  EXPECT_EQ(log.Take(), "b leave");
  EXPECT_EQ(stage->HoverSprite(), nullptr);

  // Press on empty stage: nothing is captured, but the stage is.
  Press(*stage, {190, 190});
  EXPECT_EQ(stage->CapturedSprite(), nullptr);
  Move(*stage, {10, 10}, Qt::LeftButton);
  EXPECT_EQ(log.Take(), "");
  Release(*stage, {10, 10});
  EXPECT_EQ(log.Take(), "");
}

TEST(StageMouse, ClickOnlyWithoutMouseUpHandlerAndInside) {
  auto stage = Stage(200, 200);
  TLog log;
  auto* a = Named(Box(*stage, 0, 0, 50, 50, clRed), "a");
  log.Watch(a);
  Press(*stage, {5, 5});
  EXPECT_TRUE(a->Pressed());
  Release(*stage, {49, 49});
  EXPECT_FALSE(a->Pressed());
  EXPECT_EQ(log.Take(), "a down 0 8 5,5; a click");
  Press(*stage, {5, 5});
  Release(*stage, {50, 5});
  EXPECT_EQ(log.Take(), "a down 0 72 5,5");  // released one pixel outside: no click (a quick second press is a double click)
  int ups = 0;
  a->OnMouseUp = [&](TSprite*, TMouseButton b, TShiftState, int x, int y) {
    ++ups;
    EXPECT_EQ(b, mbLeft);
    EXPECT_EQ(x, 7);
    EXPECT_EQ(y, 8);
  };
  Press(*stage, {5, 5});
  Release(*stage, {7, 8});
  EXPECT_EQ(ups, 1);
  EXPECT_EQ(log.Take().find("click"), std::string::npos);
}

TEST(StageMouse, SecondQuickPressIsADoubleClick) {
  auto stage = Stage(200, 200);
  auto* a = Box(*stage, 0, 0, 50, 50, clRed);
  std::vector<TShiftState> shifts;
  a->OnMouseDown = [&](TSprite*, TMouseButton, TShiftState s, int, int) { shifts.push_back(s); };
  for (int i = 0; i < 3; ++i) {
    Press(*stage, {5, 5});
    Release(*stage, {5, 5});
  }
  ASSERT_EQ(shifts.size(), 3u);
  EXPECT_EQ(shifts[0], ssLeft);
  EXPECT_EQ(shifts[1], ssLeft | ssDouble);
  EXPECT_EQ(shifts[2], ssLeft);
}

TEST(StageDrag, FollowsTheMouseWithinLimitsAndOnMove) {
  auto stage = Stage(640, 480);
  TLog log;
  auto* other = Box(*stage, 0, 0, 10, 10, clWhite);
  auto* s = Named(Box(*stage, 100, 100, 40, 20, clRed), "s");
  s->SetCanMove(true);
  s->SendToBack();
  log.Watch(s);
  s->OnMouseMove = nullptr;
  std::vector<std::pair<QPoint, QPoint>> moves;
  s->OnMove = [&](TSprite*, QPoint from, QPoint& to, bool&) { moves.emplace_back(from, to); };

  Press(*stage, {110, 105});
  EXPECT_TRUE(s->Moving());
  EXPECT_EQ(s->ZOrder(), 1);  // brought to the front
  EXPECT_EQ(other->ZOrder(), 0);
  EXPECT_EQ(s->MoveStartCentre(), QPoint(120, 110));
  EXPECT_EQ(log.Take(), "s down 0 8 10,5; s begin");
  Move(*stage, {130, 125}, Qt::LeftButton);
  EXPECT_EQ(s->BoundsRect(), QRect(120, 120, 40, 20));
  EXPECT_EQ(BufferPixel(*stage, 125, 125), clRed);
  EXPECT_EQ(BufferPixel(*stage, 105, 105), clBlack);
  // Past the right edge of the limits: the right edge stops on the limit.
  s->SetMoveLimits(RectLTRB(0, 0, 300, 200));
  Move(*stage, {900, 125}, Qt::LeftButton);
  EXPECT_EQ(s->Left(), 260);
  Move(*stage, {-900, -900}, Qt::LeftButton);
  EXPECT_EQ(s->Left(), 0);
  EXPECT_EQ(s->Top(), 0);
  ASSERT_EQ(moves.size(), 3u);
  EXPECT_EQ(moves[0], std::make_pair(QPoint(100, 100), QPoint(120, 120)));
  EXPECT_EQ(moves[1], std::make_pair(QPoint(120, 120), QPoint(260, 120)));
  EXPECT_EQ(moves[2], std::make_pair(QPoint(260, 120), QPoint(0, 0)));

  // A handler that refuses keeps the sprite in place; one that changes the
  // position moves it there.
  s->OnMove = [](TSprite*, QPoint, QPoint&, bool& accept) { accept = false; };
  Move(*stage, {50, 50}, Qt::LeftButton);
  EXPECT_EQ(s->BoundsRect().topLeft(), QPoint(0, 0));
  s->OnMove = [](TSprite*, QPoint, QPoint& to, bool&) { to = QPoint(33, 44); };
  Move(*stage, {60, 60}, Qt::LeftButton);
  EXPECT_EQ(s->BoundsRect().topLeft(), QPoint(33, 44));
  Release(*stage, {60, 60});
  EXPECT_FALSE(s->Moving());
  EXPECT_EQ(log.Take(), "s end");  // no click after a drag

  // Without limits the sprite may leave the stage.
  s->SetMoveLimits(QRect());
  s->OnMove = nullptr;
  Press(*stage, {40, 50});
  Move(*stage, {-100, 50}, Qt::LeftButton);
  EXPECT_EQ(s->Left(), -107);
  Release(*stage, {-100, 50});
}

TEST(StageMouse, ClearMouseStateForgetsWithoutCalling) {
  auto stage = Stage(200, 200);
  TLog log;
  auto* a = Named(Box(*stage, 0, 0, 50, 50, clRed), "a");
  log.Watch(a);
  Move(*stage, {5, 5});
  Press(*stage, {5, 5});
  log.Take();
  stage->ClearMouseState();
  EXPECT_EQ(stage->CaptureCount(), 0);
  EXPECT_EQ(stage->CapturedSprite(), nullptr);
  EXPECT_EQ(stage->HoverSprite(), nullptr);
  Release(*stage, {5, 5});
  EXPECT_EQ(log.Take(), "");
}

TEST(StageMouse, HandlersThatDestroySpritesAreSafe) {
  auto stage = Stage(200, 200);
  // Destroyed by its own mouse-down handler (the sanitizers watch the rest).
  auto* a = Box(*stage, 0, 0, 50, 50, clRed);
  a->SetCanMove(true);
  a->OnMouseDown = [](TSprite* s, TMouseButton, TShiftState, int, int) { delete s; };
  Press(*stage, {5, 5});
  EXPECT_EQ(stage->SpriteCount(), 0);
  Move(*stage, {6, 6}, Qt::LeftButton);
  Release(*stage, {6, 6});

  // Destroyed when entered; and a sprite that leaves the stage while captured
  // gets no release.
  auto* b = Box(*stage, 0, 0, 50, 50, clRed);
  b->OnMouseEnter = [](TSprite* s) { delete s; };
  Move(*stage, {5, 5});
  EXPECT_EQ(stage->HoverSprite(), nullptr);
  auto* c = Box(*stage, 0, 0, 50, 50, clRed);
  int ups = 0;
  c->OnMouseUp = [&](TSprite*, TMouseButton, TShiftState, int, int) { ++ups; };
  Press(*stage, {5, 5});
  c->SetBackground(nullptr);
  Release(*stage, {5, 5});
  EXPECT_EQ(ups, 0);
  delete c;
}

// Events delivered to the top-level window reach the stage through Qt's own
// routing: the stage is a child covering its window, and the pressed widget
// keeps the mouse until release, even outside.
TEST(StageMouse, WindowDeliveryRoutesToTheStageChild) {
  QWidget view;
  view.resize(300, 200);
  auto* stage = new TBackground(&view);
  stage->SetAutoSize(false);
  stage->setGeometry(0, 0, 300, 200);
  auto* s = Box(*stage, 100, 50, 40, 40, clRed);
  s->SetCanMove(true);
  s->SetMoveLimits(QRect());
  view.show();
  QApplication::processEvents();
  QWindow* window = view.windowHandle();
  ASSERT_NE(window, nullptr);
  auto send = [&](QEvent::Type type, QPoint pos, Qt::MouseButton b, Qt::MouseButtons bs) {
    QMouseEvent e(type, QPointF(pos), QPointF(pos), QPointF(view.mapToGlobal(pos)), b, bs, Qt::NoModifier);
    QApplication::sendEvent(window, &e);
  };
  send(QEvent::MouseMove, {110, 60}, Qt::NoButton, Qt::NoButton);
  EXPECT_TRUE(s->MouseOver());
  send(QEvent::MouseButtonPress, {110, 60}, Qt::LeftButton, Qt::LeftButton);
  EXPECT_TRUE(s->Moving());
  send(QEvent::MouseMove, {130, 80}, Qt::NoButton, Qt::LeftButton);
  EXPECT_EQ(s->BoundsRect().topLeft(), QPoint(120, 70));
  send(QEvent::MouseMove, {350, 80}, Qt::NoButton, Qt::LeftButton);  // outside the window
  EXPECT_EQ(s->Left(), 340);
  send(QEvent::MouseButtonRelease, {350, 80}, Qt::LeftButton, Qt::NoButton);
  EXPECT_FALSE(s->Moving());
  EXPECT_EQ(stage->CaptureCount(), 0);
}
