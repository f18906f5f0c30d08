// The main of the app's test programs: GoogleTest inside a QApplication, on the offscreen
// platform unless the environment names another, so widgets, timers and socket notifiers
// work without a display.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
