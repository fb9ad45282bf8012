#pragma once
// The value stack shared by the processor and the object handlers: a growable
// array of bytes holding 32-bit little-endian cells, with a hard upper limit.
#include <cstdint>
#include <cstring>

#include "mw/mwexcept.h"

// Codes: 0 overflow, 1 underflow, 2 bad ReadAt offset, 3 bad WriteAt offset.
class EKtStack : public EMwCodeException {
public:
  explicit EKtStack(int32_t code) : EMwCodeException(code) {}
};

class TKtStack {
public:
  // Sizes the director uses.
  static constexpr int32_t kInitialSize = 32768;
  static constexpr int32_t kMaxSize = 1048576;
  static constexpr int32_t kGrowBy = 32768;

  // All sizes in bytes. A negative size or growth step, or a limit below the
  // initial size, fails the internal check.
  TKtStack(int32_t initialSize = kInitialSize, int32_t maxSize = kMaxSize, int32_t growBy = kGrowBy);
  ~TKtStack();
  TKtStack(const TKtStack&) = delete;
  TKtStack& operator=(const TKtStack&) = delete;

  // Appends one cell; raises code 0 when the stack would pass MaxSize.
  void Push(int32_t value) {
    if (size_ > capacity_ - 4) Grow(int64_t(size_) + 4);
    std::memcpy(buffer_ + size_, &value, 4);
    size_ += 4;
  }

  // Removes and returns the top cell; raises code 1 when fewer than 4 bytes
  // are in use.
  int32_t Pop() {
    if (size_ < 4) throw EKtStack(1);
    size_ -= 4;
    int32_t value;
    std::memcpy(&value, buffer_ + size_, 4);
    return value;
  }

  // The cell that starts at byte `offset` (any alignment); only bytes in use
  // are addressable.
  int32_t ReadAt(int32_t offset) const {
    if (offset < 0 || offset > size_ - 4) throw EKtStack(2);
    int32_t value;
    std::memcpy(&value, buffer_ + offset, 4);
    return value;
  }

  void WriteAt(int32_t offset, int32_t value) {
    if (offset < 0 || offset > size_ - 4) throw EKtStack(3);
    std::memcpy(buffer_ + offset, &value, 4);
  }

  // Pushes `count` zero cells; a negative count fails the internal check.
  void PushZeros(int32_t count);
  // Sets the number of bytes in use without clearing anything; raises code 1
  // for a negative size and code 0 beyond MaxSize.
  void SetSize(int32_t newSize);
  // Grows the buffer to `newCapacity` bytes, keeping the contents; the check
  // Capacity <= newCapacity <= MaxSize is an internal one.
  void SetCapacity(int32_t newCapacity);

  int32_t Size() const { return size_; }
  int32_t Capacity() const { return capacity_; }
  int32_t MaxSize() const { return maxSize_; }
  int32_t GrowBy() const { return growBy_; }

private:
  // The processor keeps the buffer, size and capacity in locals while it runs
  // and writes the size back before anything else can look at the stack.
  friend class TKtProcessor;

  // Makes room for newSize bytes, growing by GrowBy beyond it up to MaxSize;
  // raises code 0 when newSize exceeds MaxSize.
  void Grow(int64_t newSize);

  uint8_t* buffer_ = nullptr;
  int32_t capacity_ = 0;
  int32_t growBy_;
  int32_t maxSize_;
  int32_t size_ = 0;
};
