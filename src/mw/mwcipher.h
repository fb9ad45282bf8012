#pragma once
// The position-keyed ciphers of the archive format and the streams built on
// them: TMwCipherStream enciphers on write and deciphers on read, keyed by each
// byte's absolute position in the parent stream; TMwClientStream presents a
// window [offset, offset + size) of another stream as a stream starting at 0.
#include <array>
#include <cstdint>
#include <memory>

#include "mw/mwstream.h"

enum TMwCipherType : uint8_t { ctNone = 0, ctXor = 1, ctRolling = 2, ctSubst = 3 };

namespace mw {

// Key material. These are constants of the file format: archives written with
// them must stay readable, so they never change.
inline constexpr uint8_t kXorKeyByte = 0x6D;
// 251 bytes, index 0..250.
const std::array<uint8_t, 251>& RollingKey();
// SubstDecode is the inverse permutation of SubstEncode.
const std::array<uint8_t, 256>& SubstEncode();
const std::array<uint8_t, 256>& SubstDecode();

// Transforms n bytes in place whose first byte sits at absolute position
// `position` (never negative). For types 0..2 both directions are the same.
void Decipher(uint8_t type, void* data, int64_t n, int64_t position);
void Encipher(uint8_t type, void* data, int64_t n, int64_t position);

}  // namespace mw

class TMwCipherStream : public TMwStream {
public:
  // Raises EMwException "Error #2719" for a type above 3.
  TMwCipherStream(TMwStream& parent, uint8_t cipherType);

  // Reads from the parent and deciphers in the caller's buffer.
  int64_t Read(void* buffer, int64_t count) override;
  // Enciphers through the 64 KiB work buffer; the caller's buffer is untouched.
  // Answers the number of bytes the parent accepted.
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, int origin) override { return parent_.Seek(offset, origin); }
  int64_t Size() override { return parent_.Size(); }

  uint8_t CipherType() const { return cipherType_; }
  TMwStream& Parent() { return parent_; }

  static constexpr int64_t kWorkBufferSize = 65536;

private:
  TMwStream& parent_;
  uint8_t cipherType_;
  std::unique_ptr<uint8_t[]> work_;
};

class TMwClientStream : public TMwStream {
public:
  // Neither value is checked against the parent's size.
  TMwClientStream(TMwStream& parent, int64_t offset, int64_t size);

  // Reads at most up to the window's end; 0 bytes past it.
  int64_t Read(void* buffer, int64_t count) override;
  // Writes at the window position; the window grows when the write ends past it.
  int64_t Write(const void* buffer, int64_t count) override;
  // The position is clamped to [0, end - start].
  int64_t Seek(int64_t offset, int origin) override;
  int64_t Size() override { return end_ - start_; }

  int64_t Start() const { return start_; }

private:
  TMwStream& parent_;
  int64_t start_;
  int64_t end_;
  int64_t position_ = 0;
};
