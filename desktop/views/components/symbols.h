// The small monochrome symbols of the app's panels, tabs and buttons (the Linux stand-ins
// for the platform's system symbols, drawn here as vectors so they are crisp at any size and
// take any colour). Drawing, and the application's pixmap cache; GUI thread.
#ifndef DESKTOP_VIEWS_COMPONENTS_SYMBOLS_H_
#define DESKTOP_VIEWS_COMPONENTS_SYMBOLS_H_

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QRectF>

class QPainter;

namespace vk {

// Named after the system symbols they stand for.
enum class Symbol {
  desktopComputer,       // desktopcomputer
  network,               // network
  personBadgeCheckmark,  // person.crop.circle.badge.checkmark
  checkmarkSeal,         // checkmark.seal
  clockArrowCirclepath,  // clock.arrow.circlepath
  docOnDoc,              // doc.on.doc
  checkmark,             // checkmark
  exclamationCircle,     // exclamationmark.circle
  exclamationTriangle,   // exclamationmark.triangle
  gauge,                 // gauge
  stack3dUp,             // square.stack.3d.up
  listBulletRectangle,   // list.bullet.rectangle
  gearshape,             // gearshape
  hexagonGrid,           // circle.hexagongrid.circle
  hexagonGridFill,       // circle.hexagongrid.circle.fill
  chevronRight,          // chevron.right
  chevronDown,           // chevron.down
  pointsConnected,       // point.3.connected.trianglepath.dotted
  serverRack,            // server.rack
  power,                 // power
  arrowDownCircle,       // arrow.down.circle
  lockShield,            // lock.shield
  folder,                // folder

  // The binding sheet's and the contribution tab's.
  checkmarkShield,             // checkmark.shield
  personBadgeShieldCheckmark,  // person.badge.shield.checkmark
  link,                        // link
  infoCircle,                  // info.circle
  globe,                       // globe
  lock,                        // lock
  handRaised,                  // hand.raised
};

// Draws the symbol into `box` (square) in `color`. Parts of some symbols are cut out of
// what lies beneath, so draw into a transparent pixmap.
void paintSymbol(QPainter& painter, Symbol symbol, const QRectF& box, const QColor& color);
// The symbol at `size` logical pixels for a screen of this pixel ratio, drawn once and then
// shared (the application's pixmap cache keeps it by symbol, colour, size and ratio).
QPixmap symbolPixmap(Symbol symbol, const QColor& color, int size, qreal devicePixelRatio);
// The symbol at the usual small sizes, for buttons and tabs: its pixmaps are the shared ones.
QIcon symbolIcon(Symbol symbol, const QColor& color);

}  // namespace vk

#endif  // DESKTOP_VIEWS_COMPONENTS_SYMBOLS_H_
