#include "mw/mwtransition.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <numeric>
#include <random>
#include <vector>

#include "mw/mwsprite.h"

namespace mw {

namespace {

// A child of the top-level window, on top of everything in the transition's
// area, that shows the frozen or partly revealed picture.
class TOverlay : public QWidget {
public:
  TOverlay(QWidget* parent, const QImage& picture) : QWidget(parent), picture(picture) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }
  QImage picture;

protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.drawImage(rect(), picture);
  }
};

// The window's picture in area (window coordinates), as stages have it in their
// buffers.
QImage GrabWindow(QWidget* host, const QRect& area) {
  TBackground::TCopyOnlyPaint copyOnly;
  QImage picture = host->grab(area).toImage().convertToFormat(QImage::Format_RGB32);
  // Work on device pixels; the overlay scales the picture into its area.
  picture.setDevicePixelRatio(1.0);
  return picture;
}

}  // namespace

struct TMwTransition::TRun {
  QPointer<QWidget> host;
  QPointer<TOverlay> overlay;
  QRect area;  // in the host's coordinates
  QEventLoop* loop = nullptr;
  bool finished = false;
};

TMwTransition::TMwTransition() = default;

TMwTransition::~TMwTransition() {
  if (auto run = running_.lock()) Finish(run);
  Cancel();
}

// Ends a run at once: the overlay goes, the window shows what lies beneath.
void TMwTransition::Finish(const std::shared_ptr<TRun>& run) {
  if (run->finished) return;
  run->finished = true;
  if (run->loop) run->loop->quit();
  if (run->overlay) {
    TBackground::TCopyOnlyPaint copyOnly;
    delete run->overlay.data();
    if (run->host && run->host->isVisible()) run->host->repaint(run->area);
  }
}

void TMwTransition::Cancel() {
  if (prepared_) {
    Finish(prepared_);
    prepared_.reset();
  }
}

void TMwTransition::Prepare(QWidget* control, const QRect& rect) {
  if (auto run = running_.lock()) Finish(run);
  Cancel();
  if (!control || !control->isVisible()) return;
  QWidget* host = control->window();
  const QRect area = QRect(control->mapTo(host, rect.topLeft()), rect.size()).intersected(host->rect());
  if (area.isEmpty()) return;
  auto run = std::make_shared<TRun>();
  run->host = host;
  run->area = area;
  run->overlay = new TOverlay(host, GrabWindow(host, area));
  run->overlay->setGeometry(area);
  run->overlay->show();
  run->overlay->raise();
  prepared_ = std::move(run);
}

void TMwTransition::Execute() {
  std::shared_ptr<TRun> run = std::move(prepared_);
  prepared_.reset();
  if (!run || run->finished) return;
  if (!run->host || !run->overlay) {
    Finish(run);
    return;
  }
  running_ = run;

  // The new picture, taken from beneath the frozen one.
  run->overlay->hide();
  const QImage next = GrabWindow(run->host, run->area);
  run->overlay->show();
  run->overlay->raise();

  if (duration_ <= 0) {
    Finish(run);
    if (OnStep) OnStep(next, 1.0);
    return;
  }

  // The pieces in a scattered order; the same order every time.
  const int piece = kPieceSize * std::max(1, next.width() / std::max(1, run->area.width()));
  const int cols = (next.width() + piece - 1) / piece;
  const int rows = (next.height() + piece - 1) / piece;
  std::vector<int> order(static_cast<size_t>(cols) * static_cast<size_t>(rows));
  std::iota(order.begin(), order.end(), 0);
  std::mt19937 random(0x5EED);
  std::shuffle(order.begin(), order.end(), random);

  size_t revealed = 0;
  QElapsedTimer clock;
  QEventLoop loop;
  run->loop = &loop;
  const int duration = duration_;
  auto step = [&] {
    if (run->finished || !run->overlay) {
      loop.quit();
      return;
    }
    const double t = std::min(1.0, static_cast<double>(clock.elapsed()) / duration);
    const size_t target = t >= 1.0 ? order.size() : static_cast<size_t>(static_cast<double>(order.size()) * t);
    if (target > revealed) {
      QPainter p(&run->overlay->picture);
      for (; revealed < target; ++revealed) {
        const int i = order[revealed];
        const QRect r((i % cols) * piece, (i / cols) * piece, piece, piece);
        p.drawImage(r.topLeft(), next, r);
      }
      p.end();
      run->overlay->update();
    }
    if (OnStep) OnStep(run->overlay->picture, t);
    if (t >= 1.0) loop.quit();
  };
  QTimer timer;
  timer.setInterval(kStepInterval);
  QObject::connect(&timer, &QTimer::timeout, &loop, step);
  clock.start();
  timer.start();
  step();
  if (!run->finished && clock.elapsed() < duration) loop.exec();
  timer.stop();
  run->loop = nullptr;
  Finish(run);
}

}  // namespace mw
