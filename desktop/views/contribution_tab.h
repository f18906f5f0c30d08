// The Contribution tab: the owner binding first, then the node's part in the probe.v1 role
// with the buttons to join, pause, resume and leave (leaving only after a confirmation),
// what joining means, what is real about the work, and folded away the diagnostics and the
// signed receipts. Built once; every model change updates it in place, so the person's
// scroll position, open sections and typed text survive the refreshes. Only calls the model.
// GUI thread only.
#ifndef DESKTOP_VIEWS_CONTRIBUTION_TAB_H_
#define DESKTOP_VIEWS_CONTRIBUTION_TAB_H_

#include <QString>
#include <map>
#include <vector>

#include "desktop/core/contribution_panel.h"
#include "desktop/views/components/page.h"
#include "desktop/views/components/role_row.h"

class QHBoxLayout;
class QMessageBox;
class QPushButton;
class QVBoxLayout;

namespace vk {

class Advanced;
class AppModel;
class Attention;
class Card;
class FieldList;
class Note;
class Pasteboard;
class Pill;
class ProgressRow;
class ReceiptRow;
class TextLabel;
class VelmoIDSection;

// The panel's summary rows as the Contribution card shows them: none while the role is not
// available, and never the row labelled exactly "Role" (the card's top row names the role).
std::vector<FieldLine> cardLines(const ContributionPanel& panel);

class ContributionTab : public Page {
  Q_OBJECT

 public:
  // Both outlive the tab.
  ContributionTab(AppModel& model, Pasteboard& pasteboard, QWidget* parent = nullptr);

  // Reads the model again (each `changed` does this).
  void refresh();

  VelmoIDSection* velmoID() const { return m_velmoID; }
  Card* velmoIDCard() const { return m_velmoCard; }
  Card* contributionCard() const { return m_contributionCard; }
  TextLabel* role() const { return m_roleRow->role(); }
  Pill* statePill() const { return m_roleRow->pill(); }
  Note* detail() const { return m_detail; }
  QWidget* discoveredNote() const { return m_discovered; }
  TextLabel* discoveredText() const { return m_discoveredText; }
  FieldList* lines() const { return m_lines; }
  QPushButton* actionButton(ContributionPanel::Action action) const;
  // The buttons shown, in their order in the row.
  std::vector<ContributionPanel::Action> shownActions() const;
  ProgressRow* busyRow() const { return m_busy; }
  Attention* failure() const { return m_failure; }
  Attention* message() const { return m_message; }
  Card* joinExplanation() const { return m_explanation; }
  Card* whatIsReal() const { return m_real; }
  Advanced* diagnostics() const { return m_advanced; }
  FieldList* diagnosticLines() const { return m_diagnostics; }
  FieldList* ownerLines() const { return m_ownerLines; }
  TextLabel* receiptsHeading() const { return m_receiptsHeading; }
  // The rows showing receipts (hidden spare rows are left out).
  std::vector<ReceiptRow*> receiptRows() const;
  // The leave confirmation, made when first asked for.
  QMessageBox* leaveConfirmation();
  QPushButton* leaveConfirmButton();
  QPushButton* leaveCancelButton();
  // Whether the leave confirmation is up.
  bool confirmingLeave() const { return m_confirmLeave; }

 private:
  Card* makeContributionCard();
  Card* makeExplanation();
  Card* makeWhatIsReal();
  Advanced* makeDiagnostics();
  void showActions(const std::vector<ContributionPanel::Action>& actions);
  void showReceipts(const std::vector<NodeStatus::Contribution::Receipt>& receipts);

  AppModel& m_model;
  VelmoIDSection* m_velmoID;
  Card* m_velmoCard = nullptr;
  Card* m_contributionCard = nullptr;
  RoleRow* m_roleRow = nullptr;
  Note* m_detail = nullptr;
  QWidget* m_discovered = nullptr;
  TextLabel* m_discoveredText = nullptr;
  FieldList* m_lines = nullptr;
  QHBoxLayout* m_actionRow = nullptr;
  std::map<ContributionPanel::Action, QPushButton*> m_buttons;
  std::vector<ContributionPanel::Action> m_shownActions;
  ProgressRow* m_busy = nullptr;
  Attention* m_failure = nullptr;
  Attention* m_message = nullptr;
  Card* m_explanation = nullptr;
  Card* m_real = nullptr;
  Advanced* m_advanced = nullptr;
  FieldList* m_diagnostics = nullptr;
  FieldList* m_ownerLines = nullptr;
  TextLabel* m_receiptsHeading = nullptr;
  QVBoxLayout* m_receiptList = nullptr;
  std::vector<ReceiptRow*> m_receiptRows;
  std::vector<NodeStatus::Contribution::Receipt> m_receipts;
  bool m_receiptsShown = false;
  QMessageBox* m_leaveBox = nullptr;
  QPushButton* m_leaveConfirm = nullptr;
  QPushButton* m_leaveCancel = nullptr;
  bool m_confirmLeave = false;
};

}  // namespace vk

#endif  // DESKTOP_VIEWS_CONTRIBUTION_TAB_H_
