#include "kten/script/ktstack.h"

#include <algorithm>
#include <cstdlib>
#include <new>

#include "platform/dialogs.h"

TKtStack::TKtStack(int32_t initialSize, int32_t maxSize, int32_t growBy) : growBy_(growBy), maxSize_(maxSize) {
  if (initialSize < 0 || maxSize < initialSize || growBy < 0) platform::InternalError();
  buffer_ = static_cast<uint8_t*>(std::malloc(initialSize > 0 ? size_t(initialSize) : 1));
  if (!buffer_) throw std::bad_alloc();
  capacity_ = initialSize;
}

TKtStack::~TKtStack() { std::free(buffer_); }

void TKtStack::Grow(int64_t newSize) {
  if (newSize > maxSize_) throw EKtStack(0);
  SetCapacity(static_cast<int32_t>(std::min<int64_t>(newSize + growBy_, maxSize_)));
}

void TKtStack::PushZeros(int32_t count) {
  if (count < 0) platform::InternalError();
  // Same result as `count` single pushes, including how the buffer grows and
  // the cells already pushed when the limit is reached, without a call per cell.
  while (count > 0) {
    if (size_ > capacity_ - 4) Grow(int64_t(size_) + 4);
    int32_t fit = std::min(count, (capacity_ - size_) / 4);
    std::memset(buffer_ + size_, 0, size_t(fit) * 4);
    size_ += fit * 4;
    count -= fit;
  }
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
  auto* grown = static_cast<uint8_t*>(std::realloc(buffer_, size_t(newCapacity)));
  if (!grown) throw std::bad_alloc();
  buffer_ = grown;
  capacity_ = newCapacity;
}
