/*
 * Draws a fixed set of line symbols with QPainter on a 24-unit grid, and paintSymbol scales them
 * to any box. Rendered pixmaps are cached per symbol, colour, pixel size and ratio. Most symbols
 * are stroked with a 1.7-unit round pen. Badges and overlaps clear pixels with
 * CompositionMode_Clear, so a symbol needs a transparent surface of its own, as symbolPixmap gives
 * it. symbolIcon gathers five fixed sizes into one QIcon.
 */
#include "desktop/views/components/symbols.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>
#include <QPolygonF>
#include <cmath>
#include <numbers>
#include <utility>

namespace vk {
namespace {

// Every symbol is drawn on a 24 × 24 grid.
constexpr double kGrid = 24.0;
// The default stroke width in grid units; it scales with the box, so lines thicken as the symbol
// grows.
constexpr double kStroke = 1.7;

// Angles run counterclockwise from the x axis, and y is subtracted because screen y grows
// downward, so 90 degrees points straight up: polar((12, 12), 9, 90) gives (12, 3).
QPointF polar(QPointF centre, double radius, double degrees) {
  const double a = degrees * std::numbers::pi / 180.0;
  return {centre.x() + radius * std::cos(a), centre.y() - radius * std::sin(a)};
}

QPolygonF hexagon(QPointF centre, double radius) {
  QPolygonF polygon;
  // Starting at 90 degrees puts a vertex at the top, which makes a pointy-topped hexagon.
  for (int i = 0; i < 6; ++i) polygon << polar(centre, radius, 90 + 60 * i);
  return polygon;
}

// Punches `path` (filled and stroked) out of what was drawn.
void cutOut(QPainter& p, const QPainterPath& path, double margin) {
  // Clear mode makes the covered pixels transparent, and a pen twice the margin wide widens the
  // cut by the margin on each side of the path's outline.
  p.save();
  p.setCompositionMode(QPainter::CompositionMode_Clear);
  p.setPen(QPen(Qt::black, margin * 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(Qt::black);
  p.drawPath(path);
  p.restore();
}

void checkStroke(QPainter& p, QPointF a, QPointF b, QPointF c) {
  QPainterPath path(a);
  path.lineTo(b);
  path.lineTo(c);
  p.drawPath(path);
}

void honeycomb(QPainter& p, QPointF centre, double cell) {
  // Six copies ring the centre at sqrt(3) cells, at 30 degrees plus multiples of 60. For cell 2.6
  // they lie about 4.5 units out, and each hexagon's radius is 0.78 of a cell.
  const double step = cell * std::sqrt(3.0);
  p.drawPolygon(hexagon(centre, cell * 0.78));
  for (int i = 0; i < 6; ++i) p.drawPolygon(hexagon(polar(centre, step, 30 + 60 * i), cell * 0.78));
}

// A shield filling `box`: a flat top with sloping shoulders, straight sides, a rounded point.
QPainterPath shield(const QRectF& box) {
  // The shoulders slope from the top centre to 15% of the height down each side, the straight
  // sides run to 45%, and two cubics then meet at the bottom centre to form the point.
  const double l = box.left(), r = box.right(), t = box.top(), b = box.bottom();
  const double mid = box.center().x(), side = t + box.height() * 0.45;
  QPainterPath path(QPointF(mid, t));
  path.lineTo(r, t + box.height() * 0.15);
  path.lineTo(r, side);
  path.cubicTo(r, side + box.height() * 0.28, mid + box.width() * 0.25, b - box.height() * 0.1, mid,
               b);
  path.cubicTo(mid - box.width() * 0.25, b - box.height() * 0.1, l, side + box.height() * 0.28, l,
               side);
  path.lineTo(l, t + box.height() * 0.15);
  path.closeSubpath();
  return path;
}

// Draws the symbol in grid units under the current transform. Each case may change the pen and
// brush freely, because paintSymbol restores the painter's state afterwards.
void draw(QPainter& p, Symbol symbol, const QColor& color) {
  const QPen pen(color, kStroke, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  p.setPen(pen);
  p.setBrush(Qt::NoBrush);
  // The grid's centre, used by most of the round symbols.
  const QPointF c(12, 12);
  switch (symbol) {
    case Symbol::desktopComputer:
      p.drawRoundedRect(QRectF(3, 4, 18, 12.5), 2, 2);
      p.drawLine(QPointF(12, 16.5), QPointF(12, 19.5));
      p.drawLine(QPointF(8, 20), QPointF(16, 20));
      break;
    case Symbol::network: {
      p.drawEllipse(c, 9, 9);
      p.drawEllipse(c, 4, 9);
      p.drawLine(QPointF(3, 12), QPointF(21, 12));
      // The half chord of the 9-unit circle at 4.5 units from the centre is sqrt(81 - 20.25),
      // about 7.79, so the lines at y 7.5 and y 16.5 end on the outline.
      const double half = std::sqrt(81.0 - 4.5 * 4.5);
      p.drawLine(QPointF(12 - half, 7.5), QPointF(12 + half, 7.5));
      p.drawLine(QPointF(12 - half, 16.5), QPointF(12 + half, 16.5));
      break;
    }
    case Symbol::personBadgeCheckmark: {
      const QPointF person(11, 11);
      p.drawEllipse(person, 8.5, 8.5);
      p.drawEllipse(QPointF(11, 8.8), 2.8, 2.8);
      QPainterPath shoulders;
      shoulders.moveTo(5.2, 17.2);
      shoulders.cubicTo(6.5, 13.8, 15.5, 13.8, 16.8, 17.2);
      p.drawPath(shoulders);
      QPainterPath badge;
      badge.addEllipse(QPointF(18.5, 18.5), 4.6, 4.6);
      // The badge's disc is first cleared 1.2 units wider, leaving a ring of background between it
      // and the person's strokes; it is then filled, and the check is cleared out of it.
      cutOut(p, badge, 1.2);
      p.setBrush(color);
      p.setPen(Qt::NoPen);
      p.drawPath(badge);
      p.save();
      p.setCompositionMode(QPainter::CompositionMode_Clear);
      p.setPen(QPen(Qt::black, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
      p.setBrush(Qt::NoBrush);
      checkStroke(p, {16.4, 18.6}, {18, 20.2}, {20.8, 16.8});
      p.restore();
      break;
    }
    case Symbol::checkmarkSeal: {
      QPolygonF seal;
      // Twenty-four points alternate between radius 9.6 and 8.0 every 15 degrees, which makes a
      // seal with 12 bumps.
      for (int i = 0; i < 24; ++i) seal << polar(c, i % 2 == 0 ? 9.6 : 8.0, 90 + 15 * i);
      p.drawPolygon(seal);
      checkStroke(p, {8.2, 12.3}, {10.9, 15}, {15.9, 9.2});
      break;
    }
    case Symbol::clockArrowCirclepath: {
      QPainterPath arc;
      arc.arcMoveTo(QRectF(3.5, 3.5, 17, 17), 160);
      // A negative span runs clockwise: 300 degrees from 160, leaving a 60-degree gap beside the
      // arrowhead at the start point.
      arc.arcTo(QRectF(3.5, 3.5, 17, 17), 160, -300);
      p.drawPath(arc);
      // The same radius of 8.5 and angle of 160 degrees find the arc's start, where the two
      // arrowhead strokes meet.
      const QPointF tip = polar(c, 8.5, 160);
      p.drawLine(tip, tip + QPointF(-1.6, -3.2));
      p.drawLine(tip, tip + QPointF(3.0, -1.6));
      p.drawLine(c, QPointF(12, 7.5));
      p.drawLine(c, QPointF(15.2, 13.8));
      break;
    }
    case Symbol::docOnDoc: {
      p.drawRoundedRect(QRectF(8.5, 2.5, 11, 14), 2, 2);
      QPainterPath front;
      front.addRoundedRect(QRectF(4.5, 7.5, 11, 14), 2, 2);
      // Clears the front page's area plus a 1.4-unit rim, so the back page's strokes vanish behind
      // it before the front outline is stroked.
      cutOut(p, front, 1.4);
      p.setPen(pen);
      p.drawPath(front);
      break;
    }
    case Symbol::checkmark:
      p.setPen(QPen(color, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
      checkStroke(p, {5, 12.5}, {10, 17.5}, {19, 6.5});
      break;
    case Symbol::exclamationCircle:
      p.drawEllipse(c, 9, 9);
      p.setPen(QPen(color, 2.0, Qt::SolidLine, Qt::RoundCap));
      p.drawLine(QPointF(12, 7.2), QPointF(12, 13.2));
      p.setPen(Qt::NoPen);
      p.setBrush(color);
      p.drawEllipse(QPointF(12, 16.6), 1.25, 1.25);
      break;
    case Symbol::exclamationTriangle: {
      QPainterPath triangle;
      triangle.moveTo(12, 3.2);
      triangle.lineTo(21.6, 20);
      triangle.lineTo(2.4, 20);
      triangle.closeSubpath();
      p.drawPath(triangle);
      p.setPen(QPen(color, 2.0, Qt::SolidLine, Qt::RoundCap));
      p.drawLine(QPointF(12, 9.2), QPointF(12, 14.0));
      p.setPen(Qt::NoPen);
      p.setBrush(color);
      p.drawEllipse(QPointF(12, 17.0), 1.2, 1.2);
      break;
    }
    case Symbol::gauge: {
      const QPointF hub(12, 14);
      QPainterPath dial;
      const QRectF ring(2.5, 4.5, 19, 19);
      // A 220-degree clockwise arc from 200 degrees to -20, so the dial is open at the bottom
      // below the hub.
      dial.arcMoveTo(ring, 200);
      dial.arcTo(ring, 200, -220);
      p.drawPath(dial);
      // Ticks every 45 degrees across the upper half, each running inward from 9.5 to 7.6 units
      // from the hub.
      for (double deg : {180.0, 135.0, 90.0, 45.0, 0.0}) {
        p.drawLine(polar(hub, 9.5, deg), polar(hub, 7.6, deg));
      }
      p.drawLine(hub, polar(hub, 6.2, 55));
      p.setBrush(color);
      p.drawEllipse(hub, 1.3, 1.3);
      break;
    }
    case Symbol::stack3dUp: {
      QPolygonF top;
      top << QPointF(12, 3.5) << QPointF(20.5, 8) << QPointF(12, 12.5) << QPointF(3.5, 8);
      p.drawPolygon(top);
      p.drawPolyline(QPolygonF() << QPointF(3.5, 12) << QPointF(12, 16.5) << QPointF(20.5, 12));
      p.drawPolyline(QPolygonF() << QPointF(3.5, 16) << QPointF(12, 20.5) << QPointF(20.5, 16));
      break;
    }
    case Symbol::listBulletRectangle:
      p.drawRoundedRect(QRectF(2.5, 4, 19, 16), 2.5, 2.5);
      for (double y : {8.5, 12.0, 15.5}) {
        p.drawLine(QPointF(10, y), QPointF(18, y));
      }
      p.setPen(Qt::NoPen);
      p.setBrush(color);
      for (double y : {8.5, 12.0, 15.5}) p.drawEllipse(QPointF(6.8, y), 1.1, 1.1);
      break;
    case Symbol::gearshape: {
      QPolygonF gear;
      for (int i = 0; i < 32; ++i) {
        // In each run of 4 points, two lie on the outer radius and two on the inner, forming one
        // tooth, so 32 points make 8 teeth; the 5.625-degree offset turns the teeth off the axes.
        const int phase = i % 4;
        gear << polar(c, phase < 2 ? 9.5 : 7.2, 360.0 / 32 * i + 360.0 / 64);
      }
      p.drawPolygon(gear);
      p.drawEllipse(c, 3.2, 3.2);
      break;
    }
    case Symbol::hexagonGrid:
      p.drawEllipse(c, 10, 10);
      p.setPen(QPen(color, 1.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
      honeycomb(p, c, 2.6);
      break;
    case Symbol::hexagonGridFill: {
      p.setPen(Qt::NoPen);
      p.setBrush(color);
      p.drawEllipse(c, 10.8, 10.8);
      // The filled variant clears the honeycomb lines out of a solid disc, so the cells show as
      // gaps.
      p.save();
      p.setCompositionMode(QPainter::CompositionMode_Clear);
      p.setPen(QPen(Qt::black, 1.3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
      p.setBrush(Qt::NoBrush);
      honeycomb(p, c, 2.6);
      p.restore();
      break;
    }
    case Symbol::checkmarkShield:
      p.drawPath(shield(QRectF(4.5, 2.8, 15, 18.4)));
      checkStroke(p, {8.4, 12.1}, {11, 14.7}, {15.8, 9.3});
      break;
    case Symbol::personBadgeShieldCheckmark: {
      p.drawEllipse(QPointF(9.5, 7.2), 3.3, 3.3);
      QPainterPath shoulders;
      shoulders.moveTo(3, 19.5);
      shoulders.cubicTo(3.4, 13.6, 15.6, 13.6, 16, 19.5);
      p.drawPath(shoulders);
      // A smaller shield at the lower right, set apart by a cleared 1.3-unit rim, filled solid,
      // with the check cleared out of it.
      const QPainterPath badge = shield(QRectF(13.2, 11.4, 9.4, 11.2));
      cutOut(p, badge, 1.3);
      p.setPen(Qt::NoPen);
      p.setBrush(color);
      p.drawPath(badge);
      p.save();
      p.setCompositionMode(QPainter::CompositionMode_Clear);
      p.setPen(QPen(Qt::black, 1.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
      checkStroke(p, {15.6, 16.9}, {17.4, 18.6}, {20.3, 15.1});
      p.restore();
      break;
    }
    case Symbol::link:
      p.save();
      p.translate(c);
      // After turning 45 degrees up to the right, the two rounded links overlap by 3 units along
      // the turned axis: one spans -10 to 1.5 and the other -1.5 to 10.
      p.rotate(-45);
      p.drawRoundedRect(QRectF(-10, -3.4, 11.5, 6.8), 3.4, 3.4);
      p.drawRoundedRect(QRectF(-1.5, -3.4, 11.5, 6.8), 3.4, 3.4);
      p.restore();
      break;
    case Symbol::infoCircle:
      p.drawEllipse(c, 9, 9);
      p.setPen(QPen(color, 2.0, Qt::SolidLine, Qt::RoundCap));
      p.drawLine(QPointF(12, 11), QPointF(12, 16.6));
      p.setPen(Qt::NoPen);
      p.setBrush(color);
      p.drawEllipse(QPointF(12, 7.6), 1.25, 1.25);
      break;
    case Symbol::globe:
      p.drawEllipse(c, 9, 9);
      p.drawEllipse(c, 4, 9);
      p.drawLine(QPointF(3, 12), QPointF(21, 12));
      break;
    case Symbol::lock: {
      QPainterPath shackle(QPointF(8.2, 10.5));
      shackle.lineTo(8.2, 7.8);
      shackle.arcTo(QRectF(8.2, 4, 7.6, 7.6), 180, -180);
      shackle.lineTo(15.8, 10.5);
      p.drawPath(shackle);
      p.drawRoundedRect(QRectF(5.5, 10.5, 13, 10), 2.2, 2.2);
      p.setPen(Qt::NoPen);
      p.setBrush(color);
      p.drawEllipse(QPointF(12, 15.5), 1.3, 1.3);
      break;
    }
    case Symbol::handRaised: {
      // Four fingers over an open palm, the thumb to the side; strokes, so the gaps between
      // the fingers stay open at a text's size.
      p.setPen(QPen(color, 2.0, Qt::SolidLine, Qt::RoundCap));
      for (const auto& [x, top] : {std::pair{7.6, 6.2}, {10.6, 3.6}, {13.6, 4.4}, {16.6, 6.8}}) {
        p.drawLine(QPointF(x, top), QPointF(x, 12.5));
      }
      p.drawLine(QPointF(6.2, 16.2), QPointF(4.0, 12.4));
      p.setPen(pen);
      QPainterPath palm(QPointF(6.2, 12.5));
      palm.lineTo(6.2, 16.5);
      palm.cubicTo(6.2, 19.5, 8.5, 21, 11.5, 21);
      palm.cubicTo(15, 21, 17.6, 19, 17.6, 15.5);
      palm.lineTo(17.6, 12.5);
      p.drawPath(palm);
      break;
    }
    case Symbol::chevronRight:
      p.setPen(QPen(color, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
      p.drawPolyline(QPolygonF() << QPointF(9, 5.5) << QPointF(15.5, 12) << QPointF(9, 18.5));
      break;
    case Symbol::chevronDown:
      p.setPen(QPen(color, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
      p.drawPolyline(QPolygonF() << QPointF(5.5, 9) << QPointF(12, 15.5) << QPointF(18.5, 9));
      break;
    case Symbol::pointsConnected: {
      const QPointF top(12, 4.5), left(4.5, 18.5), right(19.5, 18.5);
      QPen dotted(color, 1.5, Qt::CustomDashLine, Qt::RoundCap);
      // Dash patterns are in units of the pen's width, so a 0.1 dash with round caps draws as a
      // dot, repeated every 3.45 grid units at this 1.5 width.
      dotted.setDashPattern({0.1, 2.2});
      p.setPen(dotted);
      p.drawLine(top, left);
      p.drawLine(top, right);
      p.drawLine(left, right);
      p.setPen(Qt::NoPen);
      p.setBrush(color);
      for (const QPointF& point : {top, left, right}) p.drawEllipse(point, 2.7, 2.7);
      break;
    }
    case Symbol::serverRack:
      // The pen and brush are set inside the loop, because each drive's lights switch them to a
      // fill.
      for (double y : {3.5, 10.0, 16.5}) {
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(3, y, 18, 4.8), 1.4, 1.4);
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawEllipse(QPointF(6.4, y + 2.4), 0.95, 0.95);
        p.drawEllipse(QPointF(9.2, y + 2.4), 0.95, 0.95);
      }
      break;
    case Symbol::power: {
      // The ring opens at the top, where the stroke stands.
      QPainterPath ring;
      const QRectF box(3.5, 4.5, 17, 17);
      // A 300-degree counterclockwise arc from 120 degrees ends at 60, leaving a 60-degree gap at
      // the top.
      ring.arcMoveTo(box, 120);
      ring.arcTo(box, 120, 300);
      p.drawPath(ring);
      p.drawLine(QPointF(12, 2.8), QPointF(12, 11.5));
      break;
    }
    case Symbol::arrowDownCircle:
      p.drawEllipse(c, 9, 9);
      p.drawLine(QPointF(12, 7), QPointF(12, 16.5));
      p.drawPolyline(QPolygonF() << QPointF(8.2, 12.8) << QPointF(12, 16.6) << QPointF(15.8, 12.8));
      break;
    case Symbol::lockShield: {
      p.drawPath(shield(QRectF(4, 2.5, 16, 19)));
      QPainterPath shackle(QPointF(10, 11.2));
      shackle.lineTo(10, 9.6);
      // A 4-unit half circle forms the small shackle, and its legs end on the body's top edge at y
      // 11.2.
      shackle.arcTo(QRectF(10, 7.6, 4, 4), 180, -180);
      shackle.lineTo(14, 11.2);
      p.setPen(QPen(color, 1.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
      p.drawPath(shackle);
      p.setPen(Qt::NoPen);
      p.setBrush(color);
      p.drawRoundedRect(QRectF(8.6, 11.2, 6.8, 5.2), 1.2, 1.2);
      break;
    }
    case Symbol::folder: {
      QPainterPath outline(QPointF(2.8, 7));
      outline.lineTo(2.8, 5.6);
      outline.quadTo(2.8, 4.2, 4.2, 4.2);
      outline.lineTo(9, 4.2);
      outline.lineTo(11, 6.6);
      outline.lineTo(19.8, 6.6);
      outline.quadTo(21.2, 6.6, 21.2, 8);
      outline.lineTo(21.2, 18.4);
      outline.quadTo(21.2, 19.8, 19.8, 19.8);
      outline.lineTo(4.2, 19.8);
      outline.quadTo(2.8, 19.8, 2.8, 18.4);
      outline.closeSubpath();
      p.drawPath(outline);
      p.drawLine(QPointF(2.8, 9.4), QPointF(21.2, 9.4));
      break;
    }
  }
}

}  // namespace

void paintSymbol(QPainter& painter, Symbol symbol, const QRectF& box, const QColor& color) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.translate(box.topLeft());
  // Scaling by the box's size over 24 maps the grid onto the box; a box that is not square
  // stretches the symbol.
  painter.scale(box.width() / kGrid, box.height() / kGrid);
  draw(painter, symbol, color);
  painter.restore();
}

QPixmap symbolPixmap(Symbol symbol, const QColor& color, int size, qreal devicePixelRatio) {
  // A ratio that is not positive is taken as 1, and the pixel count is at least 1, so a size of 0
  // still yields a 1 × 1 pixmap; for example, size 16 at ratio 1.5 gives 24 pixels.
  const qreal ratio = devicePixelRatio > 0 ? devicePixelRatio : 1.0;
  const int pixels = std::max(1, static_cast<int>(std::lround(size * ratio)));
  // Drawn once per symbol, colour and size: every Copy button of a long list shows the same
  // pixels.
  const QString key = QStringLiteral("vk-symbol/%1/%2/%3/%4")
                          .arg(static_cast<int>(symbol))
                          .arg(color.rgba(), 0, 16)
                          .arg(pixels)
                          .arg(ratio);
  QPixmap pixmap;
  // The key holds the colour as hex ARGB and also the ratio, so equal sizes on screens of
  // different ratios get separate entries; an evicted entry is simply drawn again.
  if (QPixmapCache::find(key, &pixmap)) return pixmap;
  pixmap = QPixmap(pixels, pixels);
  pixmap.fill(Qt::transparent);
  {
    // The painter is scoped so that it ends before the pixmap is given its ratio and stored.
    QPainter painter(&pixmap);
    paintSymbol(painter, symbol, QRectF(0, 0, pixels, pixels), color);
  }
  // Setting the ratio after painting lets the drawing use raw pixel coordinates, while layout sees
  // the pixmap as size logical pixels.
  pixmap.setDevicePixelRatio(ratio);
  QPixmapCache::insert(key, pixmap);
  return pixmap;
}

QIcon symbolIcon(Symbol symbol, const QColor& color) {
  QIcon icon;
  // Each size is drawn at ratio 1, so QIcon can pick the nearest of five exact renderings; all of
  // them come through symbolPixmap's cache.
  for (int size : {16, 20, 24, 32, 48}) icon.addPixmap(symbolPixmap(symbol, color, size, 1.0));
  return icon;
}

}  // namespace vk
