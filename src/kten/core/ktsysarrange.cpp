/*
 * Carries out the system object's sprite arrangement messages: HandleMessage pops each message's
 * arguments from the owner's stack, resolves handles to live sprites and pushes any result back.
 * Relation tests pick sprites by tags joined with "|" and compare centre distances or bounding
 * rectangles. Sprites move either at once (shuffle, snaps, and moveSprite in a blocking loop) or
 * through two timers: a glide of one sprite, and a slide of several glides stepped together that
 * may keep input disabled until it ends. Each new glide or slide first finishes the one before,
 * and every step looks its sprite up again by handle, so a sprite freed meanwhile just ends its
 * glide.
 */
#include "kten/core/ktsysarrange.h"

#include <QThread>
#include <QTimer>
#include <cmath>
#include <string_view>
#include <utility>

#include "kten/core/ktclasses.h"
#include "kten/core/kterror.h"
#include "kten/core/ktset.h"
#include "kten/core/ktstrutil.h"
#include "kten/core/ktsyshost.h"
#include "kten/core/ktsysobj.h"
#include "kten/objects/ktspriteobj.h"
#include "kten/stage/ktsprlst.h"
#include "mw/mwexcept.h"

namespace {

// "|" + tag + "|" inside "|" + tags + "|"; an empty tag matches everything.
bool HasTag(const TKtObject& object, std::string_view tag) {
  // The bars around both texts keep one tag from matching part of another: tags "red|big" become
  // "|red|big|", which holds "|big|" but not "|bi|".
  if (tag.empty()) return true;
  const std::string tags = "|" + object.GetTags() + "|";
  std::string needle;
  needle.reserve(tag.size() + 2);
  needle.append("|").append(tag).append("|");
  return tags.find(needle) != std::string::npos;
}

// Callers pass only sprite objects whose LiveSprite was checked by Find or Sprites.
mw::TSprite& S(const TKtSpriteObject& object) { return *object.LiveSprite(); }

double Distance(QPoint a, QPoint b) {
  const double dx = static_cast<double>(a.x()) - b.x();
  const double dy = static_cast<double>(a.y()) - b.y();
  return std::sqrt(dx * dx + dy * dy);
}

// Distances of the relation tests are whole pixels, halves away from zero.
int64_t RoundedDistance(QPoint a, QPoint b) { return std::llround(Distance(a, b)); }

// Positions of moves and glides: nearest integer, halves to even.
int RoundEven(double value) { return static_cast<int>(std::nearbyint(value)); }

// True when the two bounding rectangles share area, as QRect::intersects decides.
bool Intersect(const mw::TSprite& a, const mw::TSprite& b) {
  return a.BoundsRect().intersects(b.BoundsRect());
}

void SwapPositions(mw::TSprite& a, mw::TSprite& b) {
  const int left = a.Left(), top = a.Top();
  a.SetPosition(b.Left(), b.Top());
  b.SetPosition(left, top);
}

// Repaints of the stage stay suspended while it lives.
class TStageUpdate {
public:
  // Each BeginUpdate here is paired with the EndUpdate of the destructor, so an exception thrown
  // while the stage is suspended still resumes it.
  explicit TStageUpdate(TIKtSystemHost* host) : host_(host) {
    if (host_) host_->BeginUpdate();
  }
  // Resuming repaints paints; a failure of that painting is reported, it
  // must not escape a destructor.
  ~TStageUpdate() {
    if (!host_) return;
    try {
      host_->EndUpdate();
    } catch (const std::exception& e) {
      ReportScriptError(e);
    }
  }
  TStageUpdate(const TStageUpdate&) = delete;
  TStageUpdate& operator=(const TStageUpdate&) = delete;

private:
  TIKtSystemHost* host_;
};

// Input stays disabled while it lives.
class TInputOff {
public:
  // The same pairing for input: it is enabled again however the scope is left.
  explicit TInputOff(TIKtSystemHost* host) : host_(host) {
    if (host_) host_->SetInputEnabled(false);
  }
  ~TInputOff() {
    if (host_) host_->SetInputEnabled(true);
  }
  TInputOff(const TInputOff&) = delete;
  TInputOff& operator=(const TInputOff&) = delete;

private:
  TIKtSystemHost* host_;
};

// Glides and slides both step every kGlideInterval; a precise timer keeps the steps even.
std::unique_ptr<QTimer> MakeTimer() {
  auto timer = std::make_unique<QTimer>();
  timer->setInterval(TKtSpriteArrangement::kGlideInterval);
  timer->setTimerType(Qt::PreciseTimer);
  return timer;
}

}  // namespace

TKtSpriteArrangement::TKtSpriteArrangement(TKtSystemObject& owner)
    : owner_(owner), glideTimer_(MakeTimer()), slideTimer_(MakeTimer()) {
  // The timer itself is the connection's context, so the connection goes away with the timer,
  // which the arrangement owns.
  QObject::connect(glideTimer_.get(), &QTimer::timeout, glideTimer_.get(), [this] { GlideTick(); });
  QObject::connect(slideTimer_.get(), &QTimer::timeout, slideTimer_.get(), [this] { SlideTick(); });
}

TKtSpriteArrangement::~TKtSpriteArrangement() = default;

// Drops any glide or slide where it stands, without finishing it, and gives back input held by a
// slide.
void TKtSpriteArrangement::Stop() {
  glideTimer_->stop();
  glide_ = TGlide();
  slideTimer_->stop();
  slide_.clear();
  EndSlide();
}

bool TKtSpriteArrangement::GlideRunning() const { return glideTimer_->isActive(); }
bool TKtSpriteArrangement::SlideRunning() const { return slideTimer_->isActive(); }

TIKtSystemHost* TKtSpriteArrangement::Host() const { return owner_.Host(); }

// Null both for a handle that is no sprite and for a sprite without a live stage sprite, so
// callers can apply S to any non-null result.
TKtSpriteObject* TKtSpriteArrangement::Find(int32_t handle) const {
  auto* sprite = owner_.Manager().FindAs<TKtSpriteObject>(handle);
  return sprite && sprite->LiveSprite() ? sprite : nullptr;
}

// Sprites in manager order; that order decides ties in the searches below and which sprite
// FindSpriteByTags returns.
std::vector<TKtSpriteObject*> TKtSpriteArrangement::Sprites() const {
  std::vector<TKtSpriteObject*> sprites;
  TKtObjectManager& manager = owner_.Manager();
  for (int32_t i = 0; i < manager.Count(); ++i) {
    TKtObject* object = manager.Item(i);
    if (object->ClassIndex() != kKtClassSprite) continue;
    auto* sprite = dynamic_cast<TKtSpriteObject*>(object);
    if (sprite && sprite->LiveSprite()) sprites.push_back(sprite);
  }
  return sprites;
}

// With zeroAllowed, handle 0 means no sprite; any other handle that Find rejects raises an error
// naming the message.
TKtSpriteObject* TKtSpriteArrangement::SpriteOf(const char* message, int32_t handle, bool zeroAllowed) const {
  if (handle == 0 && zeroAllowed) return nullptr;
  TKtSpriteObject* sprite = Find(handle);
  if (!sprite)
    throw EMwException(std::string(message) + ": " + TKtObjectManager::HandleText(handle) + " is not a sprite");
  return sprite;
}

bool TKtSpriteArrangement::HandleMessage(int32_t index) {
  TKtSystemObject& o = owner_;
  switch (index) {
    // Arguments are popped last first, so the top of the stack holds the last argument: here b,
    // then a.
    case 67: {  // spritesOverlap
      const int32_t b = o.popInt();
      const int32_t a = o.popInt();
      o.pushBool(SpritesOverlap(*SpriteOf("spritesOverlap", a, false), *SpriteOf("spritesOverlap", b, false)));
      return true;
    }
    case 28: {  // allWithinDistance
      const int32_t maxDistance = o.popInt();
      const std::string tagB = o.popString();
      const std::string tagA = o.popString();
      o.pushBool(AllWithinDistance(tagA, tagB, maxDistance));
      return true;
    }
    case 46: {  // allOverlap
      const std::string tagB = o.popString();
      const std::string tagA = o.popString();
      o.pushBool(AllOverlap(tagA, tagB));
      return true;
    }
    case 41: o.pushInt(FindSpriteByTags(o.popString())); return true;  // findSpriteByTags
    case 31: ShuffleSprites(o.popString()); return true;               // shuffleSprites
    case 39: {  // moveSprite
      const int32_t done = o.popInt();
      const int32_t steps = o.popInt();
      const int32_t delay = o.popInt();
      const int32_t y = o.popInt();
      const int32_t x = o.popInt();
      // The sprite handle, the first argument, comes off last; it is checked only after all the
      // others are off the stack.
      TKtSpriteObject* sprite = SpriteOf("moveSprite", o.popInt(), false);
      MoveSprite(*sprite, x, y, delay, steps, done);
      return true;
    }
    case 40: {  // snapToSlot
      TSlotParameters p;
      p.y = o.popInt();
      p.x = o.popInt();
      p.mode = o.popInt();
      p.occupiedTag = o.popString();
      p.maxDistance = o.popInt();
      p.slotTag = o.popString();
      TKtSpriteObject* sprite = SpriteOf("snapToSlot", o.popInt(), false);
      // The parameters are kept in the arrangement before the snap, since SnapToSlot reads them
      // from there.
      slotParameters_ = std::move(p);
      SnapToSlot(*sprite);
      return true;
    }
    case 53: {  // snapToNearest
      const int32_t maxDistance = o.popInt();
      const std::string tag = o.popString();
      // Handle 0 is accepted here and gives a null sprite, which SnapToNearest ignores.
      TKtSpriteObject* sprite = SpriteOf("snapToNearest", o.popInt(), true);
      // INT64_MAX for both axis offsets means only the distance limits the search.
      SnapToNearest(sprite, tag, maxDistance, INT64_MAX, INT64_MAX);
      return true;
    }
    case 74: {  // snapToNearestWithin
      const int32_t maxDy = o.popInt();
      const int32_t maxDx = o.popInt();
      const int32_t maxDistance = o.popInt();
      const std::string tag = o.popString();
      TKtSpriteObject* sprite = SpriteOf("snapToNearestWithin", o.popInt(), true);
      SnapToNearest(sprite, tag, maxDistance, maxDx, maxDy);
      return true;
    }
    case 54: {  // slideInSlots
      const int32_t y = o.popInt();
      const int32_t x = o.popInt();
      const int32_t mode = o.popInt();
      const std::string bubbleTag = o.popString();
      const std::string slotTags = o.popString();
      TKtSpriteObject* sprite = SpriteOf("slideInSlots", o.popInt(), false);
      SlideInSlots(*sprite, slotTags, bubbleTag, mode, x, y);
      return true;
    }
    case 85:     // allTagsRelated
    case 109: {  // countTagsRelated
      const char* name = index == 85 ? "allTagsRelated" : "countTagsRelated";
      o.popInt();  // not used
      const int32_t limit = o.popInt();
      std::vector<std::pair<std::string, std::string>> pairs;
      if (index == 85) {
        std::string tag2 = o.popString();
        std::string tag1 = o.popString();
        pairs.emplace_back(std::move(tag1), std::move(tag2));
      } else {
        // Pairs are written tag1>tag2|tag1>tag2...: both characters separate.
        const std::string text = o.popString();
        std::string items = text;
        for (char& c : items)
          if (c == '>') c = '|';
        TKtSet set;
        set.SetText(items);
        if (set.Count() % 2 != 0) {
          // The relation argument still lies below the pair list; it is popped before raising so
          // all of this message's arguments are consumed, as on the normal path.
          o.popInt();
          throw EMwException(std::string(name) + ": the pair list \"" + text + "\" ends in a tag without a partner");
        }
        // Items come in order, so items 0 and 1 form the first pair: "a>b|c>d" becomes "a|b|c|d",
        // giving (a, b) and (c, d).
        for (int i = 0; i + 1 < set.Count(); i += 2) pairs.emplace_back(set.Item(i), set.Item(i + 1));
      }
      const int32_t relation = o.popInt();
      if (relation < 0 || relation > 2)
        throw EMwException(std::string(name) + ": unknown relation " + std::to_string(relation) +
                           " (0 distance, 1 overlap or 2 centre inside expected)");
      int32_t total = 0, matched = 0;
      for (const auto& [tag1, tag2] : pairs) RelateTags(relation, tag1, tag2, limit, total, matched);
      // allTagsRelated also holds when no sprite carries tag1, as total and matched are then both
      // 0.
      if (index == 85)
        o.pushBool(matched == total);
      else
        o.pushInt(static_cast<int32_t>(static_cast<uint32_t>(matched) * 65536u + static_cast<uint32_t>(total)));
      return true;
    }
    // The handle RelateTags last stored in lastMatch_.
    case 115: o.pushInt(lastMatch_); return true;  // getLastMatch
    case 134: StoreSpritePositions(); return true;  // storeSpritePositions
    default: return false;
  }
}

// ---------------------------------------------------------------------------
// Relations and selection

bool TKtSpriteArrangement::SpritesOverlap(TKtSpriteObject& a, TKtSpriteObject& b) const {
  return Intersect(S(a), S(b));
}

bool TKtSpriteArrangement::AllWithinDistance(const std::string& tagA, const std::string& tagB,
                                             int32_t maxDistance) const {
  const std::vector<TKtSpriteObject*> sprites = Sprites();
  for (TKtSpriteObject* a : sprites) {
    if (!HasTag(*a, tagA)) continue;
    // Every pair of a tagA sprite and another tagB sprite must lie within maxDistance, a sprite
    // never being paired with itself; with no such pair the answer is true. Distances are rounded
    // first, so 10.5 counts as 11.
    for (TKtSpriteObject* b : sprites)
      if (b != a && HasTag(*b, tagB) && RoundedDistance(S(*a).Centre(), S(*b).Centre()) > maxDistance) return false;
  }
  return true;
}

bool TKtSpriteArrangement::AllOverlap(const std::string& tagA, const std::string& tagB) const {
  const std::vector<TKtSpriteObject*> sprites = Sprites();
  for (TKtSpriteObject* a : sprites) {
    if (!HasTag(*a, tagA)) continue;
    // As in AllWithinDistance, but each pair must overlap instead.
    for (TKtSpriteObject* b : sprites)
      if (b != a && HasTag(*b, tagB) && !Intersect(S(*a), S(*b))) return false;
  }
  return true;
}

int32_t TKtSpriteArrangement::FindSpriteByTags(const std::string& tags) const {
  TKtSet wanted;
  wanted.SetText(tags);
  // The first sprite carrying every tag of the set is returned; a set without items matches the
  // first sprite, and 0 means none matched.
  for (TKtSpriteObject* sprite : Sprites()) {
    bool all = true;
    for (const std::string& tag : wanted.Items())
      if (!HasTag(*sprite, tag)) {
        all = false;
        break;
      }
    if (all) return sprite->Handle();
  }
  return 0;
}

// For each sprite with tag1, total grows by one, and matched by one when at least one other tag2
// sprite relates to it; the search stops at the first such partner, whose handle becomes
// lastMatch_. Calls for several pairs add up in the same counters.
void TKtSpriteArrangement::RelateTags(int32_t relation, const std::string& tag1, const std::string& tag2,
                                      int32_t limit, int32_t& total, int32_t& matched) {
  const std::vector<TKtSpriteObject*> sprites = Sprites();
  for (TKtSpriteObject* a : sprites) {
    if (!HasTag(*a, tag1)) continue;
    ++total;
    const mw::TSprite& sa = S(*a);
    for (TKtSpriteObject* b : sprites) {
      if (b == a || !HasTag(*b, tag2)) continue;
      const mw::TSprite& sb = S(*b);
      bool related = false;
      switch (relation) {
        case 0: related = RoundedDistance(sa.Centre(), sb.Centre()) <= limit; break;
        case 1: related = Intersect(sa, sb); break;
        // Relation 2: the centre of a lies inside the bounds of b.
        default: related = sb.BoundsRect().contains(sa.Centre()); break;
      }
      if (related) {
        ++matched;
        lastMatch_ = b->Handle();
        break;
      }
    }
  }
}

void TKtSpriteArrangement::StoreSpritePositions() {
  for (TKtSpriteObject* sprite : Sprites()) {
    const mw::TSprite& s = S(*sprite);
    // Stored as "left top" in pixels, such as "40 120", replacing any earlier value.
    sprite->SetProperty("_storedPosition", std::to_string(s.Left()) + " " + std::to_string(s.Top()));
  }
}

// ---------------------------------------------------------------------------
// Moves

void TKtSpriteArrangement::ShuffleSprites(const std::string& tag) {
  std::vector<TKtSpriteObject*> list;
  for (TKtSpriteObject* sprite : Sprites())
    if (HasTag(*sprite, tag)) list.push_back(sprite);
  const int32_t count = static_cast<int32_t>(list.size());
  // With fewer than two sprites there is nothing to swap, and the stage is not suspended.
  if (count < 2) return;
  // Repaints wait until the whole shuffle is done, so it shows as one change.
  TStageUpdate update(Host());
  // One sprite surely changes place with another...
  const int32_t a = kt::RandomRange(0, count - 1);
  int32_t b = a;
  while (b == a) b = kt::RandomRange(0, count - 1);
  SwapPositions(S(*list[a]), S(*list[b]));
  // Sprite a is taken out so it keeps the place it got from b; b stays in the list and may move
  // again.
  list.erase(list.begin() + a);
  // ...then the others are shuffled among themselves.
  const int32_t rest = static_cast<int32_t>(list.size());
  for (int32_t i = 0; i < rest; ++i) {
    // Each remaining position is swapped with one at or after it, chosen at random, in
    // Fisher–Yates order.
    const int32_t j = kt::RandomRange(i, rest - 1);
    if (j != i) SwapPositions(S(*list[i]), S(*list[j]));
  }
}

void TKtSpriteArrangement::MoveSprite(TKtSpriteObject& sprite, int32_t x, int32_t y, int32_t delay, int32_t steps,
                                      int32_t done) {
  // A step count of 0 has no step size: refused before anything moves.
  if (steps == 0) throw EMwException("moveSprite: the number of steps must not be 0");
  const int32_t handle = sprite.Handle();
  {
    TInputOff input(Host());
    // A negative step count moves nothing, yet the done callback below still runs.
    if (steps > 0) {
      mw::TSprite& s = S(sprite);
      double fx = s.Left(), fy = s.Top();
      // Each step adds an equal fraction of the way, summed in doubles and rounded only when
      // placed: from 0 to 10 in 4 steps gives 2.5, 5, 7.5, 10, placed at 2, 5, 8, 10.
      const double dx = (static_cast<double>(x) - s.Left()) / steps;
      const double dy = (static_cast<double>(y) - s.Top()) / steps;
      for (int32_t i = 0; i < steps; ++i) {
        // Nothing runs between the steps, but the sprite is looked up anew
        // all the same: a stage repaint must not find it freed.
        TKtSpriteObject* live = Find(handle);
        if (!live) break;
        fx += dx;
        fy += dy;
        S(*live).SetPosition(RoundEven(fx), RoundEven(fy));
        // The delay blocks the thread between steps while input is off.
        if (delay > 0) QThread::msleep(static_cast<unsigned long>(delay));
      }
    }
  }
  // The input guard has ended by now, so the callback runs with input enabled; it gets 0 on the
  // stack.
  if (done != 0) {
    owner_.pushInt(0);
    owner_.runCode(done);
  }
}

// The target is a top-left position chosen so the centre ends on point: with Left 100, centre x
// 120 and point x 50, targetX is 30, and each of the kGlideSteps steps adds (30 - 100) /
// kGlideSteps.
TKtSpriteArrangement::TGlide TKtSpriteArrangement::MakeGlide(TKtSpriteObject& sprite, QPoint point) {
  const mw::TSprite& s = S(sprite);
  const QPoint centre = s.Centre();
  const double targetX = static_cast<double>(point.x()) + s.Left() - centre.x();
  const double targetY = static_cast<double>(point.y()) + s.Top() - centre.y();
  TGlide glide;
  glide.sprite = sprite.Handle();
  glide.stepsLeft = kGlideSteps;
  glide.x = s.Left();
  glide.y = s.Top();
  glide.dx = (targetX - s.Left()) / kGlideSteps;
  glide.dy = (targetY - s.Top()) / kGlideSteps;
  return glide;
}

// Returns false only when the sprite vanished, marking the glide done; a glide with no steps left
// counts as success.
bool TKtSpriteArrangement::Step(TGlide& glide) {
  if (glide.stepsLeft <= 0) return true;
  TKtSpriteObject* sprite = Find(glide.sprite);
  if (!sprite) {
    glide.stepsLeft = 0;
    return false;
  }
  glide.x += glide.dx;
  glide.y += glide.dy;
  --glide.stepsLeft;
  S(*sprite).SetPosition(RoundEven(glide.x), RoundEven(glide.y));
  return true;
}

void TKtSpriteArrangement::Finish(TGlide& glide) {
  // Runs the remaining steps at once, so the sprite lands where the timer would have put it.
  while (glide.stepsLeft > 0)
    if (!Step(glide)) break;
}

void TKtSpriteArrangement::StartGlide(TKtSpriteObject& sprite, QPoint point) {
  // Only one glide runs at a time: the one before lands on its target first.
  FinishGlide();
  glide_ = MakeGlide(sprite, point);
  glideTimer_->start();
}

void TKtSpriteArrangement::GlideTick() {
  // The owner is held alive for the whole tick.
  TKtObject::TKeepAlive keep(owner_);
  try {
    // The timer keeps going only while steps remain; a vanished sprite, the last step or an error
    // ends the glide.
    if (Step(glide_) && glide_.stepsLeft > 0) return;
  } catch (const std::exception& e) {
    ReportScriptError(e);
  }
  glideTimer_->stop();
  glide_ = TGlide();
}

void TKtSpriteArrangement::FinishGlide() {
  glideTimer_->stop();
  Finish(glide_);
  glide_ = TGlide();
}

void TKtSpriteArrangement::FinishSlide() {
  slideTimer_->stop();
  for (TGlide& glide : slide_) Finish(glide);
  slide_.clear();
  EndSlide();
}

void TKtSpriteArrangement::StartSlide(std::vector<TGlide> glides) {
  // The glides replace the list; SlideInSlots finishes any slide before with FinishSlide.
  slide_ = std::move(glides);
  if (slide_.empty()) {
    // An empty slide ends at once, giving back input SlideInSlots may have taken.
    EndSlide();
    return;
  }
  slideTimer_->start();
}

void TKtSpriteArrangement::SlideTick() {
  TKtObject::TKeepAlive keep(owner_);
  bool left = false;
  try {
    // All glides step inside one suspended repaint, so the sprites of a slide move together.
    TStageUpdate update(Host());
    for (TGlide& glide : slide_) {
      // A glide whose sprite vanished stops; the others go on.
      Step(glide);
      if (glide.stepsLeft > 0) left = true;
    }
  } catch (const std::exception& e) {
    ReportScriptError(e);
    // An error ends the whole slide rather than repeating every tick.
    left = false;
  }
  if (left) return;
  slideTimer_->stop();
  slide_.clear();
  EndSlide();
}

void TKtSpriteArrangement::EndSlide() {
  // The flag makes the release happen once, and only when a slide took input itself.
  if (!slideHoldsInput_) return;
  slideHoldsInput_ = false;
  if (TIKtSystemHost* host = Host()) host->SetInputEnabled(true);
}

// ---------------------------------------------------------------------------
// Slots

void TKtSpriteArrangement::SnapToSlot(TKtSpriteObject& sprite) {
  // A glide still under way ends at its target first, so that no sprite is
  // left half-way and the positions below are final.
  FinishGlide();
  // These are the parameters the snapToSlot message stored just before.
  const TSlotParameters& p = slotParameters_;
  const std::vector<TKtSpriteObject*> sprites = Sprites();
  slotList_.clear();
  // slotList_ is rebuilt on every snap from the sprites carrying slotTag.
  for (TKtSpriteObject* other : sprites)
    if (HasTag(*other, p.slotTag)) slotList_.push_back(other->Handle());

  mw::TSprite& s = S(sprite);
  const QPoint centre = s.Centre();
  TKtSpriteObject* nearest = nullptr;
  double best = 0;
  for (int32_t handle : slotList_) {
    TKtSpriteObject* slot = Find(handle);
    const double d = Distance(centre, S(*slot).Centre());
    // Slots farther than maxDistance, compared unrounded, are skipped; among equal distances the
    // first slot found wins.
    if (d > p.maxDistance) continue;
    if (!nearest || d < best) {
      nearest = slot;
      best = d;
    }
  }
  // No slot in reach: the sprite stays where it was dropped.
  if (!nearest) return;
  s.SetCentre(S(*nearest).Centre());

  // Somebody already sits on that slot: either the newcomer or the one there
  // goes to (x, y).
  const QPoint now = s.Centre();
  for (TKtSpriteObject* other : sprites) {
    if (other == &sprite || !HasTag(*other, p.occupiedTag) || S(*other).Centre() != now) continue;
    // Mode 0 sends the newcomer to (x, y), mode 1 the sprite already there; any other mode leaves
    // both on the slot. Only the first occupant found counts.
    if (p.mode == 0)
      StartGlide(sprite, QPoint(p.x, p.y));
    else if (p.mode == 1)
      StartGlide(*other, QPoint(p.x, p.y));
    return;
  }
}

void TKtSpriteArrangement::SnapToNearest(TKtSpriteObject* sprite, const std::string& tag, int32_t maxDistance,
                                         int64_t maxDx, int64_t maxDy) {
  // A null sprite (handle 0), an empty tag or a limit of 0 or less does nothing.
  if (!sprite || tag.empty() || maxDistance <= 0) return;
  mw::TSprite& s = S(*sprite);
  const QPoint centre = s.Centre();
  TKtSpriteObject* nearest = nullptr;
  double best = 0;
  for (TKtSpriteObject* other : Sprites()) {
    // Unlike HasTag, this asks the tag set directly for one tag.
    if (other == sprite || !other->Tags().Contains(tag)) continue;
    const QPoint c = S(*other).Centre();
    const double d = Distance(centre, c);
    if (d > maxDistance) continue;
    // Axis offsets are compared in 64 bits against the limits, which are INT64_MAX for
    // snapToNearest.
    if (std::llabs(static_cast<int64_t>(c.x()) - centre.x()) > maxDx) continue;
    if (std::llabs(static_cast<int64_t>(c.y()) - centre.y()) > maxDy) continue;
    if (!nearest || d < best) {
      nearest = other;
      best = d;
    }
  }
  if (nearest) s.SetCentre(S(*nearest).Centre());
}

void TKtSpriteArrangement::SlideInSlots(TKtSpriteObject& sprite, const std::string& candidates,
                                        const std::string& bubbleTag, int32_t mode, int32_t x, int32_t y) {
  // The slide before ends at once, its sprites at their places.
  FinishSlide();
  // Sprites and the dropped sprite's centre are read after the finish, so they are final
  // positions.
  const std::vector<TKtSpriteObject*> sprites = Sprites();
  const QPoint centre = S(sprite).Centre();

  // The slot under the dropped sprite names the row: the one candidate tag
  // it carries.
  TKtSet wanted;
  wanted.SetText(candidates);
  std::string slotTag;
  TKtSpriteObject* target = nullptr;
  for (TKtSpriteObject* other : sprites) {
    // The target slot sits exactly under the dropped sprite's centre and carries exactly one
    // candidate tag; a sprite with none or several is passed over.
    if (other == &sprite || S(*other).Centre() != centre) continue;
    TKtSet shared;
    shared.Assign(other->Tags());
    shared.Intersect(wanted);
    if (shared.Count() != 1) continue;
    slotTag = shared.Item(0);
    target = other;
    break;
  }
  // Dropped on no slot of a row: nothing slides and input is untouched.
  if (!target) return;

  // Pair every slot of the row with the bubble sitting on it. The dropped
  // sprite is not paired: it lies on the target slot only because it was
  // dropped there, and the place it came from is the free slot of the row.
  std::vector<TKtSpriteObject*> bubbles;
  TKtSlotBubbleList row;
  for (TKtSpriteObject* other : sprites)
    if (other != &sprite && !HasTag(*other, slotTag) && HasTag(*other, bubbleTag)) bubbles.push_back(other);
  // Each slot, in manager order, takes the first bubble not yet paired whose centre equals its
  // own, or none.
  for (TKtSpriteObject* slot : sprites) {
    if (slot == &sprite || !HasTag(*slot, slotTag)) continue;
    TKtSpriteObject* bubble = nullptr;
    for (TKtSpriteObject* candidate : bubbles)
      if (row.IndexOfBubble(candidate) < 0 && S(*candidate).Centre() == S(*slot).Centre()) {
        bubble = candidate;
        break;
      }
    row.Add(slot, bubble);
  }
  const int32_t c = row.IndexOfSlot(target);
  if (c < 0) return;
  TKtSpriteObject* occupant = row.Items(c).Bubble;
  // The target slot is empty: the dropped sprite simply stays there.
  if (!occupant) return;

  if (TIKtSystemHost* host = Host()) {
    // Input is taken once; a slide started while the flag is set keeps it set.
    if (!slideHoldsInput_) host->SetInputEnabled(false);
    slideHoldsInput_ = true;
  }
  std::vector<TGlide> glides;
  const QPoint home(x, y);
  // Mode 1 sends the occupant to (x, y), first raising it and the dropped sprite out of the
  // background; mode 2 sends the dropped sprite instead.
  if (mode == 1) {
    for (TKtSpriteObject* front : {occupant, &sprite})
      if (S(*front).Background()) S(*front).BringToFront();
    glides.push_back(MakeGlide(*occupant, home));
  } else if (mode == 2) {
    glides.push_back(MakeGlide(sprite, home));
  } else if (mode == 0) {
    // The dropped sprite left a gap in the row; the bubbles between that gap
    // and the target close it, each moving one slot towards it.
    const int32_t n = row.FindFreeSlot(c);
    if (n < 0) {
      glides.push_back(MakeGlide(sprite, home));
    } else if (n < c) {
      // Example with c = 3 and n = 1: the bubbles on slots 2 and 3 glide to slots 1 and 2, leaving
      // slot 3 to the dropped sprite; a slot without a bubble adds no glide.
      for (int32_t k = n + 1; k <= c; ++k)
        if (TKtSpriteObject* bubble = row.Items(k).Bubble)
          glides.push_back(MakeGlide(*bubble, S(*row.Items(k - 1).Slot).Centre()));
    } else {
      // The mirror case, n after c: each bubble from slot c up to n - 1 glides one slot towards n.
      for (int32_t k = c; k < n; ++k)
        if (TKtSpriteObject* bubble = row.Items(k).Bubble)
          glides.push_back(MakeGlide(*bubble, S(*row.Items(k + 1).Slot).Centre()));
    }
  }
  // Any other mode gives no glides, and StartSlide then ends the slide at once.
  StartSlide(std::move(glides));
}
