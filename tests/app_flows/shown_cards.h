// What the window's cards show, as a person reads them: each card's visible words (its
// header's title and note, its lines and values, the buttons it offers) in one text, the run
// of such texts a card showed, once in a row, and a recorder of the cards a start concerns
// from the window's first paint on. Header only; GUI thread only.
#ifndef TESTS_APP_FLOWS_SHOWN_CARDS_H_
#define TESTS_APP_FLOWS_SHOWN_CARDS_H_

#include <QAbstractButton>
#include <QLabel>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "desktop/model/app_model.h"
#include "desktop/views/components/capsule.h"
#include "desktop/views/components/card.h"
#include "desktop/views/components/copyable_id.h"
#include "desktop/views/components/text_label.h"
#include "desktop/views/main_window.h"
#include "desktop/views/node_tab.h"
#include "desktop/views/overview_tab.h"

namespace vk::flowtest {

// The words `root` shows: every label and button that would be visible with it, in the order
// they were made, joined by " | ".
inline std::string shownWords(const QWidget* root) {
  std::string words;
  auto add = [&](const QString& text) {
    if (text.isEmpty()) return;
    if (!words.empty()) words += " | ";
    words += text.toStdString();
  };
  for (const QWidget* w : root->findChildren<const QWidget*>()) {
    if (!w->isVisibleTo(root)) continue;
    if (const auto* capsule = qobject_cast<const Capsule*>(w)) {
      add(capsule->value());
    } else if (const auto* label = qobject_cast<const TextLabel*>(w)) {
      add(label->value());
    } else if (const auto* plain = qobject_cast<const QLabel*>(w)) {
      add(plain->text());
    } else if (const auto* button = qobject_cast<const QAbstractButton*>(w)) {
      add(button->text());
    }
  }
  return words;
}

// For each card by name, what it showed, once in a row.
class ShownCards {
 public:
  void take(const std::string& card, const std::string& words) {
    std::vector<std::string>& seen = m_seen[card];
    if (seen.empty() || seen.back() != words) seen.push_back(words);
  }
  const std::vector<std::string>& of(const std::string& card) const {
    static const std::vector<std::string> none;
    const auto it = m_seen.find(card);
    return it == m_seen.end() ? none : it->second;
  }
  // Every card's run, for a failure's report.
  std::string report() const {
    std::string text;
    for (const auto& [card, seen] : m_seen) {
      text += card + ":\n";
      for (const std::string& words : seen) text += "  " + words + "\n";
    }
    return text;
  }

 private:
  std::map<std::string, std::vector<std::string>> m_seen;
};

// The daemon the supervisor runs has written a document of its own past its first: what the
// cards show from then on is that daemon's.
inline bool hasNewDaemonsDocument(const AppModel& model) {
  const SupervisorState state = model.supervisor().state();
  const auto& status = model.status();
  return state.isRunning() && status && status->pid == state.pid && status->state != "starting" &&
         status->state != "stopped";
}

// The Overview's four cards ("node", "velmo", "network", "contribution") and the Node ID
// ("node id") while the Overview shows, and the Node tab's Node ID ("node tab id") while it
// does; all of it, and what came before the new daemon's own document.
class CardRecorder {
 public:
  CardRecorder(const MainWindow& window, const AppModel& model)
      : m_window(window), m_model(model) {}

  // Takes what the window shows now.
  void take() {
    if (hasNewDaemonsDocument(m_model) && m_model.status()->pid != m_replaced) {
      m_newDocument = true;
    }
    if (m_model.tab() == AppTab::overview) {
      const OverviewTab* overview = m_window.overviewTab();
      add("node", shownWords(overview->nodeCard()));
      add("node id", overview->nodeID()->shownText().toStdString());
      add("velmo", shownWords(overview->velmoIDCard()));
      add("network", shownWords(overview->networkCard()));
      add("contribution", shownWords(overview->contributionCard()));
    } else if (m_model.tab() == AppTab::node) {
      add("node tab id", m_window.nodeTab()->nodeID()->shownText().toStdString());
    }
  }
  // A new flow from here on, which replaces the daemon of pid `replaced`: what the window
  // shows now is its first, and that daemon's documents are not the new one's.
  void startOver(std::int32_t replaced) {
    m_all = {};
    m_before = {};
    m_newDocument = false;
    m_replaced = replaced;
    take();
  }

  const ShownCards& all() const { return m_all; }
  // Until the new daemon's own document came (that document's cards not included).
  const ShownCards& beforeNewDocument() const { return m_before; }
  std::string report() const {
    return "before the new daemon's document:\n" + m_before.report() + "all:\n" + m_all.report();
  }

 private:
  void add(const std::string& card, const std::string& words) {
    m_all.take(card, words);
    if (!m_newDocument) m_before.take(card, words);
  }

  const MainWindow& m_window;
  const AppModel& m_model;
  ShownCards m_all;
  ShownCards m_before;
  bool m_newDocument = false;
  std::int32_t m_replaced = 0;
};

}  // namespace vk::flowtest

#endif  // TESTS_APP_FLOWS_SHOWN_CARDS_H_
