/*
 * Tests the choice box: how the button list is split at bars, the layout computed for given text
 * and button sizes, how answers map to return values, and the single wait box. Where a
 * DialogService answerer is set it replaces the user and records each request. The tests that
 * clear it drive the real Qt windows instead.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTimer>

#include "platform/choicebox.h"
#include "platform/dialogs.h"

using platform::ParseButtonList;

TEST(ChoiceBox, ButtonListsAreCutAtBars) {
  using V = std::vector<std::string>;
  EXPECT_EQ(ParseButtonList("&Directories|&Files"), (V{"&Directories", "&Files"}));
  // Bars at the start and end are dropped, and an empty item between two bars is kept. A list that
  // is empty or a lone bar gives no buttons.
  EXPECT_EQ(ParseButtonList("|A|B|"), (V{"A", "B"}));
  EXPECT_EQ(ParseButtonList("A"), (V{"A"}));
  EXPECT_EQ(ParseButtonList("A||B"), (V{"A", "", "B"}));
  EXPECT_EQ(ParseButtonList(""), V{});
  EXPECT_EQ(ParseButtonList("|"), V{});
}

TEST(ChoiceBox, RowsOfThreeTwoOrFour) {
  struct Case { int count; std::vector<int> rows; };
  for (const Case& c : {Case{1, {1}}, Case{3, {3}}, Case{4, {2, 2}}, Case{5, {3, 2}}, Case{9, {3, 3, 3}},
                        Case{10, {4, 4, 2}}}) {
    // Rows are counted by the changes in the buttons' y. Up to three buttons take one row, 4
    // splits 2+2, 5 gives 3+2, and 10 gives 4+4+2.
    auto g = platform::LayoutChoiceBox(QSize(100, 13), QSize(75, 24), c.count);
    std::vector<int> rows;
    int lastY = -1;
    for (const QRect& r : g.buttons) {
      if (r.y() != lastY) rows.push_back(0), lastY = r.y();
      ++rows.back();
    }
    EXPECT_EQ(rows, c.rows) << c.count;
  }
}

TEST(ChoiceBox, GeometryFollowsTheTextAndGaps) {
  // A short text is centred on the band 18..50; the buttons follow below with
  // a gap of half a button's height; a first row narrower than the text is
  // centred under it.
  auto g = platform::LayoutChoiceBox(QSize(400, 12), QSize(80, 24), 2);
  // The band from 18 to 50 is 32 high and the text is 12 high, so the label's top is 18 + (32 -
  // 12) / 2 = 28.
  EXPECT_EQ(g.label, QRect(18, 28, 400, 12));
  ASSERT_EQ(g.buttons.size(), 2u);
  // The buttons start below the band at 50, plus half of the 24-pixel button height.
  EXPECT_EQ(g.buttons[0].top(), 50 + 12);
  EXPECT_EQ(g.buttons[1].left() - g.buttons[0].right() - 1, 12);
  int rowWidth = g.buttons[1].right() + 1 - g.buttons[0].left();
  EXPECT_EQ(g.buttons[0].left() - 18, (400 - rowWidth) / 2);
  // The client area leaves at least the same 12 pixels below the last row.
  EXPECT_GE(g.client.height(), g.buttons[0].bottom() + 1 + 12);
  // The text is 60 high, more than the band, so it starts at the margin of 18. The 3-button row is
  // wider than the 50-pixel text, so it also starts at 18.
  auto tall = platform::LayoutChoiceBox(QSize(50, 60), QSize(80, 24), 3);
  EXPECT_EQ(tall.label.top(), 18);
  EXPECT_EQ(tall.buttons[0].left(), 18);
  EXPECT_EQ(tall.buttons[0].top(), 18 + 60 + 12);
}

TEST(ChoiceBox, AnswersTenPlusTheButtonPosition) {
  auto& service = platform::DialogService::Instance();
  std::vector<platform::DialogRequest> seen;
  for (int answer : {0, 1, -1, 7}) {
    service.SetAnswerer([&](const platform::DialogRequest& r) {
      seen.push_back(r);
      return answer;
    });
    int result = platform::ChoiceBox("Question?", "Confirm", "&Directories|&Files",
                                     platform::ChoicePosition::ScreenCenter);
    // Answer 0 or 1 picks the first or second button, giving 11 or 12. The answers -1 and 7 match
    // no button of the two, giving 0.
    EXPECT_EQ(result, answer == 0 ? 11 : answer == 1 ? 12 : 0) << answer;
  }
  EXPECT_EQ(seen.back().kind, "choice");
  seen.clear();
  EXPECT_EQ(platform::ChoiceBox("Q", "C", "", platform::ChoicePosition::OwnerCenter), 0);
  EXPECT_TRUE(seen.empty());  // an empty list shows nothing
  service.SetAnswerer(nullptr);
}

TEST(ChoiceBox, RealDialogReturnsThePressedButton) {
  // Without an answerer the real dialog runs; press its second button.
  QTimer::singleShot(0, [] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto buttons = w->findChildren<QPushButton*>();
      if (w->isVisible() && buttons.size() == 3) buttons[1]->click();
    }
  });
  EXPECT_EQ(platform::ChoiceBox("Pick one", "Choice", "One|Two|Three", platform::ChoicePosition::OwnerCenter), 12);
}

TEST(WaitBox, OnlyOneAtATime) {
  auto& service = platform::DialogService::Instance();
  std::vector<platform::DialogRequest> seen;
  service.SetAnswerer([&](const platform::DialogRequest& r) {
    seen.push_back(r);
    return 0;
  });
  EXPECT_FALSE(platform::CloseWaitBox());
  EXPECT_TRUE(platform::ShowWaitBox("Please wait...", "Busy"));
  EXPECT_TRUE(platform::WaitBoxShown());
  // While a wait box is shown, a second one is refused and makes no request. Closing answers true
  // only once.
  EXPECT_FALSE(platform::ShowWaitBox("Second", "Busy"));
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].kind, "wait");
  EXPECT_EQ(seen[0].text, "Please wait...");
  EXPECT_TRUE(platform::CloseWaitBox());
  EXPECT_FALSE(platform::WaitBoxShown());
  EXPECT_FALSE(platform::CloseWaitBox());
  service.SetAnswerer(nullptr);
  // The real window, shown without waiting.
  EXPECT_TRUE(platform::ShowWaitBox("Working", "Busy"));
  EXPECT_TRUE(platform::CloseWaitBox());
}
