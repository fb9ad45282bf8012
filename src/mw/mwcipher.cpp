#include "mw/mwcipher.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "mw/mwexcept.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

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

// SubstEncode is a four-round Feistel network on the two nibbles of a byte
// (h = high, l = low) with the 4-bit round functions F1..F4:
//   l ^= F1[h];  h ^= F2[l];  l ^= F3[h];  h ^= F4[l]
// SubstDecode runs the rounds backwards. F1..F4 are 64 successive outputs of
// the xorshift32 generator above, started from 0x51B0C3D7, bits 7..10 of each.
// Being nibble lookups, both directions also run sixteen bytes at a time with
// byte shuffles; the tables serve the format's definition, the scalar path
// and the tests.
constexpr std::array<std::array<uint8_t, 16>, 4> MakeRounds() {
  std::array<std::array<uint8_t, 16>, 4> f{};
  uint32_t x = 0x51B0C3D7u;
  for (auto& round : f)
    for (auto& v : round) {
      x ^= x << 13;
      x ^= x >> 17;
      x ^= x << 5;
      v = static_cast<uint8_t>((x >> 7) & 0x0F);
    }
  return f;
}
constexpr std::array<std::array<uint8_t, 16>, 4> kRounds = MakeRounds();

constexpr uint8_t EncodeByte(uint8_t x) {
  uint8_t h = x >> 4, l = x & 0x0F;
  l ^= kRounds[0][h];
  h ^= kRounds[1][l];
  l ^= kRounds[2][h];
  h ^= kRounds[3][l];
  return static_cast<uint8_t>(h << 4 | l);
}

constexpr uint8_t DecodeByte(uint8_t y) {
  uint8_t h = y >> 4, l = y & 0x0F;
  h ^= kRounds[3][l];
  l ^= kRounds[2][h];
  h ^= kRounds[1][l];
  l ^= kRounds[0][h];
  return static_cast<uint8_t>(h << 4 | l);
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

void TableRun(uint8_t* p, int64_t n, const std::array<uint8_t, 256>& table) {
  for (int64_t k = 0; k < n; ++k) p[k] = table[p[k]];
}

#if defined(__x86_64__) || defined(__i386__)
// The Feistel rounds on sixteen bytes at once: each round function is one
// byte shuffle of a 16-entry table indexed by the other nibble.
__attribute__((target("ssse3"))) void FeistelRunSsse3(uint8_t* p, int64_t n, bool encode) {
  const __m128i mask = _mm_set1_epi8(0x0F);
  __m128i f[4];
  for (int r = 0; r < 4; ++r) f[r] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kRounds[static_cast<size_t>(r)].data()));
  int64_t k = 0;
  for (; k + 16 <= n; k += 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k));
    __m128i l = _mm_and_si128(v, mask);
    __m128i h = _mm_and_si128(_mm_srli_epi16(v, 4), mask);
    if (encode) {
      l = _mm_xor_si128(l, _mm_shuffle_epi8(f[0], h));
      h = _mm_xor_si128(h, _mm_shuffle_epi8(f[1], l));
      l = _mm_xor_si128(l, _mm_shuffle_epi8(f[2], h));
      h = _mm_xor_si128(h, _mm_shuffle_epi8(f[3], l));
    } else {
      h = _mm_xor_si128(h, _mm_shuffle_epi8(f[3], l));
      l = _mm_xor_si128(l, _mm_shuffle_epi8(f[2], h));
      h = _mm_xor_si128(h, _mm_shuffle_epi8(f[1], l));
      l = _mm_xor_si128(l, _mm_shuffle_epi8(f[0], h));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + k), _mm_or_si128(_mm_slli_epi16(h, 4), l));
  }
  TableRun(p + k, n - k, encode ? kSubstEncode : kSubstDecode);
}

// The same with 32 bytes at a time; the tables sit in both 128-bit lanes
// because the shuffle works within each lane.
__attribute__((target("avx2"))) void FeistelRunAvx2(uint8_t* p, int64_t n, bool encode) {
  const __m256i mask = _mm256_set1_epi8(0x0F);
  __m256i f[4];
  for (int r = 0; r < 4; ++r)
    f[r] = _mm256_broadcastsi128_si256(
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(kRounds[static_cast<size_t>(r)].data())));
  int64_t k = 0;
  for (; k + 32 <= n; k += 32) {
    __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + k));
    __m256i l = _mm256_and_si256(v, mask);
    __m256i h = _mm256_and_si256(_mm256_srli_epi16(v, 4), mask);
    if (encode) {
      l = _mm256_xor_si256(l, _mm256_shuffle_epi8(f[0], h));
      h = _mm256_xor_si256(h, _mm256_shuffle_epi8(f[1], l));
      l = _mm256_xor_si256(l, _mm256_shuffle_epi8(f[2], h));
      h = _mm256_xor_si256(h, _mm256_shuffle_epi8(f[3], l));
    } else {
      h = _mm256_xor_si256(h, _mm256_shuffle_epi8(f[3], l));
      l = _mm256_xor_si256(l, _mm256_shuffle_epi8(f[2], h));
      h = _mm256_xor_si256(h, _mm256_shuffle_epi8(f[1], l));
      l = _mm256_xor_si256(l, _mm256_shuffle_epi8(f[0], h));
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p + k), _mm256_or_si256(_mm256_slli_epi16(h, 4), l));
  }
  TableRun(p + k, n - k, encode ? kSubstEncode : kSubstDecode);
}

bool HasSsse3() {
  static const bool has = __builtin_cpu_supports("ssse3");
  return has;
}

bool HasAvx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}
#endif

void SubstRun(uint8_t* p, int64_t n, bool encode) {
#if defined(__x86_64__) || defined(__i386__)
  if (HasAvx2()) return FeistelRunAvx2(p, n, encode);
  if (HasSsse3()) return FeistelRunSsse3(p, n, encode);
#endif
  TableRun(p, n, encode ? kSubstEncode : kSubstDecode);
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
    case ctSubst: SubstRun(p, n, false); break;
    default: break;
  }
}

void Encipher(uint8_t type, void* data, int64_t n, int64_t position) {
  if (type == ctSubst) {
    if (n > 0) SubstRun(static_cast<uint8_t*>(data), n, true);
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
