/*
 * Builds the choice dialog and the wait box on Qt widgets. ChoiceBox parses a bar-separated button
 * list, hands a request plus a dialog-building callback to DialogService, and turns the chosen
 * button index into a result code, while LayoutChoiceBox computes label, button and window
 * geometry without touching widgets. The wait box lives in one function-local state shared by
 * ShowWaitBox, CloseWaitBox and WaitBoxShown, whose flag admits only one at a time.
 */
#include "platform/choicebox.h"

#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionFrame>
#include <algorithm>
#include <memory>

#include "mw/mwstr.h"
#include "platform/dialogs.h"

namespace platform {

std::vector<std::string> ParseButtonList(const std::string& buttons) {
  std::string list = buttons;
  // One leading bar is dropped and a trailing bar ensured so every segment ends at a bar: "Yes|No"
  // and "|Yes|No|" both give Yes and No, "A||B" keeps an empty middle caption, and "|" gives no
  // buttons.
  if (!list.empty() && list.front() == '|') list.erase(0, 1);
  std::vector<std::string> out;
  if (list.empty()) return out;
  if (list.back() != '|') list.push_back('|');
  size_t start = 0;
  for (size_t bar = list.find('|'); bar != std::string::npos; bar = list.find('|', start)) {
    out.push_back(list.substr(start, bar - start));
    start = bar + 1;
  }
  return out;
}

int ChoiceButtonsPerRow(int count) {
  // Four buttons form a 2 by 2 grid; 5 buttons lay out as 3 then 2, and 10 or more use rows of 4.
  if (count == 4) return 2;
  if (count > 9) return 4;
  return 3;
}

ChoiceBoxGeometry LayoutChoiceBox(QSize text, QSize button, int count) {
  ChoiceBoxGeometry g;
  const int left = 18;
  // For text 200x16 and two 75x25 buttons: top 26, gap 12, the 162-pixel row is centred at x 37, y
  // is max(42, 50) + 12 = 62, and the client becomes 236x99.
  int top = text.height() < 32 ? 18 + (32 - text.height()) / 2 : 18;
  g.label = QRect(left, top, text.width(), text.height());
  int gap = std::max(1, button.height() / 2);
  int perRow = ChoiceButtonsPerRow(count);
  int firstRow = std::min(count, perRow);
  int rowWidth = firstRow * button.width() + std::max(0, firstRow - 1) * gap;
  // Only the first row's width decides the centring; later rows share its left edge.
  int x0 = rowWidth < text.width() ? left + (text.width() - rowWidth) / 2 : left;
  int y = std::max(g.label.bottom() + 1, 50) + gap;
  for (int i = 0; i < count; ++i) {
    int row = i / perRow, column = i % perRow;
    g.buttons.emplace_back(x0 + column * (button.width() + gap), y + row * (button.height() + gap), button.width(),
                           button.height());
  }
  int right = g.label.right() + 1, bottom = g.label.bottom() + 1;
  for (const QRect& r : g.buttons) {
    right = std::max(right, r.right() + 1);
    bottom = std::max(bottom, r.bottom() + 1);
  }
  g.client = QSize(right + std::max(gap, left), bottom + gap);
  return g;
}

namespace {

// A dialog-style window with a lowered frame 3 pixels inside its client area.
class FramedBox : public QDialog {
public:
  explicit FramedBox(QWidget* owner)
      : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                           Qt::WindowStaysOnTopHint) {}

protected:
  void paintEvent(QPaintEvent* event) override {
    QDialog::paintEvent(event);
    QPainter painter(this);
    QStyleOptionFrame option;
    option.initFrom(this);
    option.rect = rect().adjusted(3, 3, -3, -3);
    option.lineWidth = 1;
    option.midLineWidth = 0;
    option.state |= QStyle::State_Sunken;
    style()->drawPrimitive(QStyle::PE_Frame, &option, &painter, this);
  }
};

void CentreOn(QWidget* box, QWidget* on) {
  QRect area = on ? on->frameGeometry() : QRect();
  if (!on) {
    QScreen* screen = QGuiApplication::primaryScreen();
    if (screen) area = screen->availableGeometry();
  }
  // Uses the box's current size, so that size must be fixed before this call; with neither owner
  // nor screen the position is left alone.
  if (area.isValid()) box->move(area.center() - QPoint(box->width() / 2, box->height() / 2));
}

void ActivateOwner(QWidget* owner) {
  QWidget* top = owner->window();
  if (top->isMinimized()) top->showNormal();
  if (!top->isActiveWindow()) top->activateWindow();
}

int RunChoiceDialog(const DialogRequest& request, ChoicePosition position) {
  QWidget* active = QApplication::activeWindow();
  FramedBox box(active);
  box.setWindowTitle(mw::FromCp1252(request.caption));
  box.setAutoFillBackground(true);
  QPalette palette = box.palette();
  palette.setColor(QPalette::Window, palette.color(QPalette::Button));
  box.setPalette(palette);
  auto* label = new QLabel(mw::FromCp1252(request.text), &box);
  label->adjustSize();
  std::vector<QPushButton*> buttons;
  QSize buttonSize(75, 25);
  for (const auto& caption : request.buttons) {
    auto* button = new QPushButton(mw::FromCp1252(caption), &box);
    // Every button gets one size: the largest size hint, but at least 75x25.
    buttonSize = buttonSize.expandedTo(button->sizeHint());
    buttons.push_back(button);
  }
  ChoiceBoxGeometry g = LayoutChoiceBox(label->size(), buttonSize, static_cast<int>(buttons.size()));
  label->setGeometry(g.label);
  // Stays -1 when the dialog closes without a button click.
  int chosen = -1;
  for (size_t i = 0; i < buttons.size(); ++i) {
    buttons[i]->setGeometry(g.buttons[i]);
    // The lambda holds references to locals, which stay valid because exec below blocks within
    // this function.
    QObject::connect(buttons[i], &QPushButton::clicked, &box, [&box, &chosen, i]() {
      chosen = static_cast<int>(i);
      box.accept();
    });
  }
  box.setFixedSize(g.client);
  if (active) {
    CentreOn(&box, position == ChoicePosition::OwnerCenter ? active->window() : nullptr);
    ActivateOwner(active);
  } else {
    CentreOn(&box, nullptr);
  }
  if (!buttons.empty()) buttons.front()->setFocus();
  box.exec();
  return chosen;
}

struct WaitBoxState {
  bool shown = false;
  std::unique_ptr<QDialog> window;
};

WaitBoxState& WaitState() {
  static WaitBoxState state;
  return state;
}

}  // namespace

int ChoiceBox(const std::string& text, const std::string& caption, const std::string& buttons,
              ChoicePosition position) {
  try {
    std::vector<std::string> captions = ParseButtonList(buttons);
    if (captions.empty()) return 0;
    DialogRequest request{"choice", caption, text, DialogIcon::None, captions};
    int answer = DialogService::Instance().Run(request, [&request, position]() {
      return RunChoiceDialog(request, position);
    });
    if (answer < 0 || answer >= static_cast<int>(captions.size())) return 0;
    // The first button answers 11, the second 12, and so on; an empty list, a dialog closed
    // without choice, an out-of-range answer and any exception all give 0.
    return 11 + answer;
  } catch (...) {
    return 0;
  }
}

bool ShowWaitBox(const std::string& text, const std::string& caption) {
  WaitBoxState& state = WaitState();
  if (state.shown) return false;
  QWidget* active = QApplication::activeWindow();
  std::string title = caption;
  if (title.empty() && active) title = mw::ToCp1252(active->windowTitle());
  DialogRequest request{"wait", title, text, DialogIcon::None, {}};
  // Set before the request runs, so a second call while the box is up returns false.
  state.shown = true;
  DialogService::Instance().Run(request, [&request, active, &state]() {
    auto box = std::make_unique<FramedBox>(active);
    box->setWindowTitle(mw::FromCp1252(request.caption));
    box->setAutoFillBackground(true);
    QPalette palette = box->palette();
    palette.setColor(QPalette::Window, active ? active->palette().color(QPalette::Window)
                                              : palette.color(QPalette::Button));
    box->setPalette(palette);
    auto* label = new QLabel(mw::FromCp1252(request.text), box.get());
    label->adjustSize();
    label->move(20, 20);
    box->setFixedSize(std::max(20, label->width() + 40), label->height() + 40);
    CentreOn(box.get(), active ? active->window() : nullptr);
    box->setModal(false);
    box->show();
    // Processing events lets the non-modal box appear before the caller goes on; storing it in the
    // shared state keeps it alive after this callback until CloseWaitBox destroys it.
    QCoreApplication::processEvents();
    state.window = std::move(box);
    return 0;
  });
  return true;
}

bool CloseWaitBox() {
  WaitBoxState& state = WaitState();
  if (!state.shown) return false;
  state.window.reset();
  state.shown = false;
  return true;
}

bool WaitBoxShown() { return WaitState().shown; }

}  // namespace platform
