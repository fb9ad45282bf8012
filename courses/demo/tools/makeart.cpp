// makeart: draws the demo course's pictures into a content folder.
//   makeart OUTDIR
// Writes OUTDIR/pics/*.jpg (backgrounds) and *.bmp (buttons, fruit, baskets).
// The build runs it, so the pictures in kten.kta always come from this file.
// Fruit and the tick are drawn on the key colour magenta (its bottom-left
// pixel), which the course turns into a mask with loadMaskedPicture "mtColor";
// they are drawn without antialiasing so that no edge pixel is a blend of the
// key colour. Everything is drawn from fixed numbers: no randomness, no clock.
#include <QColor>
#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QtGlobal>
#include <cstdio>
#include <string>

namespace {

const QColor kKey(255, 0, 255);
QString gOut;

bool Save(const QImage& image, const QString& name) {
  QString path = gOut + "/pics/" + name;
  bool jpg = name.endsWith(".jpg");
  if (!image.convertToFormat(QImage::Format_RGB32).save(path, jpg ? "JPG" : "BMP", jpg ? 92 : -1)) {
    std::fprintf(stderr, "makeart: cannot write %s\n", path.toLocal8Bit().constData());
    return false;
  }
  return true;
}

QFont Font(int pixels, bool bold) {
  QFont f("Liberation Sans");
  f.setPixelSize(pixels);
  f.setBold(bold);
  return f;
}

// A 640 x 480 background: a solid header band of `band` (the scene's marker
// colour, 64 pixels high) over a vertical gradient from `top` to `bottom`.
QImage Background(QColor band, QColor top, QColor bottom) {
  QImage img(640, 480, QImage::Format_RGB32);
  QPainter p(&img);
  QLinearGradient g(0, 64, 0, 480);
  g.setColorAt(0, top);
  g.setColorAt(1, bottom);
  p.fillRect(0, 64, 640, 416, g);
  p.fillRect(0, 0, 640, 64, band);
  p.fillRect(0, 64, 640, 3, band.darker(140));
  return img;
}

// A picture button: a raised face with a centred label.
QImage Button(const QString& label, QColor face, int width = 200, int height = 44) {
  QImage img(width, height, QImage::Format_RGB32);
  img.fill(face);
  QPainter p(&img);
  p.setPen(face.lighter(150));
  p.drawLine(0, 0, width - 1, 0);
  p.drawLine(0, 0, 0, height - 1);
  p.setPen(face.darker(170));
  p.drawLine(0, height - 1, width - 1, height - 1);
  p.drawLine(width - 1, 0, width - 1, height - 1);
  p.setRenderHint(QPainter::TextAntialiasing);
  p.setFont(Font(20, true));
  p.setPen(QColor(0, 0, 0, 110));
  p.drawText(QRect(2, 2, width, height), Qt::AlignCenter, label);
  p.setPen(Qt::white);
  p.drawText(QRect(0, 0, width, height), Qt::AlignCenter, label);
  return img;
}

QImage Keyed(int width, int height) {
  QImage img(width, height, QImage::Format_RGB32);
  img.fill(kKey);
  return img;
}

QImage Apple() {
  QImage img = Keyed(72, 72);
  QPainter p(&img);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(200, 20, 30));
  p.drawEllipse(8, 16, 30, 50);
  p.drawEllipse(30, 16, 30, 50);
  p.setBrush(QColor(240, 90, 90));
  p.drawEllipse(18, 26, 10, 14);
  p.setBrush(QColor(110, 70, 30));
  p.drawRect(33, 4, 4, 16);
  p.setBrush(QColor(40, 150, 40));
  p.drawEllipse(38, 4, 20, 10);
  return img;
}

QImage Cherry() {
  QImage img = Keyed(72, 72);
  QPainter p(&img);
  p.setPen(QPen(QColor(60, 120, 30), 3));
  p.drawLine(22, 46, 40, 6);
  p.drawLine(50, 50, 40, 6);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(150, 0, 20));
  p.drawEllipse(6, 40, 28, 28);
  p.drawEllipse(38, 42, 26, 26);
  p.setBrush(QColor(230, 80, 90));
  p.drawEllipse(13, 46, 7, 7);
  return img;
}

QImage Banana() {
  QImage img = Keyed(72, 72);
  QPainter p(&img);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(240, 200, 20));
  QPainterPath path;
  path.moveTo(8, 20);
  path.quadTo(20, 66, 64, 56);
  path.lineTo(66, 46);
  path.quadTo(30, 50, 22, 14);
  path.closeSubpath();
  p.drawPath(path);
  p.setBrush(QColor(90, 60, 20));
  p.drawRect(6, 12, 8, 10);
  return img;
}

QImage Lemon() {
  QImage img = Keyed(72, 72);
  QPainter p(&img);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(245, 225, 40));
  p.drawEllipse(6, 16, 60, 42);
  p.drawEllipse(0, 32, 12, 10);
  p.drawEllipse(60, 32, 12, 10);
  p.setBrush(QColor(255, 245, 150));
  p.drawEllipse(20, 24, 14, 8);
  return img;
}

// A basket: woven brown body with a band in the basket's colour.
QImage Basket(QColor band) {
  QImage img(200, 130, QImage::Format_RGB32);
  img.fill(QColor(120, 80, 40));
  QPainter p(&img);
  p.setPen(QPen(QColor(90, 55, 25), 2));
  for (int x = 0; x < 200; x += 16) p.drawLine(x, 0, x, 129);
  for (int y = 8; y < 130; y += 14) p.drawLine(0, y, 199, y);
  p.fillRect(0, 0, 200, 30, band);
  p.setPen(QColor(60, 35, 15));
  p.setBrush(Qt::NoBrush);
  p.drawRect(0, 0, 199, 129);
  return img;
}

QImage Tick() {
  QImage img = Keyed(32, 32);
  QPainter p(&img);
  p.setPen(QPen(QColor(20, 160, 40), 6, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
  p.drawPolyline(QPolygon({QPoint(5, 16), QPoint(12, 24), QPoint(27, 6)}));
  return img;
}

// The picture of the reading pages: a bowl of fruit on a light ground.
QImage Bowl() {
  QImage img(240, 130, QImage::Format_RGB32);
  img.fill(QColor(250, 244, 228));
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(200, 20, 30));
  p.drawEllipse(50, 40, 50, 50);
  p.setBrush(QColor(240, 200, 20));
  p.drawEllipse(95, 30, 60, 40);
  p.setBrush(QColor(150, 0, 20));
  p.drawEllipse(145, 50, 40, 40);
  p.setBrush(QColor(70, 110, 170));
  p.drawChord(20, 10, 200, 150, 180 * 16, 180 * 16);
  return img;
}

}  // namespace

// Qt's notes about the desktop session (a build machine often has none) are
// not the build's business; everything else is passed on.
void Messages(QtMsgType type, const QMessageLogContext&, const QString& text) {
  if (type == QtDebugMsg || type == QtInfoMsg || text.contains("XDG_RUNTIME_DIR")) return;
  std::fprintf(stderr, "makeart: %s\n", text.toLocal8Bit().constData());
}

int main(int argc, char** argv) {
  // Drawing text needs a GUI application; it never opens a window.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  qInstallMessageHandler(Messages);
  QGuiApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: makeart OUTDIR\n");
    return 2;
  }
  gOut = QString::fromLocal8Bit(argv[1]);
  if (!QDir().mkpath(gOut + "/pics")) {
    std::fprintf(stderr, "makeart: cannot create %s/pics\n", argv[1]);
    return 1;
  }
  // Marker colours of the header bands; tests/demo checks them.
  bool ok = Save(Background(QColor(30, 60, 120), QColor(40, 90, 150), QColor(20, 40, 70)), "signin.jpg") &&
            Save(Background(QColor(160, 70, 20), QColor(250, 220, 170), QColor(220, 150, 90)), "menu.jpg") &&
            Save(Background(QColor(40, 110, 60), QColor(235, 240, 225), QColor(200, 215, 190)), "read.jpg") &&
            Save(Background(QColor(60, 140, 200), QColor(150, 210, 240), QColor(70, 150, 60)), "sort.jpg") &&
            Save(Background(QColor(100, 40, 130), QColor(200, 170, 220), QColor(120, 80, 150)), "words.jpg") &&
            Save(Button("Reading", QColor(40, 110, 60)), "btn_read.bmp") &&
            Save(Button("Sorting", QColor(60, 140, 200)), "btn_sort.bmp") &&
            Save(Button("Words", QColor(100, 40, 130)), "btn_words.bmp") &&
            Save(Button("Switch learner", QColor(90, 90, 90)), "btn_switch.bmp") &&
            Save(Button("Exit", QColor(170, 30, 30)), "btn_exit.bmp") &&
            Save(Button("Sign in", QColor(40, 110, 60), 120, 36), "btn_signin.bmp") &&
            Save(Button("Menu", QColor(160, 70, 20), 120, 36), "btn_menu.bmp") &&
            Save(Apple(), "apple.bmp") && Save(Cherry(), "cherry.bmp") && Save(Banana(), "banana.bmp") &&
            Save(Lemon(), "lemon.bmp") && Save(Basket(QColor(210, 30, 30)), "basket_red.bmp") &&
            Save(Basket(QColor(240, 210, 30)), "basket_yellow.bmp") && Save(Tick(), "tick.bmp") &&
            Save(Bowl(), "bowl.jpg");
  return ok ? 0 : 1;
}
