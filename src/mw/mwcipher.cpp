#include "mw/mwcipher.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "mw/mwexcept.h"

namespace mw {
namespace {

// RollingKey: the first 251 outputs (low byte) of the xorshift32 generator
// x ^= x << 13; x ^= x >> 17; x ^= x << 5, started from 0x2719ACE5.
constexpr std::array<uint8_t, 251> MakeRollingKey() {
  std::array<uint8_t, 251> key{};
  uint32_t x = 0x2719ACE5u;
  for (auto& k : key) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    k = static_cast<uint8_t>(x);
  }
  return key;
}

constexpr uint8_t Rotl(uint8_t v, int s) { return static_cast<uint8_t>((v << s) | (v >> (8 - s))); }
constexpr uint8_t Rotr(uint8_t v, int s) { return static_cast<uint8_t>((v >> s) | (v << (8 - s))); }

// SubstEncode is the byte permutation
//   y = x ^ 0xA7;  y = y * 0x2F;  y = rotl(y, 3);  y = y + 0x59;
//   y = y * 0x8D;  y = rotl(y, 5);  y = y ^ 0x3C        (all mod 256)
// Each step is invertible, so SubstDecode runs the inverse steps backwards.
// Being arithmetic, both directions also run as straight-line code that the
// compiler vectorises (the tables serve the format's definition and tests).
constexpr uint8_t kMul1 = 0x2F, kMul2 = 0x8D;
constexpr uint8_t InverseMod256(uint8_t odd) {
  uint8_t inv = 1;
  for (int i = 0; i < 256; ++i)
    if (static_cast<uint8_t>(odd * i) == 1) inv = static_cast<uint8_t>(i);
  return inv;
}
constexpr uint8_t kInv1 = InverseMod256(kMul1), kInv2 = InverseMod256(kMul2);

constexpr uint8_t EncodeByte(uint8_t x) {
  uint8_t y = static_cast<uint8_t>(x ^ 0xA7);
  y = static_cast<uint8_t>(y * kMul1);
  y = Rotl(y, 3);
  y = static_cast<uint8_t>(y + 0x59);
  y = static_cast<uint8_t>(y * kMul2);
  y = Rotl(y, 5);
  return static_cast<uint8_t>(y ^ 0x3C);
}

constexpr uint8_t DecodeByte(uint8_t y) {
  uint8_t x = static_cast<uint8_t>(y ^ 0x3C);
  x = Rotr(x, 5);
  x = static_cast<uint8_t>(x * kInv2);
  x = static_cast<uint8_t>(x - 0x59);
  x = Rotr(x, 3);
  x = static_cast<uint8_t>(x * kInv1);
  return static_cast<uint8_t>(x ^ 0xA7);
}

constexpr std::array<uint8_t, 256> MakeTable(bool encode) {
  std::array<uint8_t, 256> t{};
  for (int i = 0; i < 256; ++i)
    t[static_cast<size_t>(i)] = encode ? EncodeByte(static_cast<uint8_t>(i)) : DecodeByte(static_cast<uint8_t>(i));
  return t;
}

constexpr std::array<uint8_t, 251> kRollingKey = MakeRollingKey();
constexpr std::array<uint8_t, 256> kSubstEncode = MakeTable(true);
constexpr std::array<uint8_t, 256> kSubstDecode = MakeTable(false);

// The rolling cipher's key byte at position q is (q mod 239) ^ RollingKey[q mod 251],
// periodic in lcm(239, 251) = 59989. One period plus a run's worth is laid out
// flat so that any run of up to kRun bytes XORs against one contiguous slice.
constexpr int64_t kPeriod = 239 * 251;
constexpr int64_t kRun = 65536;

const uint8_t* RollingStream() {
  static const std::vector<uint8_t> stream = [] {
    std::vector<uint8_t> s(static_cast<size_t>(kPeriod + kRun));
    for (int64_t q = 0; q < kPeriod + kRun; ++q)
      s[static_cast<size_t>(q)] = static_cast<uint8_t>((q % 239) ^ kRollingKey[static_cast<size_t>(q % 251)]);
    return s;
  }();
  return stream.data();
}

void XorConst(uint8_t* p, int64_t n) {
  for (int64_t k = 0; k < n; ++k) p[k] ^= kXorKeyByte;
}

void XorWith(uint8_t* __restrict p, const uint8_t* __restrict key, int64_t n) {
  for (int64_t k = 0; k < n; ++k) p[k] ^= key[k];
}

void Rolling(uint8_t* p, int64_t n, int64_t position) {
  const uint8_t* stream = RollingStream();
  int64_t s = position % kPeriod;
  while (n > 0) {
    int64_t run = std::min(n, kRun);
    XorWith(p, stream + s, run);
    p += run;
    n -= run;
    s = (s + run) % kPeriod;
  }
}

void EncodeRun(uint8_t* p, int64_t n) {
  for (int64_t k = 0; k < n; ++k) p[k] = EncodeByte(p[k]);
}

void DecodeRun(uint8_t* p, int64_t n) {
  for (int64_t k = 0; k < n; ++k) p[k] = DecodeByte(p[k]);
}

}  // namespace

const std::array<uint8_t, 251>& RollingKey() { return kRollingKey; }
const std::array<uint8_t, 256>& SubstEncode() { return kSubstEncode; }
const std::array<uint8_t, 256>& SubstDecode() { return kSubstDecode; }

void Decipher(uint8_t type, void* data, int64_t n, int64_t position) {
  if (n <= 0) return;
  uint8_t* p = static_cast<uint8_t*>(data);
  switch (type) {
    case ctXor: XorConst(p, n); break;
    case ctRolling: Rolling(p, n, position < 0 ? 0 : position); break;
    case ctSubst: DecodeRun(p, n); break;
    default: break;
  }
}

void Encipher(uint8_t type, void* data, int64_t n, int64_t position) {
  if (type == ctSubst) {
    if (n > 0) EncodeRun(static_cast<uint8_t*>(data), n);
    return;
  }
  Decipher(type, data, n, position);
}

}  // namespace mw

TMwCipherStream::TMwCipherStream(TMwStream& parent, uint8_t cipherType) : parent_(parent), cipherType_(cipherType) {
  if (cipherType > ctSubst) throw EMwException("Error #2719");
  work_.reset(new uint8_t[kWorkBufferSize]);
}

int64_t TMwCipherStream::Read(void* buffer, int64_t count) {
  int64_t position = parent_.Position();
  int64_t n = parent_.Read(buffer, count);
  if (n > 0) mw::Decipher(cipherType_, buffer, n, position);
  return n;
}

int64_t TMwCipherStream::Write(const void* buffer, int64_t count) {
  int64_t position = parent_.Position();
  const uint8_t* source = static_cast<const uint8_t*>(buffer);
  int64_t total = 0;
  while (count > 0) {
    int64_t chunk = std::min(count, kWorkBufferSize);
    std::memcpy(work_.get(), source, static_cast<size_t>(chunk));
    mw::Encipher(cipherType_, work_.get(), chunk, position);
    int64_t written = parent_.Write(work_.get(), chunk);
    if (written <= 0) break;
    total += written;
    count -= written;
    position += written;
    source += written;
    if (written != chunk) break;
  }
  return total;
}

TMwClientStream::TMwClientStream(TMwStream& parent, int64_t offset, int64_t size)
    : parent_(parent), start_(offset), end_(offset + size) {}

int64_t TMwClientStream::Read(void* buffer, int64_t count) {
  int64_t available = end_ - (start_ + position_);
  int64_t n = std::min(count, available);
  if (n <= 0) return 0;
  // A window reaching before the parent's start has no bytes there.
  if (start_ + position_ < 0 || parent_.Seek(start_ + position_, soBeginning) != start_ + position_) return 0;
  int64_t got = parent_.Read(buffer, n);
  if (got > 0) position_ += got;
  return got > 0 ? got : 0;
}

int64_t TMwClientStream::Write(const void* buffer, int64_t count) {
  if (count <= 0) return 0;
  if (start_ + position_ < 0 || parent_.Seek(start_ + position_, soBeginning) != start_ + position_) return 0;
  int64_t written = parent_.Write(buffer, count);
  if (written > 0) position_ += written;
  if (start_ + position_ > end_) end_ = start_ + position_;
  return written > 0 ? written : 0;
}

int64_t TMwClientStream::Seek(int64_t offset, int origin) {
  int64_t size = end_ - start_;
  switch (origin) {
    case soCurrent: position_ += offset; break;
    case soEnd: position_ = offset + size; break;
    default: position_ = offset; break;
  }
  if (position_ > size) position_ = size;
  if (position_ < 0) position_ = 0;
  return position_;
}
