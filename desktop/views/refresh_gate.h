// When a view follows the model: at once while it is on the screen, and otherwise at its
// next showing. A tab behind another, and every view of a window closed to the tray, only
// notes that the model changed; its refresh (texts, rows, layout) waits until a person can
// see it, so the 2-second reads cost what the screen shows. A view whose window was never
// shown refreshes at once (nothing lays it out yet, and its first showing finds it current).
// GUI thread only.
#ifndef DESKTOP_VIEWS_REFRESH_GATE_H_
#define DESKTOP_VIEWS_REFRESH_GATE_H_

#include <QObject>
#include <functional>

class QWidget;

namespace vk {

class AppModel;

class RefreshGate : public QObject {
  Q_OBJECT

 public:
  // Watches `view`'s showing (the gate is the view's child); `refresh` is the view's own.
  RefreshGate(QWidget& view, std::function<void()> refresh);

  // The model changed: refreshes now, or marks the view stale until it shows.
  void request();
  // Whether a change waits for the view's next showing.
  bool isStale() const { return m_stale; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget& m_view;
  std::function<void()> m_refresh;
  bool m_stale = false;
};

// `view` follows every `changed` of `model` (which outlives it) through a gate of its own.
RefreshGate* followModel(AppModel& model, QWidget& view, std::function<void()> refresh);

}  // namespace vk

#endif  // DESKTOP_VIEWS_REFRESH_GATE_H_
