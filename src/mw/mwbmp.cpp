// Windows bitmap files (.bmp), read without the platform's help: the file
// header, one of the information headers (12-byte core, 40-byte info, 52/56
// with masks, 64-byte OS/2, 108-byte V4, 124-byte V5), a palette for 1, 4 and
// 8 bits per pixel, bit fields for 16 and 32 bits, RLE4 and RLE8 compression,
// rows bottom-up (positive height) or top-down (negative height).
#include <algorithm>
#include <cstring>
#include <vector>

#include "mw/mwexcept.h"
#include "mw/mwpicture.h"

namespace {

// Every decoding failure ends here, with one message for all kinds of bad data.
[[noreturn]] void Invalid() { throw EMwException("Bitmap image is not valid"); }

// Bounds-checked little-endian reads over the caller's buffer; it holds only a pointer and a size.
class Bytes {
public:
  Bytes(const unsigned char* data, size_t size) : data_(data), size_(size) {}
  uint32_t U32(size_t at) const {
    Need(at, 4);
    return static_cast<uint32_t>(data_[at]) | static_cast<uint32_t>(data_[at + 1]) << 8 |
           static_cast<uint32_t>(data_[at + 2]) << 16 | static_cast<uint32_t>(data_[at + 3]) << 24;
  }
  int32_t I32(size_t at) const { return static_cast<int32_t>(U32(at)); }
  uint16_t U16(size_t at) const {
    Need(at, 2);
    return static_cast<uint16_t>(data_[at] | data_[at + 1] << 8);
  }
  // Compares at with size_ first so size_ - at cannot wrap; n > size_ - at then catches reads
  // running past the end, e.g. at 10 with n 4 in a 12-byte buffer.
  void Need(size_t at, size_t n) const {
    if (at > size_ || n > size_ - at) Invalid();
  }
  size_t Size() const { return size_; }
  const unsigned char* Data() const { return data_; }

private:
  const unsigned char* data_;
  size_t size_;
};

// One colour channel from a bit mask: shift is the position of the lowest set bit and max is the
// mask shifted down, so mask 0x7C00 gives shift 10 and max 31.
struct Channel {
  uint32_t mask = 0;
  int shift = 0;
  uint32_t max = 0;
  explicit Channel(uint32_t m = 0) : mask(m) {
    if (!m) return;
    while (!((m >> shift) & 1)) ++shift;
    max = m >> shift;
  }
  // The channel's value scaled to 0..255.
  uint32_t Get(uint32_t pixel) const {
    if (!max) return 0;
    // Scales with rounding: value 16 with max 31 gives (16*255+15)/31 = 132. A zero mask gives 0
    // for the channel.
    return static_cast<uint32_t>((static_cast<uint64_t>((pixel & mask) >> shift) * 255 + max / 2) / max);
  }
};

enum : uint32_t { kRgb = 0, kRle8 = 1, kRle4 = 2, kBitfields = 3, kAlphaBitfields = 6 };

}  // namespace

QImage MwDecodeBmp(const void* data, size_t size) {
  Bytes b(static_cast<const unsigned char*>(data), size);
  // The 14-byte file header must be present: "BM", the pixel data offset at byte 10, and then the
  // information header's size at byte 14.
  b.Need(0, 14);
  if (b.Data()[0] != 'B' || b.Data()[1] != 'M') Invalid();
  uint32_t dataOffset = b.U32(10);
  uint32_t headerSize = b.U32(14);
  int64_t width, height;
  uint32_t bpp, compression = kRgb, colorsUsed = 0;
  size_t paletteEntrySize = 4;
  uint32_t masks[3] = {0, 0, 0};
  bool masksInHeader = false;
  // The 12-byte core header has 16-bit width and height and 3-byte palette entries; only the
  // height is signed.
  if (headerSize == 12) {
    width = b.U16(18);
    height = static_cast<int16_t>(b.U16(20));
    bpp = b.U16(24);
    paletteEntrySize = 3;
  } else if (headerSize == 40 || headerSize == 52 || headerSize == 56 || headerSize == 64 || headerSize == 108 ||
             headerSize == 124) {
    // The whole header must be present, so the fixed-offset reads below stay inside the buffer.
    b.Need(14, headerSize);
    width = b.I32(18);
    height = b.I32(22);
    bpp = b.U16(28);
    compression = b.U32(30);
    colorsUsed = b.U32(46);
    // Headers of 52 bytes or more carry the masks, except the 64-byte one.
    masksInHeader = headerSize >= 52 && headerSize != 64;
    if (masksInHeader) masks[0] = b.U32(54), masks[1] = b.U32(58), masks[2] = b.U32(62);
  } else {
    Invalid();
  }
  bool topDown = height < 0;
  if (topDown) height = -height;
  // In 64 bits the product cannot overflow, and it is bounded before any memory is allocated.
  if (width <= 0 || height <= 0 || width * height > kMwMaxPicturePixels) Invalid();
  size_t afterHeader = 14 + headerSize;
  if (compression == kBitfields || compression == kAlphaBitfields) {
    if (bpp != 16 && bpp != 32) Invalid();
    if (!masksInHeader) {
      // After a 40- or 64-byte header the masks follow it directly; the alpha variant's fourth
      // mask is skipped.
      masks[0] = b.U32(afterHeader), masks[1] = b.U32(afterHeader + 4), masks[2] = b.U32(afterHeader + 8);
      afterHeader += compression == kAlphaBitfields ? 16 : 12;
    }
  } else if (compression == kRle8) {
    // RLE data is accepted only bottom-up.
    if (bpp != 8 || topDown) Invalid();
  } else if (compression == kRle4) {
    if (bpp != 4 || topDown) Invalid();
  } else if (compression != kRgb) {
    Invalid();
  } else if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) {
    Invalid();
  }
  // Uncompressed 16-bit pixels use 5 bits per channel, 32-bit pixels 8 bits.
  if (compression == kRgb && bpp == 16) masks[0] = 0x7C00, masks[1] = 0x03E0, masks[2] = 0x001F;
  if (compression == kRgb && bpp == 32) masks[0] = 0xFF0000, masks[1] = 0xFF00, masks[2] = 0xFF;

  // Palette: colorsUsed entries (all 2^bpp when 0), at most 256, cut at the data.
  std::vector<QRgb> palette;
  if (bpp <= 8) {
    size_t count = colorsUsed ? colorsUsed : (1u << bpp);
    count = std::min<size_t>(count, 256);
    for (size_t i = 0; i < count; ++i) {
      size_t at = afterHeader + i * paletteEntrySize;
      // Only the first 3 bytes of each entry (blue, green, red) are read, and the palette stops
      // early where the data ends.
      if (at + 3 > size) break;
      const unsigned char* p = b.Data() + at;
      palette.push_back(qRgb(p[2], p[1], p[0]));
    }
    palette.resize(256, qRgb(0, 0, 0));  // indices beyond the palette show black
  }
  // Checked before the pointer and available are computed, so available cannot wrap.
  if (dataOffset > size) Invalid();

  const unsigned char* pixels = b.Data() + dataOffset;
  size_t available = size - dataOffset;
  bool rle = compression == kRle8 || compression == kRle4;
  // Rows are padded to 4 bytes: width 3 at 24 bits gives (72+31)/32 = 3 words, or 12 bytes per
  // row.
  int64_t stride = ((width * bpp + 31) / 32) * 4;
  // Uncompressed rows must all be there: checked before the picture is allocated.
  if (!rle && stride * height > static_cast<int64_t>(available)) Invalid();

  QImage image(static_cast<int>(width), static_cast<int>(height), QImage::Format_RGB32);
  if (image.isNull()) Invalid();
  // Pixels an RLE stream skips or never reaches keep palette entry 0, or black at 16 bits and
  // above.
  image.fill(bpp <= 8 ? palette[0] : qRgb(0, 0, 0));
  // Maps a row in file order to the image row; bottom-up files store the last image row first.
  auto rowOf = [&](int64_t fileRow) { return static_cast<int>(topDown ? fileRow : height - 1 - fileRow); };

  if (rle) {
    // Runs and escapes; decoding stops quietly at the end of the data, as a
    // picture cut short still shows what arrived.
    bool four = compression == kRle4;
    int64_t x = 0, row = 0;
    size_t i = 0;
    auto put = [&](uint8_t index) {
      // Pixels beyond the width or height are dropped, but x still advances.
      if (x < width && row < height) reinterpret_cast<QRgb*>(image.scanLine(rowOf(row)))[x] = palette[index];
      ++x;
    };
    // Data is byte pairs: a nonzero first byte repeats the second. A zero first byte is an escape
    // whose second byte selects end of line, end of picture, a move, or that many literal pixels.
    while (i + 1 < available && row < height) {
      uint8_t count = pixels[i], value = pixels[i + 1];
      i += 2;
      if (count > 0) {
        // In RLE4 a run alternates the value's high and low nibble: count 3 with value 0x12 gives
        // 1, 2, 1.
        for (int k = 0; k < count; ++k) put(four ? static_cast<uint8_t>((k & 1) ? value & 0x0F : value >> 4) : value);
      } else if (value == 0) {
        x = 0, ++row;
      } else if (value == 1) {
        break;
      } else if (value == 2) {
        if (i + 1 >= available) break;
        // The move goes right by the first byte and down by the second, both unsigned.
        x += pixels[i], row += pixels[i + 1];
        i += 2;
      } else {
        // RLE4 packs two literal pixels per byte, so 5 pixels take 3 bytes.
        size_t bytes = four ? (value + 1u) / 2 : value;
        if (bytes > available - i) break;
        for (int k = 0; k < value; ++k) {
          uint8_t byte = pixels[i + static_cast<size_t>(four ? k / 2 : k)];
          put(four ? static_cast<uint8_t>((k & 1) ? byte & 0x0F : byte >> 4) : byte);
        }
        // Literal runs are padded to an even byte count: 3 bytes advance i by 4.
        i += (bytes + 1) & ~size_t{1};
      }
    }
    return image;
  }

  Channel red(masks[0]), green(masks[1]), blue(masks[2]);
  for (int64_t fileRow = 0; fileRow < height; ++fileRow) {
    const unsigned char* src = pixels + fileRow * stride;
    QRgb* out = reinterpret_cast<QRgb*>(image.scanLine(rowOf(fileRow)));
    for (int64_t x = 0; x < width; ++x) {
      switch (bpp) {
        // Bits are taken most significant first, so pixel 0 of a byte is bit 7.
        case 1: out[x] = palette[(src[x >> 3] >> (7 - (x & 7))) & 1]; break;
        case 4: out[x] = palette[(x & 1) ? src[x >> 1] & 0x0F : src[x >> 1] >> 4]; break;
        case 8: out[x] = palette[src[x]]; break;
        // Pixel bytes are stored in blue, green, red order.
        case 24: out[x] = qRgb(src[x * 3 + 2], src[x * 3 + 1], src[x * 3]); break;
        case 16: {
          uint32_t v = static_cast<uint32_t>(src[x * 2] | src[x * 2 + 1] << 8);
          out[x] = qRgb(static_cast<int>(red.Get(v)), static_cast<int>(green.Get(v)), static_cast<int>(blue.Get(v)));
          break;
        }
        // Only 32 bits per pixel reaches here; the masks apply to the little-endian 32-bit word.
        default: {
          const unsigned char* p = src + x * 4;
          uint32_t v = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                       static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
          out[x] = qRgb(static_cast<int>(red.Get(v)), static_cast<int>(green.Get(v)), static_cast<int>(blue.Get(v)));
          break;
        }
      }
    }
  }
  return image;
}
