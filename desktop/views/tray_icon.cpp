#include "desktop/views/tray_icon.h"

#include <QAction>
#include <QMenu>
#include <QSystemTrayIcon>

#include "desktop/model/app_model.h"

namespace vk {
namespace {

QIcon iconFromResources(const QString& name, std::initializer_list<int> sizes) {
  QIcon icon;
  for (int size : sizes) {
    icon.addFile(QStringLiteral(":/vk/icons/%1-%2.png").arg(name).arg(size), QSize(size, size));
  }
  return icon;
}

}  // namespace

TraySymbol traySymbolFor(Tone nodeTone, Tone networkTone) {
  if (nodeTone == Tone::bad || networkTone == Tone::bad) return TraySymbol::attention;
  if (nodeTone == Tone::good && networkTone == Tone::good) return TraySymbol::connected;
  return TraySymbol::plain;
}

QIcon trayIconFor(TraySymbol symbol) {
  switch (symbol) {
    case TraySymbol::attention:
      return iconFromResources(QStringLiteral("tray-attention"), {16, 22, 32, 64});
    case TraySymbol::connected:
      return iconFromResources(QStringLiteral("tray-connected"), {16, 22, 32, 64});
    case TraySymbol::plain:
      return iconFromResources(QStringLiteral("tray-plain"), {16, 22, 32, 64});
  }
  return {};
}

QIcon appIcon() { return iconFromResources(QStringLiteral("app"), {16, 32, 48, 64, 128, 256}); }

TrayIcon::TrayIcon(AppModel& model, QObject* parent)
    : QObject(parent),
      m_model(model),
      m_menu(new QMenu),
      m_open(m_menu->addAction(QStringLiteral("Open Velmo Korvex"))),
      m_quit(nullptr),
      m_tray(new QSystemTrayIcon(this)) {
  m_menu->addSeparator();
  m_quit = m_menu->addAction(QStringLiteral("Quit Velmo Korvex (stops your node)"));
  connect(m_open, &QAction::triggered, this, &TrayIcon::openRequested);
  connect(m_quit, &QAction::triggered, this, &TrayIcon::quitRequested);

  m_tray->setContextMenu(m_menu);
  // The daemon's words never go here: some trays read a tool tip as markup.
  m_tray->setToolTip(QStringLiteral("Velmo Korvex"));
  connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason why) {
    if (why == QSystemTrayIcon::Trigger || why == QSystemTrayIcon::DoubleClick) {
      Q_EMIT openRequested();
    }
  });
  connect(&m_model, &AppModel::changed, this, &TrayIcon::refresh);
  m_symbol = traySymbolFor(m_model.overview().nodeTone, m_model.overview().networkTone);
  m_tray->setIcon(trayIconFor(m_symbol));
  m_tray->show();
}

TrayIcon::~TrayIcon() {
  // The tray icon goes first: it still points at the menu.
  delete m_tray;
  delete m_menu;
}

void TrayIcon::refresh() {
  const Overview overview = m_model.overview();
  const TraySymbol symbol = traySymbolFor(overview.nodeTone, overview.networkTone);
  if (symbol == m_symbol) return;
  m_symbol = symbol;
  m_tray->setIcon(trayIconFor(symbol));
}

}  // namespace vk
