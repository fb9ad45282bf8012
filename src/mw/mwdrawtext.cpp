/*
 * TFont holds a font description and lazily builds a cached QFont; each setter clears that cache
 * through Changed, which then fires OnChange. TCustomDrawText owns a TFont and hooks its OnChange
 * to drop its own measurements and pass the notice on. SetText splits the text into lines. Measure
 * converts them to QStrings and records the widths, line height and ascent, and it repeats this
 * only after a text or font change. Draw works out the block's anchor from the alignments and
 * offsets, then draws a shadow pass and a main pass through DrawLines.
 */
#include "mw/mwdrawtext.h"

#include <QFontMetrics>
#include <algorithm>
#include <cstdlib>

#include "mw/mwfonts.h"
#include "mw/mwstr.h"

namespace mw {

// ---------------------------------------------------------------- TFont

TFont::TFont() = default;

void TFont::Changed() {
  qfontValid_ = false;
  if (OnChange) OnChange();
}

void TFont::SetName(const std::string& name) {
  name_ = name;
  Changed();
}

void TFont::SetSize(int points) {
  size_ = points;
  Changed();
}

void TFont::SetColor(TColor color) {
  // Only the low 24 bits are kept, so a high byte passed in is dropped.
  color_ = color & 0xFFFFFFu;
  Changed();
}

void TFont::SetStyle(uint32_t style) {
  style_ = style & (fsBold | fsItalic | fsUnderline | fsStrikeOut);
  Changed();
}

void TFont::Assign(const TFont& other) {
  name_ = other.name_;
  size_ = other.size_;
  color_ = other.color_;
  style_ = other.style_;
  Changed();
}

const QFont& TFont::ToQFont() const {
  if (!qfontValid_) {
    InstallFontSubstitutes();  // in case the program has not done it yet
    QFont f(FromCp1252(name_));
    // Size 0 is read as 9 points, which gives 12 pixels; negative sizes give the same height as
    // their absolute value.
    f.setPixelSize(PointsToPixels(size_ == 0 ? 9 : size_));
    f.setBold(style_ & fsBold);
    f.setItalic(style_ & fsItalic);
    f.setUnderline(style_ & fsUnderline);
    f.setStrikeOut(style_ & fsStrikeOut);
    f.setKerning(false);
    f.setStyleStrategy(QFont::NoAntialias);
    f.setHintingPreference(QFont::PreferFullHinting);
    qfont_ = f;
    qfontValid_ = true;
  }
  return qfont_;
}

// ---------------------------------------------------------------- TCustomDrawText

TCustomDrawText::TCustomDrawText() {
  // Capturing this holds because the class cannot be copied, so the lambda never outlives or
  // points at a different object.
  font_.OnChange = [this] {
    measured_ = false;
    Changed();
  };
}

void TCustomDrawText::Changed() {
  if (OnChange) OnChange(this);
}

void TCustomDrawText::SetText(const std::string& text) {
  text_ = text;
  lines_.clear();
  // Empty text gives no lines, and Draw then returns at once. "a<BR><BR>b" gives "a", "" and "b",
  // and a trailing "<BR>" leaves a trailing empty line.
  if (!text.empty()) {
    static const std::string kBreak = "<BR>";
    size_t start = 0;
    for (;;) {
      size_t pos = text.find(kBreak, start);
      if (pos == std::string::npos) {
        lines_.push_back(text.substr(start));
        break;
      }
      lines_.push_back(text.substr(start, pos - start));
      start = pos + kBreak.size();
    }
  }
  // Only the text and the font affect the measurements, so the other setters keep measured_.
  measured_ = false;
  Changed();
}

void TCustomDrawText::SetColor(TColor color) {
  color_ = color & 0xFFFFFFu;
  Changed();
}
void TCustomDrawText::SetOpaque(bool opaque) {
  opaque_ = opaque;
  Changed();
}
void TCustomDrawText::SetOffsetX(int value) {
  offsetX_ = value;
  Changed();
}
void TCustomDrawText::SetAlignX(int value) {
  alignX_ = value;
  Changed();
}
void TCustomDrawText::SetOffsetY(int value) {
  offsetY_ = value;
  Changed();
}
void TCustomDrawText::SetAlignY(int value) {
  alignY_ = value;
  Changed();
}
void TCustomDrawText::SetShadowColor(TColor color) {
  shadowColor_ = color & 0xFFFFFFu;
  Changed();
}
void TCustomDrawText::SetShadowX(int value) {
  shadowX_ = value;
  Changed();
}
void TCustomDrawText::SetShadowY(int value) {
  shadowY_ = value;
  Changed();
}

// It is const but fills mutable caches; the height and ascent are set even when there are no
// lines.
void TCustomDrawText::Measure() const {
  if (measured_) return;
  QFontMetrics fm(font_.ToQFont());
  qlines_.clear();
  widths_.clear();
  maxWidth_ = 0;
  for (const auto& line : lines_) {
    qlines_.push_back(FromCp1252(line));
    widths_.push_back(fm.horizontalAdvance(qlines_.back()));
    maxWidth_ = std::max(maxWidth_, widths_.back());
  }
  lineHeight_ = fm.height();
  ascent_ = fm.ascent();
  measured_ = true;
}

int TCustomDrawText::TextWidth() const {
  Measure();
  return maxWidth_;
}

int TCustomDrawText::LineHeight() const {
  Measure();
  return lineHeight_;
}

// This bypasses the cache and measures every call.
int TCustomDrawText::MeasureText(const std::string& text) const {
  return QFontMetrics(font_.ToQFont()).horizontalAdvance(FromCp1252(text));
}

// Needs Measure first, since it reads qlines_, widths_ and the line metrics. x is an anchor:
// right-aligned lines end at it and centred lines straddle it.
void TCustomDrawText::DrawLines(QPainter& p, int x, int y) const {
  for (size_t i = 0; i < qlines_.size(); ++i) {
    const int w = widths_[i];
    int lx = x;
    if (alignX_ == taRight)
      lx = x - w;
    else if (alignX_ == taCentre)
      lx = x - w / 2;
    // The background uses color_, not the font colour, and spans only the line's own width times
    // the line height.
    if (opaque_) p.fillRect(QRect(lx, y, w, lineHeight_), ToQColor(color_));
    // drawText takes a baseline, hence the ascent added to the line's top.
    p.drawText(lx, y + ascent_, qlines_[i]);
    y += lineHeight_;
  }
}

void TCustomDrawText::Draw(TCanvas& canvas, const QRect& rect) const {
  if (lines_.empty()) return;
  const QRect area = IntersectRect(rect, canvas.ClipRect());
  if (area.isEmpty()) return;
  Measure();

  // The shadow's vertical reach counts toward the block height so that vertical alignment leaves
  // room for it. Example: 2 lines of 15 px with ShadowY 2 give 32; bottom-aligned in a rect 100
  // high with OffsetY 0, gy becomes 68.
  const int total = static_cast<int>(lines_.size()) * lineHeight_ + std::abs(shadowY_);
  int gx = offsetX_;
  // For right alignment the offset is measured inward from the right edge.
  if (alignX_ == taRight)
    gx = rect.width() - offsetX_;
  else if (alignX_ == taCentre)
    gx = rect.width() / 2 + offsetX_;
  int gy = offsetY_;
  if (alignY_ == tlBottom)
    gy = rect.height() - offsetY_ - total;
  else if (alignY_ == tlCentre)
    gy = (rect.height() - total) / 2 + offsetY_;
  // Only the anchor is clamped to the rect's left and top; overflow to the right or bottom is cut
  // by the clip.
  if (gx < 0) gx = 0;
  if (gy < 0) gy = 0;
  const int x = rect.x() + gx;
  const int y = rect.y() + gy;

  QPainter& p = canvas.Painter();
  // save and restore keep the clip, font and pen from leaking into later painting on the same
  // canvas.
  p.save();
  p.setClipRect(area);
  p.setFont(font_.ToQFont());
  p.setBackgroundMode(Qt::TransparentMode);
  // The shadow goes first so that the main text is drawn over it.
  if (shadowX_ != 0 || shadowY_ != 0) {
    p.setPen(ToQColor(shadowColor_));
    DrawLines(p, x + shadowX_, y + shadowY_);
  }
  p.setPen(ToQColor(font_.Color()));
  DrawLines(p, x, y);
  p.restore();
}

}  // namespace mw
