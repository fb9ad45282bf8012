// Sprite arrangement by tags: relation tests, selection, shuffling, snapping,
// sliding along places, blocking moves and stored positions, sent to the
// system object as a script sends them.
#include <QElapsedTimer>
#include <QThread>
#include <algorithm>
#include <set>

#include "kten/core/ktsysarrange.h"
#include "kten/objects/ktspriteobj.h"
#include "sysobj_fixture.h"

using namespace systest;

namespace {

class ArrangeTest : public SystemObjectTest {
protected:
  // A plain 20 x 20 sprite (unless told) at (left, top) with tags.
  int32_t Sprite(const std::string& tags, int left, int top, int width = 20, int height = 20) {
    int32_t h = manager->CreateObject(kKtClassSprite);
    TKtSpriteObject* s = manager->FindAs<TKtSpriteObject>(h);
    s->Sprite()->SetRect(left, top, width, height);
    s->SetTags(tags);
    return h;
  }
  mw::TSprite& S(int32_t h) { return *manager->FindAs<TKtSpriteObject>(h)->Sprite(); }
  QPoint Pos(int32_t h) { return QPoint(S(h).Left(), S(h).Top()); }
  QPoint Centre(int32_t h) { return S(h).Centre(); }
  int32_t SendInt(int32_t msg, const std::vector<Value>& pushes) {
    Send(msg, pushes);
    return stack.Pop();
  }
  // Lets the event loop run until the glide and the slide have ended.
  void WaitForAnimations() {
    QElapsedTimer clock;
    clock.start();
    TKtSpriteArrangement& a = system->Arrangement();
    while ((a.GlideRunning() || a.SlideRunning()) && clock.elapsed() < 3000) {
      QCoreApplication::processEvents();
      QThread::msleep(2);
    }
    EXPECT_FALSE(a.GlideRunning() || a.SlideRunning());
  }
};

}  // namespace

TEST_F(ArrangeTest, RelationsAndSelection) {
  const int32_t a1 = Sprite("a|a1", 0, 0);
  const int32_t b1 = Sprite("b|b1", 10, 10);   // overlaps a1; a1's centre lies inside it
  const int32_t a2 = Sprite("a|a2", 100, 0);
  Sprite("b", 105, 5);                         // overlaps a2
  Sprite("a", 300, 300);                       // no b anywhere near
  const int32_t c1 = Sprite("c", 0, 200);
  const int32_t d1 = Sprite("d", 15, 200);     // centres 15 apart
  const int32_t e = Sprite("e", 20, 0);        // touches a1's right edge only
  struct Row {
    const char* name;
    int32_t msg;
    std::vector<Value> pushes;
    int32_t result;
  };
  const Row rows[] = {
      {"find first with tag", 41, {std::string("a")}, a1},
      {"find with two tags", 41, {std::string("a|a2")}, a2},
      {"find tags of two sprites", 41, {std::string("b|a1")}, 0},
      {"find absent", 41, {std::string("zz")}, 0},
      {"overlap", 67, {a1, b1}, 1},
      {"apart", 67, {a1, a2}, 0},
      {"edges touch", 67, {a1, e}, 0},
      {"within 15", 28, {std::string("c"), std::string("d"), 15}, 1},
      {"not within 14", 28, {std::string("c"), std::string("d"), 14}, 0},
      {"all c on d", 46, {std::string("c"), std::string("d")}, 1},
      {"not all a on b", 46, {std::string("a"), std::string("b")}, 0},
      {"related: no tag1 sprite", 85, {0, std::string("nobody"), std::string("b"), 0, 0}, 1},
      {"related: one a alone", 85, {1, std::string("a"), std::string("b"), 0, 0}, 0},
      {"related: distance at limit", 85, {0, std::string("c"), std::string("d"), 15, 0}, 1},
      {"related: distance over limit", 85, {0, std::string("c"), std::string("d"), 14, 0}, 0},
      {"related: centre inside", 85, {2, std::string("a1"), std::string("b1"), 0, 0}, 1},
      {"related: centre on far edge", 85, {2, std::string("b1"), std::string("a1"), 0, 0}, 0},
      {"count pairs", 109, {1, std::string("a>b|c>d"), 0, 0}, 3 * 65536 + 4},
      {"count no pairs", 109, {1, std::string(""), 0, 0}, 0},
  };
  for (const Row& row : rows) {
    const int32_t live = manager->Count();
    EXPECT_EQ(SendInt(row.msg, row.pushes), row.result) << row.name;
    EXPECT_EQ(stack.Size(), 0) << row.name;
    EXPECT_EQ(manager->Count(), live) << row.name;  // string arguments consumed
  }
  // The last match is the tag2 sprite found for the last related tag1 sprite.
  EXPECT_EQ(SendInt(85, {1, std::string("c"), std::string("d"), 0, 0}), 1);
  EXPECT_EQ(SendInt(115, {}), d1);
  EXPECT_EQ(SendInt(109, {0, std::string("d>c"), 20, 0}), 65536 + 1);
  EXPECT_EQ(SendInt(115, {}), c1);
}

TEST_F(ArrangeTest, ErrorsNameTheMessageAndLeaveTheStackBalanced) {
  const int32_t s = Sprite("a", 0, 0);
  const int32_t done = assembler.ForwardArgument(recorder, 1);
  Load();
  struct Row {
    int32_t msg;
    std::vector<Value> pushes;
    std::string text;
  };
  const Row rows[] = {
      {39, {s, 50, 60, 0, 0, done}, "moveSprite: the number of steps must not be 0"},
      {85, {3, std::string("a"), std::string("b"), 0, 0},
       "allTagsRelated: unknown relation 3 (0 distance, 1 overlap or 2 centre inside expected)"},
      {109, {-1, std::string("a>b"), 0, 0},
       "countTagsRelated: unknown relation -1 (0 distance, 1 overlap or 2 centre inside expected)"},
      {109, {0, std::string("a>b|c"), 0, 0}, "countTagsRelated: the pair list \"a>b|c\" ends in a tag without a partner"},
      {67, {s, 0}, "spritesOverlap: $00000000 is not a sprite"},
      {40, {recorder, std::string("slot"), 10, std::string("busy"), 0, 0, 0},
       "snapToSlot: " + TKtObjectManager::HandleText(recorder) + " is not a sprite"},
  };
  for (const Row& row : rows) {
    const int32_t live = manager->Count();
    try {
      Send(row.msg, row.pushes);
      ADD_FAILURE() << row.text;
    } catch (const EMwException& e) {
      EXPECT_EQ(e.what(), row.text);
    }
    EXPECT_EQ(stack.Size(), 0) << row.text;
    EXPECT_EQ(manager->Count(), live) << row.text;
  }
  // The refused move touched nothing: no input change, no move, no done.
  EXPECT_EQ(Pos(s), QPoint(0, 0));
  EXPECT_TRUE(Filtered({"disable input", "enable input", "recorder"}).empty());
}

TEST_F(ArrangeTest, MoveSpriteBlocksUntilDoneThenRunsTheRoutine) {
  const int32_t s = Sprite("a", 10, 20);
  const int32_t done = assembler.ForwardArgument(recorder, 1);
  Load();
  Send(39, {s, 13, 27, 1, 3, done});
  EXPECT_EQ(Pos(s), QPoint(13, 27));
  EXPECT_EQ(Filtered({"disable input", "enable input", "recorder"}),
            (std::vector<std::string>{"disable input", "enable input", "recorder 1 0"}));
  log->clear();
  // A negative step count moves nothing but still runs the routine.
  Send(39, {s, 500, 500, 0, -4, done});
  EXPECT_EQ(Pos(s), QPoint(13, 27));
  EXPECT_EQ(Filtered({"recorder"}), (std::vector<std::string>{"recorder 1 0"}));
  EXPECT_TRUE(host->inputEnabled);
  EXPECT_EQ(stack.Size(), 0);
}

TEST_F(ArrangeTest, ShuffleMovesAtLeastOneSprite) {
  const int32_t only = Sprite("one", 5, 5);
  Send(31, {std::string("one")});
  EXPECT_EQ(Pos(only), QPoint(5, 5));

  const int32_t x = Sprite("two", 0, 0);
  const int32_t y = Sprite("two", 50, 60);
  for (int i = 0; i < 10; ++i) {
    const QPoint before = Pos(x);
    Send(31, {std::string("two")});
    EXPECT_EQ(Pos(y), before);
    EXPECT_EQ(Pos(x) + before, QPoint(50, 60));
  }

  std::vector<int32_t> five;
  for (int i = 0; i < 5; ++i) five.push_back(Sprite("five", 100 * i, i));
  for (int round = 0; round < 10; ++round) {
    std::vector<QPoint> before, after;
    for (int32_t h : five) before.push_back(Pos(h));
    Send(31, {std::string("five")});
    for (int32_t h : five) after.push_back(Pos(h));
    EXPECT_NE(before, after);
    auto less = [](QPoint a, QPoint b) { return std::pair(a.x(), a.y()) < std::pair(b.x(), b.y()); };
    std::sort(before.begin(), before.end(), less);
    std::sort(after.begin(), after.end(), less);
    EXPECT_EQ(before, after);  // a permutation of the same places
  }
  EXPECT_EQ(host->updates, 0);
  EXPECT_EQ(Pos(only), QPoint(5, 5));
}

TEST_F(ArrangeTest, SnapToSlot) {
  const int32_t slot1 = Sprite("slot", 100, 100);  // centre (110, 110)
  const int32_t slot2 = Sprite("slot", 200, 100);  // centre (210, 110)
  const int32_t piece = Sprite("piece", 120, 95);  // centre (130, 105): 20.6 from slot1
  // Too far: nothing moves.
  Send(40, {piece, std::string("slot"), 20, std::string("piece"), 0, 0, 0});
  EXPECT_EQ(Centre(piece), QPoint(130, 105));
  Send(40, {piece, std::string("slot"), 21, std::string("piece"), 0, 0, 0});
  EXPECT_EQ(Centre(piece), QPoint(110, 110));
  EXPECT_FALSE(system->Arrangement().GlideRunning());  // the slot was free
  EXPECT_EQ(system->Arrangement().SlotList(), (std::vector<int32_t>{slot1, slot2}));

  // Mode 0: the slot is taken, so the newcomer glides to (x, y) with its centre.
  const int32_t other = Sprite("piece", 180, 80);  // centre (190, 90)
  Send(40, {other, std::string("slot"), 50, std::string("piece"), 0, 400, 300});
  const TKtSpriteArrangement::TSlotParameters& p = system->Arrangement().SlotParameters();
  EXPECT_EQ(std::tie(p.slotTag, p.maxDistance, p.occupiedTag, p.mode, p.x, p.y),
            std::make_tuple(std::string("slot"), 50, std::string("piece"), 0, 400, 300));
  EXPECT_EQ(Centre(other), QPoint(210, 110));  // snapped at once (slot2 was free)
  const int32_t third = Sprite("piece", 95, 100);
  Send(40, {third, std::string("slot"), 50, std::string("piece"), 0, 401, 303});
  EXPECT_EQ(Centre(third), QPoint(110, 110));
  EXPECT_TRUE(system->Arrangement().GlideRunning());
  WaitForAnimations();
  EXPECT_EQ(Centre(third), QPoint(401, 303));
  EXPECT_EQ(Centre(piece), QPoint(110, 110));

  // Mode 1: the one already there glides away; the newcomer stays.
  Send(40, {third, std::string("slot"), 500, std::string("piece"), 1, 17, 23});
  EXPECT_EQ(Centre(third), QPoint(210, 110));
  WaitForAnimations();
  EXPECT_EQ(Centre(other), QPoint(17, 23));
  EXPECT_EQ(Centre(third), QPoint(210, 110));

  // A sprite destroyed while it glides is left alone.
  S(third).SetCentre(QPoint(115, 110));
  Send(40, {third, std::string("slot"), 500, std::string("piece"), 1, 700, 700});
  EXPECT_TRUE(system->Arrangement().GlideRunning());
  manager->Destroy(piece);
  WaitForAnimations();
  EXPECT_EQ(Centre(third), QPoint(110, 110));
}

TEST_F(ArrangeTest, SnapToNearestKeepsToItsLimits) {
  const int32_t piece = Sprite("p", 100, 100);  // centre (110, 110)
  Sprite("t", 130, 100);                        // centre (140, 110): 30 right
  Sprite("t", 100, 140);                        // centre (110, 150): 40 down
  Sprite("xt|y", 102, 102);                     // nearest, but "t" is not one of its items
  struct Row {
    const char* name;
    int32_t msg;
    std::string tag;
    int32_t maxDistance, maxDx, maxDy;
    QPoint centre;
  };
  const Row rows[] = {
      {"no distance", 53, "t", 0, 0, 0, {110, 110}},
      {"no tag", 53, "", 100, 0, 0, {110, 110}},
      {"nearest in reach", 53, "t", 30, 0, 0, {140, 110}},
      {"out of reach", 53, "t", 29, 0, 0, {110, 110}},
      {"horizontal limit", 74, "t", 50, 29, 50, {110, 150}},
      {"vertical limit", 74, "t", 50, 50, 0, {140, 110}},
      {"both limits", 74, "t", 50, 29, 39, {110, 110}},
  };
  for (const Row& row : rows) {
    S(piece).SetPosition(100, 100);
    if (row.msg == 53)
      Send(53, {piece, row.tag, row.maxDistance});
    else
      Send(74, {piece, row.tag, row.maxDistance, row.maxDx, row.maxDy});
    EXPECT_EQ(Centre(piece), row.centre) << row.name;
    EXPECT_EQ(stack.Size(), 0) << row.name;
  }
  Send(53, {0, std::string("t"), 100});  // no sprite: nothing to do
}

TEST_F(ArrangeTest, SlideInSlotsClosesUpTheRow) {
  std::vector<int32_t> places, bubbles;
  for (int i = 0; i < 4; ++i) places.push_back(Sprite("row1|slot", 50 * i, 0));
  for (int i = 0; i < 4; ++i) bubbles.push_back(Sprite("bub", 50 * i, 0));
  const int32_t elsewhere = Sprite("row2", 0, 300);

  // Not dropped on a slot of a candidate row: nothing happens.
  S(bubbles[0]).SetPosition(20, 200);
  Send(54, {bubbles[0], std::string("row1|row2"), std::string("bub"), 0, 0, 0});
  EXPECT_FALSE(system->Arrangement().SlideRunning());
  EXPECT_TRUE(Filtered({"disable input"}).empty());

  // Bubble 0 leaves slot 0 and is dropped on slot 2: bubbles 1 and 2 move
  // one slot towards the gap.
  S(bubbles[0]).SetCentre(Centre(places[2]));
  Send(54, {bubbles[0], std::string("row1|row2"), std::string("bub"), 0, 999, 999});
  EXPECT_TRUE(system->Arrangement().SlideRunning());
  EXPECT_FALSE(host->inputEnabled);
  WaitForAnimations();
  EXPECT_TRUE(host->inputEnabled);
  EXPECT_EQ(Centre(bubbles[1]), Centre(places[0]));
  EXPECT_EQ(Centre(bubbles[2]), Centre(places[1]));
  EXPECT_EQ(Centre(bubbles[0]), Centre(places[2]));
  EXPECT_EQ(Centre(bubbles[3]), Centre(places[3]));

  // A sprite from outside dropped on a full row goes to (x, y).
  const int32_t stranger = Sprite("bub", 0, 0);
  S(stranger).SetCentre(Centre(places[1]));
  Send(54, {stranger, std::string("row1"), std::string("bub"), 0, 77, 88});
  WaitForAnimations();
  EXPECT_EQ(Centre(stranger), QPoint(77, 88));
  EXPECT_EQ(Centre(bubbles[2]), Centre(places[1]));

  // Mode 1 sends the bubble on the target slot to (x, y).
  S(stranger).SetCentre(Centre(places[3]));
  Send(54, {stranger, std::string("row1"), std::string("bub"), 1, 5, 6});
  WaitForAnimations();
  EXPECT_EQ(Centre(bubbles[3]), QPoint(5, 6));
  EXPECT_EQ(Centre(stranger), Centre(places[3]));

  // Mode 2 sends the dropped sprite to (x, y); destroyed on its way, it is
  // left alone and input still comes back.
  S(stranger).SetCentre(Centre(places[0]));
  Send(54, {stranger, std::string("row1"), std::string("bub"), 2, 300, 300});
  EXPECT_FALSE(host->inputEnabled);
  QThread::msleep(40);
  QCoreApplication::processEvents();
  manager->Destroy(stranger);
  WaitForAnimations();
  EXPECT_TRUE(host->inputEnabled);
  EXPECT_EQ(Centre(bubbles[1]), Centre(places[0]));
  EXPECT_EQ(Centre(elsewhere), QPoint(10, 310));
}

TEST_F(ArrangeTest, StoreSpritePositionsWritesAProperty) {
  const int32_t a = Sprite("", 3, 4);
  const int32_t b = Sprite("x", -5, 70);
  Send(134);
  EXPECT_EQ(manager->FindAs<TKtSpriteObject>(a)->GetProperty("_storedPosition"), "3 4");
  EXPECT_EQ(manager->FindAs<TKtSpriteObject>(b)->GetProperty("_storedPosition"), "-5 70");
  EXPECT_EQ(manager->FindAs<TKtSpriteObject>(a)->PropertiesText(), "_storedPosition=3 4\r\n");
}
