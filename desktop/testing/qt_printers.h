// GoogleTest printers for the Qt values the views' tests compare, so a failure shows the
// text rather than its bytes. Header only; any thread.
#ifndef DESKTOP_TESTING_QT_PRINTERS_H_
#define DESKTOP_TESTING_QT_PRINTERS_H_

#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>
#include <ostream>
#include <string>

inline void PrintTo(const QString& text, std::ostream* out) {
  *out << '"' << text.toStdString() << '"';
}

inline void PrintTo(const QStringList& list, std::ostream* out) {
  *out << '{';
  for (qsizetype i = 0; i < list.size(); ++i) {
    *out << (i ? ", " : " ") << '"' << list[i].toStdString() << '"';
  }
  *out << " }";
}

inline std::string describe(const QSize& size) {
  return std::to_string(size.width()) + "x" + std::to_string(size.height());
}

// "WxH+X+Y", as X geometries are written.
inline std::string describe(const QRect& rect) {
  return describe(rect.size()) + (rect.x() < 0 ? "" : "+") + std::to_string(rect.x()) +
         (rect.y() < 0 ? "" : "+") + std::to_string(rect.y());
}

inline void PrintTo(const QSize& size, std::ostream* out) { *out << describe(size); }
inline void PrintTo(const QRect& rect, std::ostream* out) { *out << describe(rect); }

#endif  // DESKTOP_TESTING_QT_PRINTERS_H_
