#include "desktop/views/main_window.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QLayout>
#include <QMenuBar>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QVBoxLayout>
#include <QWindow>
#include <algorithm>
#include <cmath>

#include "desktop/model/app_model.h"
#include "desktop/platform/pasteboard.h"
#include "desktop/views/activity_tab.h"
#include "desktop/views/app_actions.h"
#include "desktop/views/binding_confirmation_sheet.h"
#include "desktop/views/capabilities_tab.h"
#include "desktop/views/components/typography.h"
#include "desktop/views/contribution_tab.h"
#include "desktop/views/lazy_page.h"
#include "desktop/views/network_tab.h"
#include "desktop/views/node_tab.h"
#include "desktop/views/overview_tab.h"
#include "desktop/views/refresh_gate.h"
#include "desktop/views/settings_tab.h"
#include "desktop/views/window_header.h"

namespace vk {
namespace {

const char* titleOf(AppTab tab) {
  switch (tab) {
    case AppTab::overview:
      return "Overview";
    case AppTab::node:
      return "Node";
    case AppTab::network:
      return "Network";
    case AppTab::capabilities:
      return "Capabilities";
    case AppTab::contribution:
      return "Contribution";
    case AppTab::activity:
      return "Activity";
    case AppTab::settings:
      return "Settings";
  }
  return "";
}

int indexOf(AppTab tab) {
  for (std::size_t i = 0; i < kAllTabs.size(); ++i) {
    if (kAllTabs[i] == tab) return static_cast<int>(i);
  }
  return 0;
}

}  // namespace

CloseAction closeActionFor(bool applicationQuitting, bool trayAvailable) {
  if (applicationQuitting) return CloseAction::close;
  return trayAvailable ? CloseAction::hide : CloseAction::minimize;
}

MainWindow::MainWindow(AppModel& model, Pasteboard& pasteboard, AppActions& actions,
                       Options options, QWidget* parent)
    : QMainWindow(parent),
      m_model(model),
      m_options(std::move(options)),
      m_pasteboard(pasteboard),
      m_actions(actions),
      m_header(new WindowHeader(model.tier())),
      m_tabs(new QTabWidget) {
  if (!m_options.trayAvailable) {
    m_options.trayAvailable = [] { return QSystemTrayIcon::isSystemTrayAvailable(); };
  }
  setWindowTitle(QStringLiteral("Velmo Korvex"));
  // A minimised window is named by its icon text: without one a screen reader meets an
  // unnamed window.
  setWindowIconText(windowTitle());
  // No icon of its own: the window shows the application's, so the pictures are decoded once.
  setObjectName(QStringLiteral("main"));

  for (AppTab tab : kAllTabs) {
    auto* place = new LazyPage([this, tab] { return makeTab(tab); });
    const QString title = QString::fromUtf8(titleOf(tab));
    place->setAccessibleName(title);
    m_pages[static_cast<std::size_t>(indexOf(tab))] = place;
    // Text alone: with symbols the seven tabs no longer fit the narrowest window.
    m_tabs->addTab(place, title);
  }
  m_tabs->setDocumentMode(false);

  auto* central = new QWidget;
  auto* column = new QVBoxLayout(central);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(m_header);
  auto* tabFrame = new QVBoxLayout;
  tabFrame->setContentsMargins(12, 0, 12, 12);
  tabFrame->addWidget(m_tabs);
  column->addLayout(tabFrame, 1);
  setCentralWidget(central);

  QMenu* appMenu = menuBar()->addMenu(QStringLiteral("Velmo Korvex"));
  // The tray's commands, for desktops without a tray (and for everyone else too).
  appMenu->addActions(m_actions.commands());
  appMenu->addSeparator();
  appMenu->addAction(m_actions.quit());

  // The sizes are the content's, header and tabs: a menu bar shown inside the window comes
  // on top, so the tabs keep the room they were laid out for.
  placeIn(availableArea());

  connect(m_tabs, &QTabWidget::currentChanged, this, [this](int index) {
    if (index < 0 || index >= static_cast<int>(kAllTabs.size())) return;
    const AppTab tab = kAllTabs[static_cast<std::size_t>(index)];
    if (tab != m_model.tab()) m_model.setTab(tab);
  });
  connect(&m_model, &AppModel::changed, this, &MainWindow::refresh);
  auto header = [this] {
    m_header->setEnvironmentName(QString::fromStdString(m_model.environmentName()));
  };
  followModel(m_model, *m_header, header);
  header();
  // The application's quit first closes every window; a close held back here would cancel
  // the quit after the node was already stopped.
  QCoreApplication::instance()->installEventFilter(this);
  refresh();
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Quit && watched == QCoreApplication::instance()) {
    m_quitting = true;
  }
  return QMainWindow::eventFilter(watched, event);
}

QSize MainWindow::contentMinimum(const QFont& body, const QSize& available) {
  const int width = designPixels(kContentMinimum.width(), body);
  return QSize(width, kContentMinimum.height()).boundedTo(available);
}

QSize MainWindow::contentSize(const QFont& body, const QSize& available) {
  const int wider = designPixels(kContentMinimum.width(), body) - kContentMinimum.width();
  const QSize design(kContentSize.width() + wider, kContentSize.height());
  return design.boundedTo(available).expandedTo(contentMinimum(body, available));
}

QRect MainWindow::availableArea() const {
  const QScreen* screen = this->screen();
  if (!screen) return {};
  QRect area = screen->availableGeometry();
  // On a screen scaled by a fraction (1.5) the area's edges and the window's are both rounded
  // to whole pixels: a window fitted to the edge may end one screen pixel past it.
  const qreal ratio = screen->devicePixelRatio();
  if (ratio != std::floor(ratio)) area.adjust(1, 1, -1, -1);
  return area;
}

QMargins MainWindow::frameMargins() const {
  const QWindow* handle = windowHandle();
  return handle ? handle->frameMargins() : QMargins();
}

QSize MainWindow::contentRoom(const QRect& available) const {
  if (available.isEmpty()) return {QWIDGETSIZE_MAX, QWIDGETSIZE_MAX};
  const int menu = menuBar()->isNativeMenuBar() ? 0 : menuBar()->sizeHint().height();
  const QSize room = (available - frameMargins()).size();
  return {room.width(), std::max(0, room.height() - menu)};
}

void MainWindow::followFont() {
  setContentMinimum(contentMinimum(textFont(TextStyle::body), contentRoom(availableArea())));
}

void MainWindow::setContentMinimum(const QSize& minimum) {
  centralWidget()->setMinimumSize(minimum);
  // The window's own minimum follows at once, so a resize right after may make it smaller.
  layout()->activate();
}

void MainWindow::placeIn(const QRect& available) {
  const QFont body = textFont(TextStyle::body);
  const QSize room = contentRoom(available);
  setContentMinimum(contentMinimum(body, room));
  resizeContent(contentSize(body, room));
  m_fittedFrame = frameMargins();
  if (available.isEmpty()) return;
  QRect frame = QRect(QPoint(), size()) + m_fittedFrame;
  frame.moveCenter(available.center());
  move(frame.topLeft());
}

void MainWindow::keepInside() {
  const QRect area = availableArea();
  m_fittedFrame = frameMargins();
  if (area.isEmpty() || isMaximized() || isFullScreen() || area.contains(frameGeometry())) return;
  // The minimum is already no larger than the area (followFont).
  resize(size().boundedTo((area - m_fittedFrame).size()));
  QRect frame = frameGeometry();
  frame.moveLeft(std::max(area.left(), std::min(frame.left(), area.right() + 1 - frame.width())));
  frame.moveTop(std::max(area.top(), std::min(frame.top(), area.bottom() + 1 - frame.height())));
  move(frame.topLeft());
}

bool MainWindow::event(QEvent* event) {
  switch (event->type()) {
    case QEvent::ApplicationFontChange:
    case QEvent::Show:
      followFont();
      keepInside();
      break;
    case QEvent::Move:
    case QEvent::Resize:
      // The desktop has framed the window since it was fitted.
      if (isVisible() && frameMargins() != m_fittedFrame) {
        followFont();
        keepInside();
      }
      break;
    default:
      break;
  }
  return QMainWindow::event(event);
}

void MainWindow::resizeContent(const QSize& content) {
  const int menu = menuBar()->isNativeMenuBar() ? 0 : menuBar()->sizeHint().height();
  resize(content.width(), content.height() + menu);
}

QWidget* MainWindow::makeTab(AppTab tab) {
  switch (tab) {
    case AppTab::overview:
      return new OverviewTab(m_model, m_pasteboard);
    case AppTab::node:
      return new NodeTab(m_model, m_pasteboard);
    case AppTab::network:
      return new NetworkTab(m_model, m_pasteboard);
    case AppTab::capabilities:
      return new CapabilitiesTab(m_model);
    case AppTab::contribution:
      return new ContributionTab(m_model, m_pasteboard);
    case AppTab::activity:
      return new ActivityTab(m_model, m_pasteboard);
    case AppTab::settings:
      return new SettingsTab(m_model, m_pasteboard, m_actions);
  }
  return nullptr;
}

QWidget* MainWindow::page(AppTab tab) const {
  return m_pages[static_cast<std::size_t>(indexOf(tab))]->content();
}

NodeTab* MainWindow::nodeTab() const { return qobject_cast<NodeTab*>(page(AppTab::node)); }

OverviewTab* MainWindow::overviewTab() const {
  return qobject_cast<OverviewTab*>(page(AppTab::overview));
}

ContributionTab* MainWindow::contributionTab() const {
  return qobject_cast<ContributionTab*>(page(AppTab::contribution));
}

SettingsTab* MainWindow::settingsTab() const {
  return qobject_cast<SettingsTab*>(page(AppTab::settings));
}

BindingConfirmationSheet* MainWindow::bindingSheet() {
  if (!m_bindingSheet) m_bindingSheet = new BindingConfirmationSheet(m_model, m_pasteboard, this);
  return m_bindingSheet;
}

void MainWindow::refresh() {
  // The sheet is made with the first request: most starts never see one. Made, it follows
  // the model itself.
  if (m_model.confirmation()) bindingSheet();
  const int index = indexOf(m_model.tab());
  if (m_tabs->currentIndex() != index) m_tabs->setCurrentIndex(index);
}

void MainWindow::showAndRaise() {
  if (isMinimized()) {
    showNormal();
  } else {
    show();
  }
  raise();
  activateWindow();
}

void MainWindow::closeEvent(QCloseEvent* event) {
  switch (closeActionFor(m_quitting, m_options.trayAvailable())) {
    case CloseAction::close:
      QMainWindow::closeEvent(event);
      return;
    case CloseAction::hide:
      event->ignore();
      hide();
      return;
    case CloseAction::minimize:
      event->ignore();
      showMinimized();
      return;
  }
}

}  // namespace vk
