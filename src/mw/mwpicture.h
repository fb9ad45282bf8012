#pragma once
// Picture decoders for course content: JPEG (through libjpeg) and Windows
// bitmap files of every kind Windows writes (1, 4, 8, 16, 24 and 32 bits per
// pixel, palettes, bit fields, RLE4 and RLE8, bottom-up and top-down).
// Both give a QImage in Format_RGB32 and raise EMwException on bad data.
#include <QImage>
#include <cstddef>
#include <cstdint>

// Pictures larger than this many pixels are refused rather than allocated.
inline constexpr int64_t kMwMaxPicturePixels = 40'000'000;

// Raises "JPEG error: <libjpeg's message>" or "JPEG image too large (WxH)".
QImage MwDecodeJpeg(const void* data, size_t size);
// Raises "Bitmap image is not valid" for anything it cannot read.
QImage MwDecodeBmp(const void* data, size_t size);
