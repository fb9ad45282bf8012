// Stage composition cost. A 640 x 480 stage with a JPEG background and 50
// sprites of 64 x 64 (20 of them masked), each with one line of text:
//   compose ratio: one full composition over one plain copy of a 640 x 480 frame;
//   drag ratio:    one drag step of one sprite over one full composition.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QBuffer>
#include <QImageWriter>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

#include "mw/mwfonts.h"
#include "mw/mwframesprite.h"

using namespace mw;

namespace {

// Median time of one call in nanoseconds, over rounds of batch calls.
double Median(int rounds, int batch, const std::function<void()>& fn) {
  std::vector<double> times;
  for (int r = 0; r < rounds; ++r) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < batch; ++i) fn();
    const auto end = std::chrono::steady_clock::now();
    times.push_back(std::chrono::duration<double, std::nano>(end - start).count() / batch);
  }
  std::nth_element(times.begin(), times.begin() + static_cast<long>(times.size() / 2), times.end());
  return times[times.size() / 2];
}

QImage JpegBackground() {
  QImage source(640, 480, QImage::Format_RGB32);
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x) source.setPixel(x, y, qRgb(x * 255 / 640, y * 255 / 480, (x ^ y) & 0xFF));
  QByteArray data;
  QBuffer buffer(&data);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, "jpg");
  writer.setQuality(85);
  QImage decoded;
  if (writer.write(source) && decoded.loadFromData(data, "JPG")) return decoded;
  std::fprintf(stderr, "no JPEG codec: using the generated picture\n");
  return source;
}

QImage SpriteStrip(int i, bool masked) {
  QImage strip(64, masked ? 128 : 64, QImage::Format_RGB32);
  strip.fill(qRgb(40 + i * 4, 200 - i * 3, 90));
  if (masked) {
    // A round sprite: the frame is black outside the circle, the mask white.
    QPainter p(&strip);
    p.fillRect(0, 0, 64, 64, Qt::black);
    p.setBrush(QColor(40 + i * 4, 200 - i * 3, 90));
    p.setPen(Qt::NoPen);
    p.drawEllipse(0, 0, 64, 64);
    p.fillRect(0, 64, 64, 64, Qt::white);
    p.setBrush(Qt::black);
    p.drawEllipse(0, 64, 64, 64);
  }
  return strip;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  InstallFontSubstitutes();

  TBackground stage;
  stage.SetAutoSize(false);
  stage.resize(640, 480);
  stage.SetBitmap(JpegBackground());
  for (int i = 0; i < 50; ++i) {
    auto* s = new TFrameSprite;
    const bool masked = i % 5 < 2;  // 20 of 50
    s->SetBitmap(SpriteStrip(i, masked));
    s->SetMasked(masked);
    s->SetPosition((i % 10) * 60 + 8, (i / 10) * 90 + 20);
    s->Text().SetText("Sprite " + std::to_string(i));
    s->Text().SetAlignX(taCentre);
    s->Text().SetAlignY(tlCentre);
    s->SetCanMove(true);
    s->SetMoveLimits(QRect());
    s->SetBackground(&stage);
  }

  QImage frame = stage.Bitmap();
  QImage target(640, 480, QImage::Format_RGB32);
  const double copy = Median(31, 200, [&] {
    BlockCopy(target, target.rect(), frame, QPoint(0, 0), TRasterOp::Copy);
    benchmark::DoNotOptimize(target.constBits());
    benchmark::ClobberMemory();
  });
  const double compose = Median(31, 20, [&] { stage.UpdateArea(stage.rect()); });

  // Drag the sprite in the middle: press on it, then move by a few pixels
  // back and forth; every move is one drag step.
  TSprite* dragged = stage.Sprites(24);
  const QPoint grab = dragged->BoundsRect().center();
  auto send = [&](QEvent::Type type, QPoint pos, Qt::MouseButton button, Qt::MouseButtons buttons) {
    QMouseEvent e(type, QPointF(pos), QPointF(pos), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(&stage, &e);
  };
  const QPoint start = dragged->BoundsRect().topLeft();
  send(QEvent::MouseButtonPress, grab, Qt::LeftButton, Qt::LeftButton);
  if (!dragged->Moving()) {
    std::fprintf(stderr, "the drag did not start\n");
    return 1;
  }
  int step = 0;
  const double drag = Median(31, 100, [&] {
    const QPoint to = grab + QPoint((step % 2) ? 3 : -3, (step % 3) - 1);
    ++step;
    send(QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
  });
  const QPoint last = dragged->BoundsRect().topLeft();
  send(QEvent::MouseButtonRelease, grab, Qt::LeftButton, Qt::NoButton);
  if (last == start || (last - start).manhattanLength() > 4 || dragged->ZOrder() != stage.SpriteCount() - 1) {
    std::fprintf(stderr, "the drag did not move the sprite as expected\n");
    return 1;
  }

  std::fprintf(stderr, "frame copy %.1f us, full compose %.1f us, drag step %.1f us\n", copy / 1000,
               compose / 1000, drag / 1000);
  std::printf("compose ratio %.3f\n", compose / copy);
  std::printf("drag ratio %.3f\n", drag / compose);
  return 0;
}
