// The Capabilities tab: what this computer does for the network (the probe.v1 verification
// role and its state), what it does not do (serve as a relay), and, folded away, the relay
// capabilities of the network as the node counts them. Built once; each model change writes
// the capabilities into the rows already there, by position. No actions. GUI thread only.
#ifndef DESKTOP_VIEWS_CAPABILITIES_TAB_H_
#define DESKTOP_VIEWS_CAPABILITIES_TAB_H_

#include <QString>
#include <vector>

#include "desktop/views/components/page.h"
#include "desktop/views/components/role_row.h"

namespace vk {

class Advanced;
class AppModel;
class Card;
class Field;
class FieldList;
class Pill;
class TextLabel;

// The diagnostics value of a capability the network's relay nodes serve: "3 relay node(s) on
// the network · not served here".
QString capabilityLine(std::int64_t networkNodes);

class CapabilitiesTab : public Page {
  Q_OBJECT

 public:
  // The model outlives the tab.
  explicit CapabilitiesTab(AppModel& model, QWidget* parent = nullptr);

  // Reads the model again (each `changed` does this).
  void refresh();

  TextLabel* role() const { return m_roleRow->role(); }
  Pill* statePill() const { return m_roleRow->pill(); }
  Card* contributionCard() const { return m_contribution; }
  Card* servingCard() const { return m_serving; }
  Advanced* diagnostics() const { return m_advanced; }
  // The capability rows shown now, in the status's order (the pool may hold more, hidden).
  std::vector<Field*> capabilityFields() const;

 private:
  AppModel& m_model;
  Card* m_contribution;
  RoleRow* m_roleRow;
  Card* m_serving;
  Advanced* m_advanced;
  FieldList* m_capabilities;
};

}  // namespace vk

#endif  // DESKTOP_VIEWS_CAPABILITIES_TAB_H_
