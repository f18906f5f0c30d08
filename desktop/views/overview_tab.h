// The Overview tab: the notice about an earlier install (until it is dismissed) above four
// cards side by side, two by two: the node, the owner's Velmo ID, the network and the
// contribution. Built once; every model change updates it. Changes nothing but the legacy
// card's dismissal and what the Velmo ID section asks of the model. GUI thread only.
#ifndef DESKTOP_VIEWS_OVERVIEW_TAB_H_
#define DESKTOP_VIEWS_OVERVIEW_TAB_H_

#include <QString>

#include "desktop/views/components/page.h"

namespace vk {

class AppModel;
class Card;
class CopyableID;
class FieldText;
class LegacyCardView;
class Pasteboard;
class StatusLine;
class VelmoIDSection;

class OverviewTab : public Page {
  Q_OBJECT

 public:
  // Both outlive the tab.
  OverviewTab(AppModel& model, Pasteboard& pasteboard, QWidget* parent = nullptr);

  // Reads the model again (each `changed` does this).
  void refresh();

  LegacyCardView* legacyCard() const { return m_legacy; }
  Card* nodeCard() const { return m_nodeCard; }
  Card* velmoIDCard() const { return m_velmoCard; }
  Card* networkCard() const { return m_networkCard; }
  Card* contributionCard() const { return m_contributionCard; }
  StatusLine* nodeLine() const { return m_nodeLine; }
  CopyableID* nodeID() const { return m_nodeID; }
  VelmoIDSection* velmoID() const { return m_velmoID; }
  StatusLine* networkLine() const { return m_networkLine; }
  FieldText* membership() const { return m_membership; }
  FieldText* manualApproval() const { return m_manualApproval; }
  StatusLine* contributionLine() const { return m_contributionLine; }
  FieldText* role() const { return m_role; }
  FieldText* verifiedWork() const { return m_verifiedWork; }
  FieldText* payout() const { return m_payout; }

 private:
  AppModel& m_model;
  LegacyCardView* m_legacy;
  Card* m_nodeCard;
  Card* m_velmoCard;
  Card* m_networkCard;
  Card* m_contributionCard;
  StatusLine* m_nodeLine;
  CopyableID* m_nodeID;
  VelmoIDSection* m_velmoID;
  StatusLine* m_networkLine;
  FieldText* m_membership;
  FieldText* m_manualApproval;
  StatusLine* m_contributionLine;
  FieldText* m_role;
  FieldText* m_verifiedWork;
  FieldText* m_payout;
};

}  // namespace vk

#endif  // DESKTOP_VIEWS_OVERVIEW_TAB_H_
