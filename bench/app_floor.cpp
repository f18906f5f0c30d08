// The floor bench/app_window.sh measures the app's window against: what any Qt 6 Widgets
// program of the app's shape costs on this desktop, and nothing of the app's own code. A main
// window of the app's size with seven tabs of a few labels, a tray icon with a menu, and a
// 2-second timer that reads a small file and shows what it read. Its window closes to the tray
// as the app's does (minimised where the desktop has no tray), so the closed state compares.
//
//   app_floor FILE
//
// Main thread only.
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QFile>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <cstdio>
#include <vector>

namespace {

// The app's tab titles, so the tab bar lays out the same words.
constexpr const char* kTitles[] = {"Overview",     "Node",     "Network", "Capabilities",
                                   "Contribution", "Activity", "Settings"};
// The app's status read is capped too; the floor's file is small, the cap only bounds it.
constexpr qint64 kReadCap = 64 * 1024;

class FloorWindow : public QMainWindow {
 public:
  FloorWindow() {
    setWindowTitle(QStringLiteral("app_floor"));
    auto* tabs = new QTabWidget;
    for (const char* title : kTitles) {
      auto* page = new QWidget;
      auto* column = new QVBoxLayout(page);
      column->addWidget(new QLabel(QString::fromUtf8(title)));
      column->addWidget(new QLabel(QStringLiteral("A label that stays as it is.")));
      auto* size = new QLabel;
      auto* firstLine = new QLabel;
      firstLine->setWordWrap(true);
      column->addWidget(size);
      column->addWidget(firstLine);
      column->addStretch(1);
      m_sizes.push_back(size);
      m_firstLines.push_back(firstLine);
      tabs->addTab(page, QString::fromUtf8(title));
    }
    setCentralWidget(tabs);
  }

  // What the read found, on every tab as the app refreshes every tab on each read.
  void showRead(const QString& size, const QString& firstLine) {
    for (QLabel* label : m_sizes) label->setText(size);
    for (QLabel* label : m_firstLines) label->setText(firstLine);
  }
  void allowClose() { m_quitting = true; }

 protected:
  void closeEvent(QCloseEvent* event) override {
    if (m_quitting) {
      QMainWindow::closeEvent(event);
      return;
    }
    event->ignore();
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
      hide();
    } else {
      showMinimized();
    }
  }

 private:
  std::vector<QLabel*> m_sizes;
  std::vector<QLabel*> m_firstLines;
  bool m_quitting = false;
};

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: app_floor FILE\n");
    return 2;
  }
  const QString path = QString::fromLocal8Bit(argv[1]);
  QApplication::setQuitOnLastWindowClosed(false);

  FloorWindow window;
  // The app's window: 720 × 600 of content below a menu bar.
  window.resize(720, 626);

  QPixmap picture(32, 32);
  picture.fill(QColor(40, 110, 200));
  const QIcon icon(picture);
  QApplication::setWindowIcon(icon);
  QMenu menu;
  QAction* open = menu.addAction(QStringLiteral("Open app_floor"));
  menu.addSeparator();
  QAction* quit = menu.addAction(QStringLiteral("Quit app_floor"));
  QSystemTrayIcon tray(icon);
  tray.setToolTip(QStringLiteral("app_floor"));
  tray.setContextMenu(&menu);
  QObject::connect(open, &QAction::triggered, &window, [&window] {
    window.showNormal();
    window.raise();
    window.activateWindow();
  });
  QObject::connect(quit, &QAction::triggered, &app, [&window] {
    window.allowClose();
    QApplication::quit();
  });

  const auto read = [&] {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
      window.showRead(QStringLiteral("unreadable"), QString());
      return;
    }
    const QByteArray bytes = file.read(kReadCap);
    const QString when = QDateTime::currentDateTime().toString(Qt::ISODate);
    window.showRead(QStringLiteral("%1 bytes, read %2").arg(bytes.size()).arg(when),
                    QString::fromUtf8(bytes.left(bytes.indexOf('\n'))));
  };
  QTimer timer;
  timer.setTimerType(Qt::CoarseTimer);
  QObject::connect(&timer, &QTimer::timeout, &window, read);
  timer.start(2000);

  read();
  window.show();
  tray.show();
  return QApplication::exec();
}
