/*
 * Rectangle helpers with exclusive right and bottom edges, and block copies and fills that work
 * directly on 32-bit pixel memory. The work is done by Raw helpers that take the bits, the stride
 * and the clip bounds, and both the free functions (clipped to the whole image) and TCanvas
 * (clipped to its clip rect) use them. TCanvas opens a QPainter only on first use, clips it to the
 * same area, and closes it in End or in the destructor.
 */
#include "mw/mwgraphics.h"

#include <algorithm>

namespace mw {

QRect UnionRect(const QRect& a, const QRect& b) {
  // An empty rectangle counts for nothing; when both are empty the result is a default QRect.
  if (a.isEmpty()) return b.isEmpty() ? QRect() : b;
  if (b.isEmpty()) return a;
  return RectLTRB(std::min(a.x(), b.x()), std::min(a.y(), b.y()), std::max(RightOf(a), RightOf(b)),
                  std::max(BottomOf(a), BottomOf(b)));
}

QRect IntersectRect(const QRect& a, const QRect& b) {
  if (a.isEmpty() || b.isEmpty()) return QRect();
  QRect r = RectLTRB(std::max(a.x(), b.x()), std::max(a.y(), b.y()), std::min(RightOf(a), RightOf(b)),
                     std::min(BottomOf(a), BottomOf(b)));
  // A non-positive width or height becomes a plain empty QRect, so callers can test isEmpty.
  return r.isEmpty() ? QRect() : r;
}

QImage ToRgb32(const QImage& image) {
  if (image.isNull()) return QImage();
  if (image.format() == QImage::Format_RGB32) return image;
  return image.convertToFormat(QImage::Format_RGB32);
}

namespace {

// Clips a block copy against the destination and source bounds. Returns false
// when nothing remains.
bool ClipCopy(const QRect& dstBounds, const QRect& srcBounds, QRect& dest, QPoint& srcPos) {
  QRect d = IntersectRect(dest, dstBounds);
  if (d.isEmpty()) return false;
  // The source start moves by as much as dest was trimmed. Example: dest (-5,0,20,10) against
  // bounds starting at 0 gives d (0,0,15,10) and a source start 5 pixels right.
  QPoint s = srcPos + (d.topLeft() - dest.topLeft());
  QRect sc = IntersectRect(QRect(s, d.size()), srcBounds);
  if (sc.isEmpty()) return false;
  // The source trim is carried back to dest, so both rectangles stay the same size and aligned.
  dest = QRect(d.topLeft() + (sc.topLeft() - s), sc.size());
  srcPos = sc.topLeft();
  return true;
}

template <typename Op>
void CopyRows(uchar* dstBits, qsizetype dstStride, const uchar* srcBits, qsizetype srcStride, const QRect& dest,
              QPoint srcPos, Op op) {
  const int w = dest.width();
  for (int row = 0; row < dest.height(); ++row) {
    // Rows are addressed through the stride because a scan line may be padded beyond width times
    // 4.
    auto* dp = reinterpret_cast<uint32_t*>(dstBits + (dest.y() + row) * dstStride) + dest.x();
    auto* sp = reinterpret_cast<const uint32_t*>(srcBits + (srcPos.y() + row) * srcStride) + srcPos.x();
    for (int i = 0; i < w; ++i) dp[i] = op(dp[i], sp[i]);
  }
}

void RawBlockCopy(uchar* dstBits, qsizetype dstStride, const QRect& dstBounds, const QImage& src, QRect dest,
                  QPoint srcPos, TRasterOp op) {
  // Sources that are not 32 bits per pixel copy nothing.
  if (src.isNull() || src.depth() != 32) return;
  if (!ClipCopy(dstBounds, src.rect(), dest, srcPos)) return;
  const uchar* sb = src.constBits();
  const qsizetype ss = src.bytesPerLine();
  switch (op) {
    case TRasterOp::Copy:
      for (int row = 0; row < dest.height(); ++row) {
        auto* dp = reinterpret_cast<uint32_t*>(dstBits + (dest.y() + row) * dstStride) + dest.x();
        auto* sp = reinterpret_cast<const uint32_t*>(sb + (srcPos.y() + row) * ss) + srcPos.x();
        std::copy(sp, sp + dest.width(), dp);
      }
      break;
    case TRasterOp::And:
      CopyRows(dstBits, dstStride, sb, ss, dest, srcPos, [](uint32_t d, uint32_t s) { return d & s; });
      break;
    case TRasterOp::Or:
      CopyRows(dstBits, dstStride, sb, ss, dest, srcPos, [](uint32_t d, uint32_t s) { return d | s; });
      break;
  }
}

void RawFill(uchar* bits, qsizetype stride, const QRect& bounds, QRect rect, TColor color) {
  rect = IntersectRect(rect, bounds);
  if (rect.isEmpty()) return;
  // Converted once to the 0xFFRRGGBB pixel layout, so every filled pixel is opaque.
  const uint32_t px = ColorToPixel(color);
  for (int row = rect.y(); row < BottomOf(rect); ++row) {
    auto* dp = reinterpret_cast<uint32_t*>(bits + row * stride) + rect.x();
    std::fill(dp, dp + rect.width(), px);
  }
}

}  // namespace

void BlockCopy(QImage& dst, const QRect& dest, const QImage& src, QPoint srcPos, TRasterOp op) {
  if (dst.isNull() || dst.depth() != 32) return;
  RawBlockCopy(dst.bits(), dst.bytesPerLine(), dst.rect(), src, dest, srcPos, op);
}

void FillSolid(QImage& dst, const QRect& rect, TColor color) {
  if (dst.isNull() || dst.depth() != 32) return;
  RawFill(dst.bits(), dst.bytesPerLine(), dst.rect(), rect, color);
}

// The clip is limited to the image, so the Raw operations never write outside it.
TCanvas::TCanvas(QImage& image, const QRect& clip) : image_(image), clip_(IntersectRect(clip, image.rect())) {}

TCanvas::~TCanvas() { End(); }

QPainter& TCanvas::Painter() {
  if (!painter_) {
    painter_ = std::make_unique<QPainter>(&image_);
    // The painter shares clip_ with the pixel operations, so both kinds of drawing stop at the
    // same edge.
    painter_->setClipRect(clip_);
  }
  return *painter_;
}

void TCanvas::End() {
  if (painter_) {
    // end() flushes the painter before it is destroyed; after reset the next Painter call opens a
    // fresh one.
    painter_->end();
    painter_.reset();
  }
}

// The pixel operations write into the image memory that an open painter also
// draws into; the raster engine paints straight into that memory, so the two
// kinds of drawing can be mixed in any order. bits() does not copy: the buffer
// is not shared while it is being composed.
void TCanvas::FillRect(const QRect& rect, TColor color) {
  if (image_.depth() != 32) return;
  RawFill(image_.bits(), image_.bytesPerLine(), clip_, rect, color);
}

void TCanvas::CopyRect(const QRect& dest, const QImage& src, QPoint srcPos, TRasterOp op) {
  if (image_.depth() != 32) return;
  RawBlockCopy(image_.bits(), image_.bytesPerLine(), clip_, src, dest, srcPos, op);
}

void TCanvas::SetPixel(int x, int y, TColor color) {
  // Outside the clip, or on an image that is not 32 bits deep, the call does nothing.
  if (!clip_.contains(x, y) || image_.depth() != 32) return;
  reinterpret_cast<uint32_t*>(image_.scanLine(y))[x] = ColorToPixel(color);
}

uint32_t TCanvas::PixelAt(int x, int y) const {
  // This checks the whole image rather than the clip and returns the raw 0xFFRRGGBB pixel, not a
  // TColor; outside the image it returns 0.
  if (!image_.rect().contains(x, y) || image_.depth() != 32) return 0;
  return reinterpret_cast<const uint32_t*>(image_.constScanLine(y))[x];
}

}  // namespace mw
