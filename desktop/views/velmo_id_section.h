// The owner-binding block: whether this computer's node is bound to its owner's Velmo ID
// and, while it is not, the way to bind it (open the binding page, bring the request back by
// pasting or typing it, have the node check it). Compact in the Overview, full (with the
// steps and the manual entry) in the Contribution tab. Built once; every model change
// updates it, so the typed request and the open diagnostics survive the refreshes. Only
// calls the model. GUI thread only.
#ifndef DESKTOP_VIEWS_VELMO_ID_SECTION_H_
#define DESKTOP_VIEWS_VELMO_ID_SECTION_H_

#include <QWidget>

class QPushButton;

namespace vk {

class Advanced;
class AppModel;
class Attention;
class CopyableID;
class Field;
class GrowingTextEdit;
class Note;
class OpenFailureNote;
class Pasteboard;
class ProgressRow;
class StatusLine;

class VelmoIDSection : public QWidget {
  Q_OBJECT

 public:
  enum class Form { compact, full };

  // The model and the pasteboard outlive the section.
  VelmoIDSection(AppModel& model, Pasteboard& pasteboard, Form form, QWidget* parent = nullptr);

  // Reads the model again (each `changed` does this).
  void refresh();

  Form form() const { return m_form; }
  StatusLine* status() const { return m_status; }
  QWidget* verifiedBlock() const { return m_verified; }
  Field* bindingIDRow() const { return m_bindingIDRow; }
  CopyableID* bindingID() const { return m_bindingID; }
  QPushButton* manageButton() const { return m_manage; }
  Note* unavailableNote() const { return m_unavailable; }
  QWidget* bindingBlock() const { return m_binding; }
  Note* attentionNote() const { return m_attentionDetail; }
  Note* walletNote() const { return m_walletNote; }
  QWidget* offer() const { return m_offer; }
  QPushButton* bindButton() const { return m_bind; }
  QPushButton* pasteButton() const { return m_paste; }
  // Null in the compact form.
  QWidget* steps() const { return m_steps; }
  Advanced* diagnostics() const { return m_diagnostics; }
  GrowingTextEdit* entry() const { return m_entry; }
  QPushButton* reviewButton() const { return m_review; }
  ProgressRow* checkingRow() const { return m_checking; }
  ProgressRow* busyRow() const { return m_busy; }
  Attention* failure() const { return m_failure; }
  Attention* message() const { return m_message; }
  OpenFailureNote* openFailure() const { return m_openFailure; }

 private:
  QWidget* makeVerified(Pasteboard& pasteboard);
  QWidget* makeBinding();
  QWidget* makeSteps();
  QWidget* makeManualEntry();
  void review();
  void updateReview();

  AppModel& m_model;
  Pasteboard& m_pasteboard;
  Form m_form;
  bool m_locked = false;  // busy or checking: nothing new can be sent
  StatusLine* m_status;
  QWidget* m_verified = nullptr;
  Field* m_bindingIDRow = nullptr;
  CopyableID* m_bindingID = nullptr;
  QPushButton* m_manage = nullptr;
  Note* m_unavailable;
  QWidget* m_binding = nullptr;
  Note* m_attentionDetail = nullptr;
  Note* m_walletNote = nullptr;
  QWidget* m_offer = nullptr;
  QPushButton* m_bind = nullptr;
  QPushButton* m_paste = nullptr;
  QWidget* m_steps = nullptr;
  Advanced* m_diagnostics = nullptr;
  GrowingTextEdit* m_entry = nullptr;
  QPushButton* m_review = nullptr;
  ProgressRow* m_checking;
  ProgressRow* m_busy;
  Attention* m_failure;
  Attention* m_message;
  OpenFailureNote* m_openFailure;
};

}  // namespace vk

#endif  // DESKTOP_VIEWS_VELMO_ID_SECTION_H_
