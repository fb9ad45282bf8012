#pragma once
// A plain, non-owning list of sprite objects, and the list of slot and bubble
// pairs behind the arrangement in which a piece is dropped into a row of slots.
#include <cstdint>
#include <memory>
#include <vector>

class TKtSpriteObject;

class TKtSpriteList {
public:
  void Add(TKtSpriteObject* sprite) { items_.push_back(sprite); }
  int32_t Count() const { return static_cast<int32_t>(items_.size()); }
  TKtSpriteObject* Items(int32_t i) const { return items_.at(static_cast<size_t>(i)); }
  void Delete(int32_t i) { items_.erase(items_.begin() + i); }
  // Removes every entry and frees none.
  void Clear() { items_.clear(); }

private:
  std::vector<TKtSpriteObject*> items_;
};

struct TKtSlotBubble {
  TKtSpriteObject* Slot = nullptr;    // never empty
  TKtSpriteObject* Bubble = nullptr;  // the sprite on the slot, or none
};

class TKtSlotBubbleList {
public:
  // Appends a pair; an empty slot is an internal error.
  void Add(TKtSpriteObject* slot, TKtSpriteObject* bubble);
  int32_t Count() const { return static_cast<int32_t>(items_.size()); }
  TKtSlotBubble& Items(int32_t i) { return *items_.at(static_cast<size_t>(i)); }
  int32_t IndexOfSlot(const TKtSpriteObject* slot) const;
  int32_t IndexOfBubble(const TKtSpriteObject* bubble) const;
  // A pair without a bubble, searched upward from n, then downward from n-1;
  // -1 when every slot is taken.
  int32_t FindFreeSlot(int32_t n) const;
  void Clear() { items_.clear(); }

private:
  std::vector<std::unique_ptr<TKtSlotBubble>> items_;
};
