// Text blocks: font substitution to the Liberation twins, line splitting,
// alignment, shadow, opaque background and clipping, on exact pixels.
#include <gtest/gtest.h>

#include <QFontInfo>

#include "mw/mwdrawtext.h"
#include "mw/mwfonts.h"
#include "stage_util.h"

using namespace mw;
using namespace stagetest;

namespace {

constexpr TColor kStage = 0x112233;
constexpr TColor kBack = 0x00FF00;

// Draws the text block into rect of a fresh image filled with kStage.
QImage DrawInto(const TCustomDrawText& text, QSize size, const QRect& rect, const QRect& clip = QRect()) {
  QImage img = Solid(size.width(), size.height(), kStage);
  TCanvas canvas(img, clip.isNull() ? img.rect() : clip);
  text.Draw(canvas, rect);
  canvas.End();
  return img;
}

TColor At(const QImage& img, int x, int y) { return PixelToColor(img.pixel(x, y)); }

// The columns [first, last] where row y differs from the stage colour; {-1,-1} if none.
std::pair<int, int> Span(const QImage& img, int y) {
  int first = -1, last = -1;
  for (int x = 0; x < img.width(); ++x)
    if (At(img, x, y) != kStage) {
      if (first < 0) first = x;
      last = x;
    }
  return {first, last};
}

// First row that differs from the stage colour.
int FirstRow(const QImage& img) {
  for (int y = 0; y < img.height(); ++y)
    if (Span(img, y).first >= 0) return y;
  return -1;
}

}  // namespace

TEST(DrawText, WindowsFontNamesUseTheLiberationTwins) {
  InstallFontSubstitutes();
  const struct {
    const char* name;
    const char* family;
  } cases[] = {{"Arial", "Liberation Sans"},
               {"ARIAL", "Liberation Sans"},
               {"Times New Roman", "Liberation Serif"},
               {"Courier New", "Liberation Mono"}};
  for (const auto& c : cases) {
    TFont f;
    f.SetName(c.name);
    EXPECT_EQ(QFontInfo(f.ToQFont()).family().toStdString(), c.family) << c.name;
  }
  // Metric twins: a monospaced line is a whole number of equal cells, and 9
  // points are 12 pixels as on a 96 dpi Windows screen.
  TDrawText t;
  t.Font().SetName("Courier New");
  t.SetText("iiiii");
  const int narrow = t.TextWidth();
  t.SetText("WWWWW");
  EXPECT_EQ(t.TextWidth(), narrow);
  EXPECT_EQ(narrow % 5, 0);
  EXPECT_EQ(QFontInfo(t.Font().ToQFont()).pixelSize(), 12);
}

TEST(DrawText, LinesSplitAtBreaksAndEveryChangeNotifies) {
  TDrawText t;
  int changes = 0;
  t.OnChange = [&](TCustomDrawText*) { ++changes; };
  const struct {
    const char* text;
    std::vector<std::string> lines;
  } cases[] = {{"", {}}, {"one", {"one"}}, {"A<BR>BB<BR>CCC", {"A", "BB", "CCC"}}, {"<BR>x<BR>", {"", "x", ""}},
               {"a<br>b", {"a<br>b"}}};
  for (const auto& c : cases) {
    t.SetText(c.text);
    EXPECT_EQ(t.Lines(), c.lines) << c.text;
  }
  changes = 0;
  t.SetColor(1);
  t.SetOpaque(true);
  t.SetOffsetX(1);
  t.SetAlignX(1);
  t.SetOffsetY(1);
  t.SetAlignY(1);
  t.SetShadowColor(1);
  t.SetShadowX(1);
  t.SetShadowY(1);
  t.Font().SetSize(12);
  t.Font().SetStyle(fsBold | 0x100);
  EXPECT_EQ(changes, 11);
  EXPECT_EQ(t.Font().Style(), fsBold);
}

TEST(DrawText, RightAndCentreAlignmentOnOpaqueCells) {
  InstallFontSubstitutes();
  TDrawText t;
  t.SetText("A<BR>BB<BR>CCC");
  t.SetOpaque(true);
  t.SetColor(kBack);
  t.SetAlignX(taRight);
  t.SetOffsetX(5);
  const int lh = t.LineHeight();
  QImage img = DrawInto(t, {120, 60}, QRect(10, 2, 100, 50));
  // Every line's cell ends 5 pixels from the rect's right edge (x 110).
  for (int i = 0; i < 3; ++i) {
    const int y = 2 + i * lh + lh / 2;
    const int width = t.MeasureText(t.Lines()[static_cast<size_t>(i)]);
    EXPECT_EQ(Span(img, y), std::make_pair(105 - width, 104)) << "line " << i;
  }
  EXPECT_EQ(FirstRow(img), 2);
  EXPECT_EQ(Span(img, 2 + 3 * lh), std::make_pair(-1, -1));

  t.SetAlignX(taCentre);
  t.SetOffsetX(3);
  img = DrawInto(t, {120, 60}, QRect(10, 2, 100, 50));
  for (int i = 0; i < 3; ++i) {
    const int width = t.MeasureText(t.Lines()[static_cast<size_t>(i)]);
    const int left = 10 + 50 + 3 - width / 2;
    EXPECT_EQ(Span(img, 2 + i * lh + 1), std::make_pair(left, left + width - 1)) << "line " << i;
  }
}

TEST(DrawText, VerticalPlacementCountsTheShadow) {
  InstallFontSubstitutes();
  TDrawText t;
  t.SetText("Ag<BR>Ag");
  t.SetOpaque(true);
  t.SetColor(kBack);
  const int lh = t.LineHeight();
  const QRect rect(0, 0, 60, 61);
  const struct {
    int alignY, offsetY, shadowY, top;
  } cases[] = {
      {tlTop, 4, 0, 4},
      {tlBottom, 4, 0, 61 - 4 - 2 * lh},
      {tlCentre, 0, 0, (61 - 2 * lh) / 2},
      {tlCentre, 0, 2, (61 - 2 * lh - 2) / 2},  // shadow: a block two pixels taller
      {tlCentre, 0, -3, (61 - 2 * lh - 3) / 2},
      {tlBottom, 100, 0, 0},  // above the rect: starts at its top
  };
  for (const auto& c : cases) {
    t.SetAlignY(c.alignY);
    t.SetOffsetY(c.offsetY);
    t.SetShadowY(c.shadowY);
    const QImage img = DrawInto(t, {60, 61}, rect);
    EXPECT_EQ(FirstRow(img), std::min(c.top, c.top + c.shadowY)) << c.alignY << " " << c.shadowY;
  }
}

TEST(DrawText, ShadowFirstThenTextWithoutAntialiasing) {
  InstallFontSubstitutes();
  TDrawText t;
  t.SetText("Hello");
  t.Font().SetColor(clYellow);
  t.Font().SetSize(14);
  t.SetShadowColor(clRed);
  t.SetShadowX(2);
  t.SetShadowY(2);
  const QImage img = DrawInto(t, {100, 40}, QRect(0, 0, 100, 40));
  int yellow = 0, red = 0, other = 0;
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 100; ++x) {
      const TColor c = At(img, x, y);
      yellow += c == clYellow;
      red += c == clRed;
      other += c != clYellow && c != clRed && c != kStage;
    }
  EXPECT_GT(yellow, 20);
  EXPECT_GT(red, 5);
  EXPECT_EQ(other, 0);  // crisp text: only the two colours
  // The text lies over its shadow: a yellow pixel moved by (2, 2) is red or yellow.
  for (int y = 0; y < 38; ++y)
    for (int x = 0; x < 98; ++x)
      if (At(img, x, y) == clYellow) {
        EXPECT_NE(At(img, x + 2, y + 2), kStage);
      }
}

TEST(DrawText, ClippedToRectAndCanvasAndPainterRestored) {
  InstallFontSubstitutes();
  TDrawText t;
  t.SetText("WWWWWWWWWWWW<BR>WWWWWWWWWWWW<BR>WWWWWWWWWWWW");
  t.SetOpaque(true);
  t.SetColor(kBack);
  // Rect 30 x 20 at (5, 5): nothing outside it.
  QImage img = DrawInto(t, {100, 60}, QRect(5, 5, 30, 20));
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 100; ++x)
      if (!QRect(5, 5, 30, 20).contains(x, y)) {
        ASSERT_EQ(At(img, x, y), kStage) << x << "," << y;
      }
  EXPECT_EQ(At(img, 5, 5), kBack);
  // The canvas's area limits it further.
  img = DrawInto(t, {100, 60}, QRect(5, 5, 30, 20), QRect(10, 10, 5, 5));
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 100; ++x)
      if (!QRect(10, 10, 5, 5).contains(x, y)) {
        ASSERT_EQ(At(img, x, y), kStage) << x << "," << y;
      }

  QImage target = Solid(10, 10, kStage);
  TCanvas canvas(target, target.rect());
  QPainter& p = canvas.Painter();
  p.setPen(Qt::blue);
  p.setBrush(Qt::green);
  QFont f(QStringLiteral("Liberation Serif"));
  p.setFont(f);
  t.Draw(canvas, target.rect());
  EXPECT_EQ(p.pen().color(), QColor(Qt::blue));
  EXPECT_EQ(p.brush().color(), QColor(Qt::green));
  EXPECT_EQ(p.font().family(), QStringLiteral("Liberation Serif"));
}
