#pragma once
// The program's own choice box (a question with buttons whose captions come
// from one "|"-separated text) and wait box (a note shown without waiting
// while the program is busy). Both go through the dialog service, kinds
// "choice" and "wait", so headless runs log and answer them.
#include <QRect>
#include <QSize>
#include <string>
#include <vector>

namespace platform {

enum class ChoicePosition { ScreenCenter, OwnerCenter };

// "&Directories|&Files" -> {"&Directories", "&Files"}; a leading "|" is
// dropped, a trailing one added when missing; an empty list gives no buttons.
std::vector<std::string> ParseButtonList(const std::string& buttons);

// Buttons per row: 2 for exactly four buttons, 4 for more than nine, else 3.
int ChoiceButtonsPerRow(int count);

struct ChoiceBoxGeometry {
  QRect label;
  std::vector<QRect> buttons;
  QSize client;
};
// Places the text (left 18, top 18 or centred on the band 18..50 when lower
// than 32) and the buttons below it, rows left to right with a gap of half a
// button's height; a first row narrower than the text is centred under it.
ChoiceBoxGeometry LayoutChoiceBox(QSize text, QSize button, int count);

// Shows the box modally; answers 10 + the 1-based position of the pressed
// button, 0 when closed otherwise, on any failure, or for an empty list.
int ChoiceBox(const std::string& text, const std::string& caption, const std::string& buttons,
              ChoicePosition position);

// Shows the wait box without waiting: true; false (nothing changes) when one
// is shown already. An empty caption takes the active window's title.
bool ShowWaitBox(const std::string& text, const std::string& caption);
// Closes the wait box; false when none is shown.
bool CloseWaitBox();
bool WaitBoxShown();

}  // namespace platform
