/*
 * Pairs slots with the bubbles resting on them, owning each pair through unique_ptr while the
 * sprites themselves stay unowned.
 */
#include "kten/stage/ktsprlst.h"

#include "platform/dialogs.h"

void TKtSlotBubbleList::Add(TKtSpriteObject* slot, TKtSpriteObject* bubble) {
  if (!slot) platform::InternalError();
  items_.push_back(std::make_unique<TKtSlotBubble>(TKtSlotBubble{slot, bubble}));
}

int32_t TKtSlotBubbleList::IndexOfSlot(const TKtSpriteObject* slot) const {
  for (size_t i = 0; i < items_.size(); ++i)
    if (items_[i]->Slot == slot) return static_cast<int32_t>(i);
  return -1;
}

int32_t TKtSlotBubbleList::IndexOfBubble(const TKtSpriteObject* bubble) const {
  for (size_t i = 0; i < items_.size(); ++i)
    if (items_[i]->Bubble == bubble) return static_cast<int32_t>(i);
  return -1;
}

// Example: five slots with only slot 2 free and n = 3: the upward pass checks 3 and 4, and the
// downward pass returns 2. A negative n skips the downward pass.
int32_t TKtSlotBubbleList::FindFreeSlot(int32_t n) const {
  int32_t count = Count();
  for (int32_t i = n < 0 ? 0 : n; i < count; ++i)
    if (!items_[i]->Bubble) return i;
  for (int32_t i = (n > count ? count : n) - 1; i >= 0; --i)
    if (!items_[i]->Bubble) return i;
  return -1;
}
