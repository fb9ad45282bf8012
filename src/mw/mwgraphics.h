#pragma once
// Colours, rectangles and raster operations on 32-bit pixel data, and the canvas
// that sprites paint on. Colours inside the engine are Windows colour values
// (0x00BBGGRR); they are converted where they meet Qt.
#include <QColor>
#include <QImage>
#include <QPainter>
#include <QRect>
#include <cstdint>
#include <memory>

namespace mw {

// A Windows colour value, 0x00BBGGRR (0x0000FF is red).
using TColor = uint32_t;

constexpr TColor clBlack = 0x000000;
constexpr TColor clWhite = 0xFFFFFF;
constexpr TColor clRed = 0x0000FF;
constexpr TColor clYellow = 0x00FFFF;
constexpr TColor clSilver = 0xC0C0C0;
constexpr TColor clFuchsia = 0xFF00FF;
constexpr TColor clOlive = 0x008080;

// A pixel of a Format_RGB32 image (0xFFRRGGBB) to a Windows colour and back.
constexpr TColor PixelToColor(uint32_t pixel) {
  return ((pixel & 0xFFu) << 16) | (pixel & 0xFF00u) | ((pixel >> 16) & 0xFFu);
}
constexpr uint32_t ColorToPixel(TColor color) {
  return 0xFF000000u | ((color & 0xFFu) << 16) | (color & 0xFF00u) | ((color >> 16) & 0xFFu);
}
inline QColor ToQColor(TColor color) { return QColor::fromRgb(ColorToPixel(color)); }
inline TColor FromQColor(const QColor& color) { return PixelToColor(color.rgb()); }

// Rectangles the Windows way: right and bottom are exclusive.
inline QRect RectLTRB(int left, int top, int right, int bottom) {
  return QRect(left, top, right - left, bottom - top);
}
inline int RightOf(const QRect& r) { return r.x() + r.width(); }
inline int BottomOf(const QRect& r) { return r.y() + r.height(); }
// Union where an empty rectangle (no area) counts for nothing.
QRect UnionRect(const QRect& a, const QRect& b);
// Intersection; empty rectangles give an empty result.
QRect IntersectRect(const QRect& a, const QRect& b);

// The block-copy raster operations the stage uses.
enum class TRasterOp { Copy, And, Or };

// An image in the 32-bit layout the raster operations work on (Format_RGB32).
QImage ToRgb32(const QImage& image);

// Block copy from src (at srcPos) into dst (the rectangle dest) with the raster
// operation, on the 32-bit pixels; clipped to both images. Both images must
// be 32 bits per pixel.
void BlockCopy(QImage& dst, const QRect& dest, const QImage& src, QPoint srcPos, TRasterOp op);
// Fills a rectangle of a 32-bit image with a solid colour, clipped to the image.
void FillSolid(QImage& dst, const QRect& rect, TColor color);

// Where a sprite paints: the stage's off-screen buffer limited to the area being
// composed. Block copies and fills work on the pixels directly; text and line
// drawing use the painter, opened on first use and clipped to the same area.
class TCanvas {
public:
  TCanvas(QImage& image, const QRect& clip);
  ~TCanvas();
  TCanvas(const TCanvas&) = delete;
  TCanvas& operator=(const TCanvas&) = delete;

  QImage& Image() { return image_; }
  // The area being composed; nothing outside it is touched.
  const QRect& ClipRect() const { return clip_; }
  QPainter& Painter();
  // Ends painting (also done by the destructor).
  void End();

  void FillRect(const QRect& rect, TColor color);
  void CopyRect(const QRect& dest, const QImage& src, QPoint srcPos, TRasterOp op);
  void SetPixel(int x, int y, TColor color);
  uint32_t PixelAt(int x, int y) const;

private:
  QImage& image_;
  QRect clip_;
  std::unique_ptr<QPainter> painter_;
};

}  // namespace mw
