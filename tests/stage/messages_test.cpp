// The diagnostic message list and the debug aids of the stage.
#include <gtest/gtest.h>

#include <QRegularExpression>

#include "kten/stage/ktsprite.h"
#include "mw/mwfonts.h"
#include "stage_util.h"

using namespace mw;
using namespace stagetest;

namespace {

// Sets the debug style for the test's lifetime.
struct TDebugStyle {
  // Installs a source that reports the given style, so the stage sees this debug style while the
  // object lives.
  explicit TDebugStyle(int style) {
    TBackground::SetDebugStyleSource([style] { return style; });
  }
  // Removes the source and switches centres back on, so a SetShowCentres(false) inside a test does
  // not carry into later tests.
  ~TDebugStyle() {
    TBackground::SetDebugStyleSource(nullptr);
    TBackground::SetShowCentres(true);
  }
};

// A stored line is a bracketed time stamp, two spaces, the text and one trailing space. A line
// that does not match comes back wrapped as "<bad format: ...>", so the comparison fails and shows
// the line.
std::string TextOf(const std::string& line) {
  // "[hh:nn:ss.zzz]  <text> "
  static const QRegularExpression re(QStringLiteral("^\\[\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d\\]  (.*) $"));
  auto m = re.match(QString::fromStdString(line));
  return m.hasMatch() ? m.captured(1).toStdString() : "<bad format: " + line + ">";
}

// QRect's bottom() and right() are inclusive, so the loops visit exactly width times height
// pixels.
int Count(const TBackground& stage, const QRect& area, TColor c) {
  int n = 0;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x) n += BufferPixel(stage, x, y) == c;
  return n;
}

}  // namespace

// Kind 1 turns the escaped pair \'' into a double quote. Kind 2 does the same and wraps the text
// as debugMsg="...". Kind 3 turns tabs into slashes and wraps the text as logMsg. Kinds 0 and 4
// keep the text, and a lone \' is left as it is.
TEST(StageMessages, TextsAreFormattedByKind) {
  auto stage = Stage(200, 100);
  const struct {
    int kind;
    const char* in;
    const char* out;
  } cases[] = {
      {0, "plain", "plain"},
      {1, "say \\''hi\\'' now", "say \"hi\" now"},
      {2, "x=\\''1\\''", "debugMsg=\"x=\"1\"\""},
      {3, "a\tb\tc", "logMsg=\"a/b/c\""},
      {4, "tab\tkept", "tab\tkept"},
      {2, "\\'", "debugMsg=\"\\'\""},
  };
  for (const auto& c : cases) {
    stage->AddMessage(c.kind, c.in);
    ASSERT_FALSE(stage->Messages().empty());
    EXPECT_EQ(stage->Messages().back().kind, c.kind);
    EXPECT_EQ(TextOf(stage->Messages().back().text), c.out) << c.in;
  }
}

// Of 25 messages only the last 20 remain, m6 to m25.
TEST(StageMessages, KeepsTheLastTwentyAndSwitchesVisibility) {
  auto stage = Stage(200, 100);
  for (int i = 1; i <= 25; ++i) stage->AddMessage(0, "m" + std::to_string(i));
  ASSERT_EQ(stage->Messages().size(), 20u);
  EXPECT_EQ(TextOf(stage->Messages().front().text), "m6");
  EXPECT_EQ(TextOf(stage->Messages().back().text), "m25");
  EXPECT_TRUE(stage->MessagesVisible());
  // The visibility markers are not stored: the size and the last text stay the same.
  stage->AddMessage(0, "<MSG_LOG_OFF>");
  EXPECT_FALSE(stage->MessagesVisible());
  EXPECT_EQ(stage->Messages().size(), 20u);
  EXPECT_EQ(TextOf(stage->Messages().back().text), "m25");
  stage->AddMessage(0, "<MSG_LOG_ON>");
  EXPECT_TRUE(stage->MessagesVisible());

  // ToggleLongMessages flips both the stage's flag and the static LongMessagesActive.
  EXPECT_FALSE(stage->LongMessages());
  stage->ToggleLongMessages();
  EXPECT_TRUE(stage->LongMessages());
  EXPECT_TRUE(TBackground::LongMessagesActive());
  stage->ToggleLongMessages();
  EXPECT_FALSE(TBackground::LongMessagesActive());
}

TEST(StageMessages, OverlayShowsTheLastLinesInTheDebugView) {
  InstallFontSubstitutes();
  auto stage = Stage(400, 480, clBlack);
  {
    // Debug view off: nothing drawn, nothing composed.
    const uint64_t before = stage->CompositionCount();
    // Without a debug style no overlay is drawn, so adding a message composes nothing.
    stage->AddMessage(1, "audio");
    EXPECT_EQ(stage->CompositionCount(), before);
  }
  TDebugStyle debug(1);
  stage->InvalidateAll();
  stage->UpdateArea(stage->rect());
  // TColor values here are laid out as blue, green, red, so 0x0000FF is red, 0x00C0FF orange and
  // 0x800000 navy.
  const TColor red = 0x0000FF;  // kind 1: yellow on red
  EXPECT_GT(Count(*stage, QRect(0, 0, 400, 20), red), 100);
  EXPECT_GT(Count(*stage, QRect(0, 0, 400, 20), clYellow), 20);
  // Adding repaints only the strip of the visible lines.
  const uint64_t before = stage->CompositionCount();
  // With a second visible line, the repainted strip grows from the top to 40 pixels high across
  // the full width.
  stage->AddMessage(4, "processor");
  EXPECT_EQ(stage->CompositionCount(), before + 1);
  EXPECT_EQ(stage->LastComposedRect(), QRect(0, 0, 400, 40));
  const TColor orange = 0x00C0FF;
  for (int i = 0; i < 8; ++i) stage->AddMessage(3, "log");
  const TColor navy = 0x800000;
  auto rowsWith = [&](TColor c) {
    int rows = 0;
    for (int y = 0; y < 480; ++y) rows += Count(*stage, QRect(0, y, 400, 1), c) > 0;
    return rows;
  };
  // Five lines by default, all of kind 3 now.
  EXPECT_EQ(rowsWith(orange), 0);
  // The last five lines are all kind 3, so no orange or red rows show.
  EXPECT_EQ(rowsWith(red), 0);
  const int fiveLines = rowsWith(navy);
  EXPECT_GT(fiveLines, 40);
  // Ten lines reach back past the eight log lines to the kind-4 and kind-1 messages, so orange and
  // red rows appear and navy rows increase.
  stage->ToggleLongMessages();  // ten lines: eight navy, one orange, one red
  EXPECT_GT(rowsWith(navy), fiveLines * 3 / 2);
  EXPECT_GT(rowsWith(orange), 5);
  EXPECT_GT(rowsWith(red), 5);
  // Hiding the list clears the overlay at once. The final toggle restores short lists for later
  // tests.
  stage->AddMessage(0, "<MSG_LOG_OFF>");
  EXPECT_EQ(rowsWith(navy), 0);
  stage->ToggleLongMessages();
}

// With an odd style, each sprite shows a white cross with a black pixel at its centre and a dotted
// silver frame on its bounds. With an even style and centres off, pressing a sprite draws circles
// around the captured sprite, and they go away after release.
TEST(StageDebugAids, FramesCentresAndCirclesByCounterParity) {
  auto stage = Stage(200, 200, clBlack);
  auto* s = Box(*stage, 40, 40, 60, 60, 0x404040);
  {
    // The box spans 40 to 99 in both directions, so its centre is (70, 70).
    TDebugStyle odd(1);
    stage->InvalidateAll();
    stage->UpdateArea(stage->rect());
    // A white cross of 9 x 9 with a black centre pixel at the centre (70, 70).
    EXPECT_EQ(BufferPixel(*stage, 70, 70), clBlack);
    for (int d : {-4, -1, 1, 4}) {
      EXPECT_EQ(BufferPixel(*stage, 70 + d, 70), clWhite);
      EXPECT_EQ(BufferPixel(*stage, 70, 70 + d), clWhite);
    }
    EXPECT_EQ(BufferPixel(*stage, 75, 70), 0x404040u);
    // A dotted silver frame along the bounds.
    const int top = Count(*stage, QRect(40, 40, 60, 1), clSilver);
    EXPECT_GE(top, 25);
    EXPECT_LE(top, 35);
    EXPECT_GE(Count(*stage, QRect(99, 40, 1, 60), clSilver), 25);
    EXPECT_EQ(Count(*stage, QRect(0, 0, 200, 200), clFuchsia), 0);
  }
  {
    TDebugStyle even(2);
    TBackground::SetShowCentres(false);
    stage->StageMouseDown(mbLeft, ssLeft, 70, 70);
    stage->InvalidateAll();
    stage->UpdateArea(stage->rect());
    EXPECT_EQ(BufferPixel(*stage, 70, 70), 0x404040u);  // no cross
    // A radius of 30 about (70, 70) reaches y = 40, the box's top row.
    EXPECT_GE(Count(*stage, QRect(40, 40, 60, 1), clFuchsia), 20);  // the outer circle touches the edge
    EXPECT_EQ(Count(*stage, QRect(0, 0, 200, 200), clSilver), 0);
    // Circles of radius 10, 20, 30 around the captured sprite's centre; the
    // first yellow, the others olive.
    EXPECT_GT(Count(*stage, QRect(59, 59, 23, 23), clYellow), 20);
    EXPECT_EQ(Count(*stage, QRect(59, 59, 23, 23), clOlive), 0);
    EXPECT_GT(Count(*stage, QRect(49, 49, 43, 43), clOlive), 40);
    EXPECT_GT(Count(*stage, QRect(38, 38, 65, 65), clOlive), 100);
    stage->StageMouseUp(mbLeft, 0, 70, 70);
    stage->InvalidateAll();
    stage->UpdateArea(stage->rect());
    EXPECT_EQ(Count(*stage, QRect(0, 0, 200, 200), clYellow), 0);
  }
  (void)s;
}

// Instance() is set while a TKtBackground exists and is null again once it is destroyed, so
// PostMessage without a stage is dropped.
TEST(StageMessages, PlayerStageIsFoundForMessages) {
  EXPECT_EQ(TKtBackground::Instance(), nullptr);
  TKtBackground::PostMessage(0, "nowhere");  // no stage: nothing happens
  {
    TKtBackground stage;
    EXPECT_EQ(TKtBackground::Instance(), &stage);
    TKtBackground::PostMessage(2, "hi");
    ASSERT_EQ(stage.Messages().size(), 1u);
    EXPECT_EQ(TextOf(stage.Messages()[0].text), "debugMsg=\"hi\"");
  }
  EXPECT_EQ(TKtBackground::Instance(), nullptr);
}
