// A test's application font: set for the scope of the object and put back afterwards, for
// views that take their fonts when they are built. GUI thread only.
#ifndef DESKTOP_TESTING_APP_FONT_H_
#define DESKTOP_TESTING_APP_FONT_H_

#include <gtest/gtest.h>

#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <functional>

namespace vk::apptest {

class AppFont {
 public:
  explicit AppFont(const QString& family) : m_before(QApplication::font()) {
    QFont font(family);
    font.setPointSizeF(11);
    QApplication::setFont(font);
  }
  ~AppFont() { QApplication::setFont(m_before); }
  AppFont(const AppFont&) = delete;
  AppFont& operator=(const AppFont&) = delete;

  // Runs `check` under each of two faces: DejaVu Sans, whose digits are one width, and GNOME's
  // Cantarell (Debian's fonts-cantarell, installed by scripts/setup), whose digits are not. A
  // face that is missing fails the test.
  static void forEachDigitFace(const std::function<void(const QString& family)>& check) {
    for (const QString& family : {QStringLiteral("DejaVu Sans"), QStringLiteral("Cantarell")}) {
      if (!QFontDatabase::hasFamily(family)) {
        ADD_FAILURE() << family.toStdString() << " is not installed (scripts/setup installs it)";
        continue;
      }
      const AppFont font(family);
      check(family);
    }
  }

 private:
  QFont m_before;
};

}  // namespace vk::apptest

#endif  // DESKTOP_TESTING_APP_FONT_H_
