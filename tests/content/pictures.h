/*
 * Builds test pictures in memory and gives the colour a correct decoder should produce. MakeBmp
 * writes a 7 x 5 Windows bitmap for a BmpKind: palette indices come from IndexAt and direct
 * colours from ColorAt. Channels are quantised through bit masks and rows are RLE-encoded by
 * RleRow. Expected recomputes each pixel from the same functions and mask defaults, so the writer
 * and the expectation stay in step, and AllBmpKinds lists the variants under test. MakeJpeg
 * compresses a block pattern into memory with libjpeg.
 */
#pragma once
// Writers of small test pictures: Windows bitmaps of every kind the decoder
// reads, and JPEGs through libjpeg. Shared by the tests and the fuzz seed
// script (fuzz/make_seeds.sh), so it depends on the standard library and
// libjpeg only.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>
// jpeglib.h needs FILE and size_t first.
#include <jpeglib.h>

namespace pictures {

struct Rgb {
  uint8_t r, g, b;
  bool operator==(const Rgb&) const = default;
};

// The test picture: 7 x 5 (odd width, to exercise row padding and nibbles).
inline constexpr int kWidth = 7, kHeight = 5;
// Within a row the index steps by 1, and each row starts 2 further on; with 200 colours the 7
// pixels of a row all differ, and with 2 colours neighbours alternate.
inline int IndexAt(int x, int y, int colors) { return (x + 2 * y) % colors; }
// The casts wrap results above 255, so all 200 palette entries get defined bytes.
inline Rgb PaletteColor(int i) { return Rgb{uint8_t(i * 37 + 5), uint8_t(255 - i * 11), uint8_t(i * 53 + 100)}; }
// Red grows 36 per column and green 60 per row; (6, 4) gives 216, 240, 207.
inline Rgb ColorAt(int x, int y) { return Rgb{uint8_t(x * 36), uint8_t(y * 60), uint8_t((x + y) * 20 + 7)}; }

// Numbers are stored low byte first, as the bitmap format needs.
inline void Put16(std::string& s, uint32_t v) { s.push_back(char(v & 0xFF)), s.push_back(char((v >> 8) & 0xFF)); }
inline void Put32(std::string& s, uint32_t v) { Put16(s, v & 0xFFFF), Put16(s, v >> 16); }

// Values as stored in the header's compression field.
enum Compression : uint32_t { kRgb = 0, kRle8 = 1, kRle4 = 2, kBitfields = 3 };

struct BmpKind {
  int bpp;
  Compression compression = kRgb;
  bool topDown = false;
  uint32_t headerSize = 40;
  uint32_t masks[3] = {0, 0, 0};  // for bit fields
  const char* label = "";
};

// Value of a masked channel as the writer stores it (the top bits of v).
inline uint32_t Quantise(uint8_t v, uint32_t mask) {
  // Finds the mask's lowest set bit and its run of set bits, then keeps that many top bits of v
  // and shifts them into place; for 0x7C00 and v 200 the shift is 10 and there are 5 bits, giving
  // 25 << 10.
  if (!mask) return 0;
  int shift = 0, bits = 0;
  while (!((mask >> shift) & 1)) ++shift;
  while ((mask >> (shift + bits)) & 1) ++bits;
  // With 8 or more mask bits, v is not shifted down.
  return (uint32_t(v) >> (8 > bits ? 8 - bits : 0)) << shift;
}
// What a decoder should give back for that channel.
inline uint8_t Expand(uint8_t v, uint32_t mask) {
  if (!mask) return 0;
  int shift = 0;
  while (!((mask >> shift) & 1)) ++shift;
  uint32_t max = mask >> shift;
  uint32_t q = (Quantise(v, mask) & mask) >> shift;
  // Scales the stored value back to 0..255 with rounding: for 0x7C00 and v 200, q is 25, max is
  // 31, and (25 * 255 + 15) / 31 gives 206.
  return uint8_t((uint64_t(q) * 255 + max / 2) / max);
}

inline std::string RleRow(const std::vector<int>& idx, bool four, int row) {
  // Row 0 as one absolute run, other rows as repeated runs of one or two values.
  std::string s;
  int n = int(idx.size());
  // Row 0 uses absolute mode: a 0, the count, then the pixels; counts 0 to 2 after a 0 would be
  // escapes, which the 7-pixel width avoids.
  if (row == 0) {
    s.push_back(0), s.push_back(char(n));
    std::string bytes;
    if (four)
      for (int i = 0; i < n; i += 2) bytes.push_back(char(idx[i] << 4 | (i + 1 < n ? idx[i + 1] : 0)));
    else
      for (int v : idx) bytes.push_back(char(v));
    // Absolute runs end on a 2-byte boundary: RLE8's 7 bytes get one pad byte, and RLE4's 4 bytes
    // need none.
    if (bytes.size() % 2) bytes.push_back(0);
    return s + bytes;
  }
  for (int i = 0; i < n;) {
    int j = i;
    if (four) {
      // Encoded runs of two nibbles a, b give the pixels a, b.
      j = i + 2 < n ? i + 2 : n;
      int second = i + 1 < n ? idx[i + 1] : 0;
      s.push_back(char(j - i)), s.push_back(char(idx[i] << 4 | second));
    } else {
      while (j < n && idx[j] == idx[i]) ++j;
      s.push_back(char(j - i)), s.push_back(char(idx[i]));
    }
    i = j;
  }
  return s;
}

inline std::string MakeBmp(const BmpKind& kind) {
  int w = kWidth, h = kHeight;
  bool indexed = kind.bpp <= 8;
  // Palette sizes are 2, 16 and 200; direct-colour kinds have no palette.
  int colors = indexed ? (kind.bpp == 1 ? 2 : kind.bpp == 4 ? 16 : 200) : 0;
  uint32_t masks[3] = {kind.masks[0], kind.masks[1], kind.masks[2]};
  // Plain 16- and 32-bit files use fixed 5-5-5 and 8-8-8 masks; Expected repeats these defaults.
  if (kind.compression == kRgb && kind.bpp == 16) masks[0] = 0x7C00, masks[1] = 0x3E0, masks[2] = 0x1F;
  if (kind.compression == kRgb && kind.bpp == 32) masks[0] = 0xFF0000, masks[1] = 0xFF00, masks[2] = 0xFF;
  std::string pixels;
  if (kind.compression == kRle8 || kind.compression == kRle4) {
    // RLE rows are always written bottom-up; each row ends with 0, 0 and the data ends with 0, 1.
    for (int fileRow = 0; fileRow < h; ++fileRow) {
      int y = h - 1 - fileRow;
      std::vector<int> idx;
      for (int x = 0; x < w; ++x) idx.push_back(IndexAt(x, y, colors));
      pixels += RleRow(idx, kind.compression == kRle4, fileRow);
      pixels.push_back(0), pixels.push_back(0);
    }
    pixels.push_back(0), pixels.push_back(1);
  } else {
    // Rows are padded to a multiple of 4 bytes: 7 pixels at 24 bits are 21 bytes, stored as 24,
    // and at 1 bit one byte is padded to 4.
    int stride = ((w * kind.bpp + 31) / 32) * 4;
    for (int fileRow = 0; fileRow < h; ++fileRow) {
      int y = kind.topDown ? fileRow : h - 1 - fileRow;
      std::string row(size_t(stride), '\0');
      for (int x = 0; x < w; ++x) {
        Rgb c = ColorAt(x, y);
        switch (kind.bpp) {
          // 1- and 4-bit pixels are packed from the high bits down.
          case 1: row[size_t(x / 8)] |= char(IndexAt(x, y, colors) << (7 - x % 8)); break;
          case 4: row[size_t(x / 2)] |= char(IndexAt(x, y, colors) << (x % 2 ? 0 : 4)); break;
          case 8: row[size_t(x)] = char(IndexAt(x, y, colors)); break;
          case 24: row[size_t(x * 3)] = char(c.b), row[size_t(x * 3 + 1)] = char(c.g), row[size_t(x * 3 + 2)] = char(c.r); break;
          default: {
            uint32_t v = Quantise(c.r, masks[0]) | Quantise(c.g, masks[1]) | Quantise(c.b, masks[2]);
            if (kind.bpp == 32 && kind.compression == kRgb) v |= 0xAB000000u;  // ignored alpha byte
            // Writes bpp / 8 bytes, low byte first: 2 for 16-bit and 4 for 32-bit.
            for (int k = 0; k < kind.bpp / 8; ++k) row[size_t(x * kind.bpp / 8 + k)] = char((v >> (8 * k)) & 0xFF);
          }
        }
      }
      pixels += row;
    }
  }
  std::string header;
  // A 12-byte header has 16-bit width and height, no compression or masks, and 3-byte palette
  // entries.
  bool core = kind.headerSize == 12;
  Put32(header, kind.headerSize);
  if (core) {
    Put16(header, uint32_t(w)), Put16(header, uint32_t(h)), Put16(header, 1), Put16(header, uint32_t(kind.bpp));
  } else {
    // A negative height marks top-down rows.
    Put32(header, uint32_t(w)), Put32(header, uint32_t(kind.topDown ? -h : h));
    Put16(header, 1), Put16(header, uint32_t(kind.bpp));
    Put32(header, kind.compression), Put32(header, uint32_t(pixels.size()));
    Put32(header, 2835), Put32(header, 2835), Put32(header, uint32_t(colors)), Put32(header, 0);
    // Headers of 52 bytes or more hold the masks themselves; the rest of a larger header is padded
    // with zeros.
    if (kind.headerSize >= 52) Put32(header, masks[0]), Put32(header, masks[1]), Put32(header, masks[2]);
    while (header.size() < kind.headerSize) header.push_back(0);
  }
  std::string extra;
  // With a 40-byte header, bit-field masks follow the header before the palette.
  if (kind.compression == kBitfields && kind.headerSize == 40)
    Put32(extra, masks[0]), Put32(extra, masks[1]), Put32(extra, masks[2]);
  for (int i = 0; i < colors; ++i) {
    Rgb c = PaletteColor(i);
    extra.push_back(char(c.b)), extra.push_back(char(c.g)), extra.push_back(char(c.r));
    if (!core) extra.push_back(0);
  }
  std::string file = "BM";
  // Pixel data starts after the 14-byte file header, the info header, the masks and the palette;
  // that offset and the total size go into the file header.
  uint32_t offset = uint32_t(14 + header.size() + extra.size());
  Put32(file, uint32_t(offset + pixels.size())), Put32(file, 0), Put32(file, offset);
  return file + header + extra + pixels;
}

// What a correct decoder shows at (x, y) for this kind.
inline Rgb Expected(const BmpKind& kind, int x, int y) {
  // Indexed kinds show their palette colour, 24-bit shows the colour exactly, and the other kinds
  // lose bits to their masks.
  if (kind.bpp <= 8) return PaletteColor(IndexAt(x, y, kind.bpp == 1 ? 2 : kind.bpp == 4 ? 16 : 200));
  Rgb c = ColorAt(x, y);
  if (kind.bpp == 24) return c;
  uint32_t m[3] = {kind.masks[0], kind.masks[1], kind.masks[2]};
  // These defaults must match the ones in MakeBmp.
  if (kind.compression == kRgb && kind.bpp == 16) m[0] = 0x7C00, m[1] = 0x3E0, m[2] = 0x1F;
  if (kind.compression == kRgb && kind.bpp == 32) m[0] = 0xFF0000, m[1] = 0xFF00, m[2] = 0xFF;
  return Rgb{Expand(c.r, m[0]), Expand(c.g, m[1]), Expand(c.b, m[2])};
}

inline std::vector<BmpKind> AllBmpKinds() {
  // Covers every bit depth, both row orders, the 12, 40, 108 and 124-byte headers, RLE, and bit
  // fields.
  std::vector<BmpKind> kinds;
  kinds.push_back({1, kRgb, false, 40, {}, "1-bit"});
  kinds.push_back({1, kRgb, true, 40, {}, "1-bit top-down"});
  kinds.push_back({4, kRgb, false, 40, {}, "4-bit"});
  kinds.push_back({8, kRgb, false, 40, {}, "8-bit"});
  kinds.push_back({8, kRgb, false, 12, {}, "8-bit core header"});
  kinds.push_back({8, kRgb, true, 124, {}, "8-bit V5 top-down"});
  kinds.push_back({4, kRle4, false, 40, {}, "RLE4"});
  kinds.push_back({8, kRle8, false, 40, {}, "RLE8"});
  kinds.push_back({16, kRgb, false, 40, {}, "16-bit 5-5-5"});
  kinds.push_back({16, kBitfields, false, 40, {0xF800, 0x07E0, 0x001F}, "16-bit 5-6-5 bit fields"});
  kinds.push_back({16, kBitfields, true, 108, {0x0F00, 0x00F0, 0x000F}, "16-bit 4-4-4 V4 top-down"});
  kinds.push_back({24, kRgb, false, 40, {}, "24-bit"});
  kinds.push_back({24, kRgb, true, 40, {}, "24-bit top-down"});
  kinds.push_back({32, kRgb, false, 40, {}, "32-bit"});
  kinds.push_back({32, kBitfields, false, 124, {0x000000FF, 0x0000FF00, 0x00FF0000}, "32-bit BGR bit fields V5"});
  return kinds;
}

// A JPEG of the test picture scaled up to w x h; gray, progressive or CMYK.
struct JpegKind {
  int width = 32, height = 24;
  bool gray = false, progressive = false, cmyk = false;
  int quality = 95;
};

inline std::string MakeJpeg(const JpegKind& kind) {
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* out = nullptr;
  unsigned long outSize = 0;
  // jpeg_mem_dest allocates the output buffer, which is copied into the result and freed after the
  // compressor is destroyed.
  jpeg_mem_dest(&c, &out, &outSize);
  c.image_width = JDIMENSION(kind.width);
  c.image_height = JDIMENSION(kind.height);
  // Component count follows the kind: 1 for gray, 4 for CMYK, 3 for RGB.
  c.input_components = kind.gray ? 1 : kind.cmyk ? 4 : 3;
  c.in_color_space = kind.gray ? JCS_GRAYSCALE : kind.cmyk ? JCS_CMYK : JCS_RGB;
  // jpeg_set_defaults reads the colour space, so the colour space is set before it is called.
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, kind.quality, TRUE);
  if (kind.progressive) jpeg_simple_progression(&c);
  jpeg_start_compress(&c, TRUE);
  std::vector<unsigned char> row(size_t(kind.width * c.input_components));
  while (c.next_scanline < c.image_height) {
    int y = int(c.next_scanline);
    for (int x = 0; x < kind.width; ++x) {
      // Flat blocks of 8 x 8 keep the colours close after compression.
      Rgb p = Rgb{uint8_t((x / 8) * 60), uint8_t((y / 8) * 80), 128};
      unsigned char* d = &row[size_t(x * c.input_components)];
      // Gray files store only the green value.
      if (kind.gray) d[0] = p.g;
      // CMYK files carry an Adobe marker and store the inks inverted, as
      // the usual editors write them.
      else if (kind.cmyk) d[0] = p.r, d[1] = p.g, d[2] = p.b, d[3] = 255;
      else d[0] = p.r, d[1] = p.g, d[2] = p.b;
    }
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&c, &r, 1);
  }
  jpeg_finish_compress(&c);
  std::string result(reinterpret_cast<char*>(out), outSize);
  jpeg_destroy_compress(&c);
  free(out);
  return result;
}

}  // namespace pictures
