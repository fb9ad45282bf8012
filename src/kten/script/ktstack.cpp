#include "kten/script/ktstack.h"

#include <algorithm>
#include <cstdlib>

#include "platform/dialogs.h"

TKtStack::TKtStack(int32_t initialSize, int32_t maxSize, int32_t growBy) : growBy_(growBy), maxSize_(maxSize) {
  if (initialSize < 0 || maxSize < initialSize || growBy < 0) platform::InternalError();
  buffer_ = static_cast<uint8_t*>(std::malloc(initialSize > 0 ? initialSize : 1));
  if (!buffer_) throw std::bad_alloc();
  capacity_ = initialSize;
}

TKtStack::~TKtStack() { std::free(buffer_); }

void TKtStack::Grow(int32_t newSize) {
  if (newSize > maxSize_) throw EKtStack(0);
  SetCapacity(static_cast<int32_t>(std::min<int64_t>(int64_t(newSize) + growBy_, maxSize_)));
}

void TKtStack::PushZeros(int32_t count) {
  if (count < 0) platform::InternalError();
  for (int32_t i = 0; i < count; ++i) Push(0);
}

void TKtStack::SetSize(int32_t newSize) {
  if (newSize < 0) throw EKtStack(1);
  if (newSize > capacity_) Grow(newSize);
  size_ = newSize;
}

void TKtStack::SetCapacity(int32_t newCapacity) {
  if (newCapacity < capacity_ || newCapacity > maxSize_) platform::InternalError();
  if (newCapacity == capacity_) return;
  // realloc keeps the contents and leaves the new bytes as they are.
  auto* grown = static_cast<uint8_t*>(std::realloc(buffer_, newCapacity));
  if (!grown) throw std::bad_alloc();
  buffer_ = grown;
  capacity_ = newCapacity;
}
