// GoogleTest printers for the Qt values the views' tests compare, so a failure shows the
// text rather than its bytes. Header only; any thread.
#ifndef DESKTOP_TESTING_QT_PRINTERS_H_
#define DESKTOP_TESTING_QT_PRINTERS_H_

#include <QString>
#include <QStringList>
#include <ostream>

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

#endif  // DESKTOP_TESTING_QT_PRINTERS_H_
