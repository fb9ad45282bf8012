#pragma once
// Sprite arrangement by tags, the part of the system object behind exercises
// built from sprites: relation tests between tagged sprites, snapping a dropped
// sprite to the nearest slot, sliding a row of bubbles along slots, animated
// moves, shuffling and storing positions.
//
// A sprite has tag T when "|" + T + "|" occurs in "|" + its tags text + "|";
// so T may hold several adjacent tags, and an empty T matches every sprite.
//
// Animations run on two 30 ms timers: the glide timer moves one sprite (a
// snap that finds its slot occupied), the slide timer moves the sprites of one
// slide together. Sprites are remembered by handle, so a sprite destroyed in
// the middle of an animation simply drops out of it.
#include <QPoint>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class QTimer;
class TKtSystemObject;
class TKtSpriteObject;
class TIKtSystemHost;

class TKtSpriteArrangement {
public:
  // Steps and interval of every glide.
  static constexpr int kGlideSteps = 10;
  static constexpr int kGlideInterval = 30;

  // What the last snapToSlot was asked.
  struct TSlotParameters {
    std::string slotTag;
    int32_t maxDistance = 0;
    std::string occupiedTag;
    int32_t mode = 0;
    int32_t x = 0, y = 0;
  };

  // The timers are created stopped with the owner.
  explicit TKtSpriteArrangement(TKtSystemObject& owner);
  ~TKtSpriteArrangement();
  TKtSpriteArrangement(const TKtSpriteArrangement&) = delete;
  TKtSpriteArrangement& operator=(const TKtSpriteArrangement&) = delete;

  // Handles an arrangement message of the system object, taking its arguments
  // from the stack; false for any other index.
  bool HandleMessage(int32_t index);
  // Stops both timers (the owner is being destroyed); a slide that was
  // running gives input back.
  void Stop();

  bool GlideRunning() const;
  bool SlideRunning() const;
  int32_t LastMatch() const { return lastMatch_; }
  const TSlotParameters& SlotParameters() const { return slotParameters_; }
  // Handles of the sprites that carried the slot tag at the last snapToSlot.
  const std::vector<int32_t>& SlotList() const { return slotList_; }

private:
  // One sprite moving its top-left from where it was to a target.
  struct TGlide {
    int32_t sprite = 0;
    int stepsLeft = 0;
    double x = 0, y = 0, dx = 0, dy = 0;
  };

  // The live sprite object of a handle; 0 gives null when zeroAllowed, any
  // other handle that names no sprite raises "<message>: $... is not a sprite".
  TKtSpriteObject* SpriteOf(const char* message, int32_t handle, bool zeroAllowed) const;
  std::vector<TKtSpriteObject*> Sprites() const;
  TKtSpriteObject* Find(int32_t handle) const;
  TIKtSystemHost* Host() const;

  bool SpritesOverlap(TKtSpriteObject& a, TKtSpriteObject& b) const;
  bool AllWithinDistance(const std::string& tagA, const std::string& tagB, int32_t maxDistance) const;
  bool AllOverlap(const std::string& tagA, const std::string& tagB) const;
  int32_t FindSpriteByTags(const std::string& tags) const;
  void ShuffleSprites(const std::string& tag);
  void MoveSprite(TKtSpriteObject& sprite, int32_t x, int32_t y, int32_t delay, int32_t steps, int32_t done);
  void SnapToSlot(TKtSpriteObject& sprite);
  void SnapToNearest(TKtSpriteObject* sprite, const std::string& tag, int32_t maxDistance, int64_t maxDx,
                     int64_t maxDy);
  void SlideInSlots(TKtSpriteObject& sprite, const std::string& candidates, const std::string& bubbleTag,
                    int32_t mode, int32_t x, int32_t y);
  // Counts the tag1 sprites (total) and those in relation with a tag2 sprite
  // (matched); the relation was checked by the caller.
  void RelateTags(int32_t relation, const std::string& tag1, const std::string& tag2, int32_t limit,
                  int32_t& total, int32_t& matched);
  void StoreSpritePositions();

  // A glide that brings the sprite's centre onto point.
  static TGlide MakeGlide(TKtSpriteObject& sprite, QPoint point);
  // One step; false when the sprite is gone.
  bool Step(TGlide& glide);
  // Runs a glide to its end at once.
  void Finish(TGlide& glide);
  void StartGlide(TKtSpriteObject& sprite, QPoint point);
  // Ends the running glide or slide at once, at its targets.
  void FinishGlide();
  void FinishSlide();
  void GlideTick();
  void StartSlide(std::vector<TGlide> glides);
  void SlideTick();
  void EndSlide();

  TKtSystemObject& owner_;
  int32_t lastMatch_ = 0;
  std::unique_ptr<QTimer> glideTimer_;
  TGlide glide_;
  TSlotParameters slotParameters_;
  std::vector<int32_t> slotList_;
  std::unique_ptr<QTimer> slideTimer_;
  std::vector<TGlide> slide_;
  // Input was disabled for the slide and comes back when it ends.
  bool slideHoldsInput_ = false;
};
