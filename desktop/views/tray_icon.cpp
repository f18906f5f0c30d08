#include "desktop/views/tray_icon.h"

#include <QAction>
#include <QMenu>
#include <QSystemTrayIcon>

#include "desktop/model/app_model.h"
#include "desktop/views/app_actions.h"
#include "desktop/views/components/text_label.h"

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

QIcon appIcon() {
  // The sizes of title bars and task lists. Every size is decoded at once and sent to the X
  // server with each window; launchers and switchers that show it larger take the hicolor
  // theme's icon named by the desktop entry. 128 and 256 px would be nine tenths of the cost.
  return iconFromResources(QStringLiteral("app"), {16, 32, 48, 64});
}

QString menuItemText(const QString& text) {
  const QString shown = boundedText(text, kMenuLineBound);
  QString out;
  out.reserve(shown.size() + 4);
  for (QChar c : shown) {
    if (c == QLatin1Char('&')) {
      out.append(QStringLiteral("&&"));
    } else if (c.category() == QChar::Other_Control || c == QChar::LineSeparator ||
               c == QChar::ParagraphSeparator) {
      out.append(QLatin1Char(' '));
    } else {
      out.append(c);
    }
  }
  return out;
}

TrayIcon::TrayIcon(AppModel& model, AppActions& actions, QObject* parent)
    : QObject(parent),
      m_model(model),
      m_menu(new QMenu),
      m_title(m_menu->addAction(QString())),
      m_network(m_menu->addAction(QString())),
      m_velmoID(m_menu->addAction(QString())),
      m_contribution(m_menu->addAction(QString())),
      m_nodeID(m_menu->addAction(QString())),
      m_open(nullptr),
      m_tray(new QSystemTrayIcon(this)) {
  for (QAction* line : {m_title, m_network, m_velmoID, m_contribution, m_nodeID}) {
    line->setEnabled(false);
  }
  m_menu->addSeparator();
  m_open = m_menu->addAction(QStringLiteral("Open Velmo Korvex"));
  m_menu->addActions(actions.commands());
  m_menu->addSeparator();
  m_menu->addAction(actions.quit());
  connect(m_open, &QAction::triggered, this, &TrayIcon::openRequested);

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
  refresh();
  m_tray->show();
}

TrayIcon::~TrayIcon() {
  // The tray icon goes first: it still points at the menu.
  delete m_tray;
  delete m_menu;
}

void TrayIcon::refresh() {
  const Overview overview = m_model.overview();
  auto show = [](QAction* action, const QString& text) {
    const QString shown = menuItemText(text);
    if (action->text() != shown) action->setText(shown);
  };
  const TrayLines lines = m_model.trayLines();
  show(m_title, qs(lines.title));
  show(m_network, qs(lines.network));
  show(m_velmoID, qs(lines.velmoID));
  show(m_contribution, qs(lines.contribution));
  show(m_nodeID, lines.nodeID ? qs(*lines.nodeID) : QString());
  m_nodeID->setVisible(lines.nodeID.has_value());

  const TraySymbol symbol = traySymbolFor(overview.nodeTone, overview.networkTone);
  if (symbol == m_symbol) return;
  m_symbol = symbol;
  m_tray->setIcon(trayIconFor(symbol));
}

}  // namespace vk
