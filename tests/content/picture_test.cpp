/*
 * Tests the bitmap and JPEG decoders against pictures built in memory by the writers in
 * pictures.h. Every bitmap kind is decoded and checked pixel by pixel against its expected colour,
 * and RLE escapes and broken headers are also covered. JPEG colour, gray, progressive and CMYK
 * files are checked at block centres, and broken or oversized JPEGs must raise an exception.
 */
#include <gtest/gtest.h>

#include "mw/mwexcept.h"
#include "mw/mwpicture.h"
#include "pictures.h"

using namespace pictures;

namespace {
// Colours are compared as "r,g,b" text so a failure prints readable values; alpha is ignored.
std::string Describe(QRgb c) {
  return std::to_string(qRed(c)) + "," + std::to_string(qGreen(c)) + "," + std::to_string(qBlue(c));
}
std::string Describe(Rgb c) { return std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b); }
}  // namespace

TEST(BmpDecoder, ReadsEveryKindWindowsWrites) {
  // ASSERT stops at the first wrong pixel, so one fault does not flood the log.
  for (const BmpKind& kind : AllBmpKinds()) {
    std::string file = MakeBmp(kind);
    QImage image = MwDecodeBmp(file.data(), file.size());
    ASSERT_EQ(image.width(), kWidth) << kind.label;
    ASSERT_EQ(image.height(), kHeight) << kind.label;
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x)
        ASSERT_EQ(Describe(image.pixel(x, y)), Describe(Expected(kind, x, y))) << kind.label << " at " << x << "," << y;
  }
}

TEST(BmpDecoder, RleRunsDeltasAndEarlyEnds) {
  BmpKind kind{8, kRle8, false, 40, {}, "RLE8"};
  std::string file = MakeBmp(kind);
  // Replace the pixel data: bottom row: run of 5 x index 3, then delta (1 right, 1 up),
  // then one pixel index 4; end of bitmap.
  uint32_t offset = uint8_t(file[10]) | uint8_t(file[11]) << 8;
  file.resize(offset);
  file += std::string("\x05\x03\x00\x02\x01\x01\x01\x04\x00\x01", 10);
  QImage image = MwDecodeBmp(file.data(), file.size());
  // Rows are stored bottom-up, so the first decoded row is y 4; the run fills x 0 to 4 and leaves
  // the position at x 5.
  for (int x = 0; x < 5; ++x) EXPECT_EQ(Describe(image.pixel(x, 4)), Describe(PaletteColor(3)));
  // The delta moves one right and one up, to (6, 3), where index 4 is written.
  EXPECT_EQ(Describe(image.pixel(6, 3)), Describe(PaletteColor(4)));
  // Pixels never written take palette index 0.
  EXPECT_EQ(Describe(image.pixel(0, 0)), Describe(PaletteColor(0)));  // untouched
  // Cut short in the middle of a run list: what arrived is shown.
  file.resize(offset + 3);
  EXPECT_NO_THROW(MwDecodeBmp(file.data(), file.size()));
}

TEST(BmpDecoder, RefusesBrokenFilesWithOneMessage) {
  std::string good = MakeBmp({24, kRgb, false, 40, {}, "24"});
  // Copies the good file with a 32-bit little-endian value patched in at a header position: 10
  // data offset, 14 header size, 18 width, 22 height, 30 compression.
  auto withU32 = [&](size_t at, uint32_t v) {
    std::string f = good;
    for (int k = 0; k < 4; ++k) f[at + size_t(k)] = char((v >> (8 * k)) & 0xFF);
    return f;
  };
  std::vector<std::pair<const char*, std::string>> cases = {
      {"empty", ""},
      {"no signature", "XX" + good.substr(2)},
      {"truncated pixels", good.substr(0, good.size() - 5)},
      {"header size 20", withU32(14, 20)},
      {"zero width", withU32(18, 0)},
      {"negative width", withU32(18, 0xFFFFFFF0u)},
      {"huge", withU32(18, 100000) },
      {"unknown compression", withU32(30, 9)},
      {"data offset past end", withU32(10, 0x7FFFFFFF)},
  };
  cases.back().second = withU32(10, 0x7FFFFFFF);
  // Width and height both become 100000, and this replaces the "huge" entry at index 6.
  std::string huge = withU32(18, 100000);
  for (int k = 0; k < 4; ++k) huge[22 + size_t(k)] = char((100000u >> (8 * k)) & 0xFF);
  cases[6].second = huge;
  for (const auto& [label, file] : cases) {
    try {
      MwDecodeBmp(file.data(), file.size());
      ADD_FAILURE() << label;
    } catch (const EMwException& e) {
      // Every broken case must give the same message.
      EXPECT_STREQ(e.what(), "Bitmap image is not valid") << label;
    }
  }
}

TEST(JpegDecoder, DecodesColourGrayProgressiveAndCmyk) {
  // The default 32 x 24 colour picture, then gray, progressive and CMYK.
  for (JpegKind kind : {JpegKind{}, JpegKind{32, 24, true}, JpegKind{40, 16, false, true}, JpegKind{16, 16, false, false, true}}) {
    std::string file = MakeJpeg(kind);
    QImage image = MwDecodeJpeg(file.data(), file.size());
    ASSERT_EQ(image.width(), kind.width);
    ASSERT_EQ(image.height(), kind.height);
    EXPECT_EQ(image.format(), QImage::Format_RGB32);
    // Sampling block centres, at 4 plus multiples of 8, avoids edges that compression blurs; at
    // (12, 20) red should be 60 and green 160, each within 12.
    for (int y = 4; y < kind.height; y += 8)
      for (int x = 4; x < kind.width; x += 8) {
        QRgb c = image.pixel(x, y);
        int r = (x / 8) * 60, g = (y / 8) * 80;
        EXPECT_NEAR(qGreen(c), g, 12) << x << "," << y;
        // A gray file carries only the green value, so red is checked for colour files only.
        if (!kind.gray) {
          EXPECT_NEAR(qRed(c), r, 12) << x << "," << y << (kind.cmyk ? " cmyk" : "");
        }
      }
  }
}

TEST(JpegDecoder, BrokenDataRaisesWithoutCrashing) {
  std::string file = MakeJpeg({});
  for (std::string bad : {std::string(), std::string("\xFF\xD8\xFF", 3), std::string("not a jpeg at all"),
                          file.substr(0, 40)}) {
    try {
      MwDecodeJpeg(bad.data(), bad.size());
      ADD_FAILURE() << bad.size();
    } catch (const EMwException& e) {
      // rfind from position 0 tests that the message starts with "JPEG".
      EXPECT_EQ(std::string(e.what()).rfind("JPEG", 0), 0u) << e.what();
    }
  }
  // A picture cut in its data still decodes (the rest stays black).
  std::string big = MakeJpeg({256, 256});
  // Keeping two thirds of a 256 x 256 file cuts into the scan data after the headers.
  std::string cut = big.substr(0, big.size() * 2 / 3);
  EXPECT_NO_THROW(MwDecodeJpeg(cut.data(), cut.size()));
  // A header that claims a giant picture is refused before any allocation.
  std::string giant = file;
  size_t sof = giant.find("\xFF\xC0");
  ASSERT_NE(sof, std::string::npos);
  // Past the two marker bytes come a 2-byte length and a precision byte, then height and width as
  // 2-byte big-endian values; both are set to the size named in the message.
  giant[sof + 5] = char(0x4E), giant[sof + 6] = char(0x20), giant[sof + 7] = char(0x4E), giant[sof + 8] = char(0x20);
  try {
    MwDecodeJpeg(giant.data(), giant.size());
    ADD_FAILURE();
  } catch (const EMwException& e) {
    EXPECT_STREQ(e.what(), "JPEG image too large (20000x20000)");
  }
}
