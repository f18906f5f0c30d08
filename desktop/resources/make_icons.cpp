// Draws the app's icon and its tray icons into PNG files (run once by hand when the pictures
// change; the PNGs are kept in icons/ beside this file and built into the app's resources,
// but for the largest app icon, which only the install tree's icon theme holds):
//   make_icons <folder>
// The tray pictures keep to colours that read on light and dark panels alike.
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include "desktop/views/components/symbols.h"

namespace {

const QColor kTeal(21, 150, 140);
const QColor kDeepTeal(14, 104, 120);
const QColor kAmber(245, 166, 35);
const QColor kAmberEdge(176, 106, 0);
const QColor kInk(40, 28, 0);

using Draw = std::function<void(QPainter&, double size)>;

bool save(const QString& folder, const QString& name, int size, const Draw& draw) {
  QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  {
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    draw(painter, size);
  }
  const QString path = QDir(folder).filePath(QStringLiteral("%1-%2.png").arg(name).arg(size));
  if (!image.save(path, "PNG")) {
    std::fprintf(stderr, "make_icons: cannot write %s\n", qPrintable(path));
    return false;
  }
  return true;
}

QPolygonF hexagon(QPointF centre, double radius) {
  QPolygonF polygon;
  for (int i = 0; i < 6; ++i) {
    const double a = (90 + 60 * i) * 3.14159265358979 / 180.0;
    polygon << QPointF(centre.x() + radius * std::cos(a), centre.y() - radius * std::sin(a));
  }
  return polygon;
}

// Below this size the seven cells of the grid blur into one; one bold cell reads instead.
constexpr int kSmallTray = 22;

void connected(QPainter& p, double s) {
  if (s > kSmallTray) {
    vk::paintSymbol(p, vk::Symbol::hexagonGridFill, QRectF(0, 0, s, s), kTeal);
    return;
  }
  const double u = s / 24.0;
  p.setPen(Qt::NoPen);
  p.setBrush(kTeal);
  p.drawEllipse(QPointF(12 * u, 12 * u), 11.2 * u, 11.2 * u);
  p.setBrush(Qt::white);
  p.drawPolygon(hexagon(QPointF(12 * u, 12 * u), 6.2 * u));
  p.setBrush(kTeal);
  p.drawPolygon(hexagon(QPointF(12 * u, 12 * u), 3.0 * u));
}

void plain(QPainter& p, double s) {
  if (s > kSmallTray) {
    vk::paintSymbol(p, vk::Symbol::hexagonGrid, QRectF(0, 0, s, s), kTeal);
    return;
  }
  const double u = s / 24.0;
  p.setPen(QPen(kTeal, 2.2 * u));
  p.setBrush(Qt::NoBrush);
  p.drawEllipse(QPointF(12 * u, 12 * u), 10.2 * u, 10.2 * u);
  p.setPen(QPen(kTeal, 2.0 * u, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.drawPolygon(hexagon(QPointF(12 * u, 12 * u), 5.0 * u));
}

void attention(QPainter& p, double s) {
  const double u = s / 24.0;
  QPainterPath triangle;
  triangle.moveTo(12 * u, 2.2 * u);
  triangle.lineTo(22.6 * u, 21 * u);
  triangle.lineTo(1.4 * u, 21 * u);
  triangle.closeSubpath();
  p.setPen(QPen(kAmberEdge, std::max(1.0, 1.2 * u), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(kAmber);
  p.drawPath(triangle);
  p.setPen(QPen(kInk, 2.4 * u, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(QPointF(12 * u, 8.6 * u), QPointF(12 * u, 14.2 * u));
  p.setPen(Qt::NoPen);
  p.setBrush(kInk);
  p.drawEllipse(QPointF(12 * u, 17.6 * u), 1.45 * u, 1.45 * u);
}

void app(QPainter& p, double s) {
  const QRectF disc(s * 0.04, s * 0.04, s * 0.92, s * 0.92);
  QLinearGradient gradient(disc.topLeft(), disc.bottomRight());
  gradient.setColorAt(0, QColor(38, 190, 170));
  gradient.setColorAt(1, kDeepTeal);
  p.setPen(Qt::NoPen);
  p.setBrush(gradient);
  p.drawEllipse(disc);
  // Seven white cells of a honeycomb on the disc (one at the smallest size).
  const QPointF centre = disc.center();
  p.setBrush(Qt::white);
  if (s < 32) {
    p.drawPolygon(hexagon(centre, s * 0.26));
    return;
  }
  const double cell = s * 0.105;
  const double step = cell * 2.0;
  p.drawPolygon(hexagon(centre, cell));
  for (int i = 0; i < 6; ++i) {
    const double a = (30 + 60 * i) * 3.14159265358979 / 180.0;
    p.drawPolygon(
        hexagon(QPointF(centre.x() + step * std::cos(a), centre.y() - step * std::sin(a)), cell));
  }
}

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QGuiApplication application(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_icons <folder>\n");
    return 2;
  }
  const QString folder = QString::fromLocal8Bit(argv[1]);
  bool ok = QDir().mkpath(folder);
  for (int size : {16, 22, 32, 64}) {
    ok = save(folder, QStringLiteral("tray-connected"), size, connected) && ok;
    ok = save(folder, QStringLiteral("tray-plain"), size, plain) && ok;
    ok = save(folder, QStringLiteral("tray-attention"), size, attention) && ok;
  }
  for (int size : {16, 32, 48, 64, 128, 256, 512}) {
    ok = save(folder, QStringLiteral("app"), size, app) && ok;
  }
  return ok ? 0 : 1;
}
