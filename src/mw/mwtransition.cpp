/*
 * Implements the fuse transition: Prepare grabs a control's picture, and Execute covers the
 * control with an overlay showing that old picture, then stops painting its square pieces in a
 * shuffled order until the new picture underneath shows fully. Execute runs its own timed loop of
 * repaints and sleeps instead of the event loop, and it forgets the capture on every path, so each
 * Execute needs a fresh Prepare.
 */
#include "mw/mwtransition.h"

#include <QElapsedTimer>
#include <QPainter>
#include <QThread>
#include <algorithm>
#include <random>

namespace mw {

namespace {

// Covers the control and paints the old picture, less the pieces already
// revealed, so that the control's new picture shows through those.
class TFuseOverlay : public QWidget {
public:
  TFuseOverlay(QWidget* parent, const QImage& picture) : QWidget(parent), picture_(picture) {
    // Clicks pass through to the control, and without a system background the unpainted pieces
    // leave the control's own picture visible.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setGeometry(parent->rect());
    // Rounded up so partial edge pieces count: a 100-pixel width gives 13 columns.
    columns_ = (picture.width() + TMwTransition::kPieceSize - 1) / TMwTransition::kPieceSize;
    rows_ = (picture.height() + TMwTransition::kPieceSize - 1) / TMwTransition::kPieceSize;
    hidden_.assign(static_cast<size_t>(columns_ * rows_), true);
    order_ = TMwTransition::FuseOrder(columns_ * rows_, static_cast<uint32_t>(std::random_device{}()));
  }
  int Pieces() const { return columns_ * rows_; }
  // Reveals the pieces up to `count` in the fuse order.
  void RevealUpTo(int count) {
    // revealed_ only grows, so asking for fewer pieces than already shown changes nothing.
    count = std::min(count, Pieces());
    for (; revealed_ < count; ++revealed_) hidden_[static_cast<size_t>(order_[static_cast<size_t>(revealed_)])] = false;
  }

protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    const int s = TMwTransition::kPieceSize;
    for (int r = 0; r < rows_; ++r)
      for (int c = 0; c < columns_; ++c)
        if (hidden_[static_cast<size_t>(r * columns_ + c)]) {
          QRect piece(c * s, r * s, s, s);
          painter.drawImage(piece.topLeft(), picture_, piece);
        }
  }

private:
  QImage picture_;
  int columns_ = 0;
  int rows_ = 0;
  int revealed_ = 0;
  std::vector<bool> hidden_;
  std::vector<int32_t> order_;
};

}  // namespace

TMwTransition::~TMwTransition() = default;

std::vector<int32_t> TMwTransition::FuseOrder(int32_t count, uint32_t seed) {
  std::vector<int32_t> order(static_cast<size_t>(std::max(count, 0)));
  for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int32_t>(i);
  std::mt19937 generator(seed);
  std::shuffle(order.begin(), order.end(), generator);
  return order;
}

void TMwTransition::Prepare(QWidget* control) {
  // Clearing first means a failed Prepare leaves Prepared() false instead of keeping an older
  // capture.
  picture_ = QImage();
  control_ = nullptr;
  if (!control || !control->isVisible() || control->width() <= 0 || control->height() <= 0) return;
  control_ = control;
  picture_ = control->grab().toImage();
}

void TMwTransition::Execute() {
  QPointer<QWidget> control = control_;
  QImage picture = std::move(picture_);
  picture_ = QImage();
  control_ = nullptr;
  if (!control || picture.isNull() || duration_ <= 0 || !control->isVisible()) return;

  // The overlay starts with the whole old picture, so the new one appears
  // piece by piece.
  QPointer<TFuseOverlay> overlay = new TFuseOverlay(control, picture);
  overlay->show();
  overlay->raise();
  QElapsedTimer clock;
  clock.start();
  for (;;) {
    qint64 elapsed = clock.elapsed();
    if (elapsed >= duration_ || !overlay) break;
    // The product is formed in 64 bits; e.g. 1000 pieces at 250 of 500 ms reveals 500.
    overlay->RevealUpTo(static_cast<int>(static_cast<qint64>(overlay->Pieces()) * elapsed / duration_));
    overlay->repaint();
    QThread::msleep(10);
  }
  // Deleting the overlay exposes the whole new picture even when the last step revealed fewer
  // pieces.
  delete overlay.data();
  if (control) control->repaint();
}

}  // namespace mw
