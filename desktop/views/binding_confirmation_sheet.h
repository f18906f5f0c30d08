// The last step of binding this computer's node to its owner's Velmo ID: a window-modal
// sheet over the main window, shown while the model holds a checked binding request, with
// everything the user compares with the binding page (owner, node, binding, expiry, role,
// network and the owner check code). Only "Confirm binding" has the node sign; Return,
// Escape and closing the sheet all cancel, so nothing is signed on a key press that was
// meant for something else. The request scrolls above the buttons, so both buttons stay on
// a short screen; Confirm binding can be pressed only while the whole owner check code and
// its note are in view. Built once and updated on every model change. GUI thread only.
#ifndef DESKTOP_VIEWS_BINDING_CONFIRMATION_SHEET_H_
#define DESKTOP_VIEWS_BINDING_CONFIRMATION_SHEET_H_

#include <QDialog>
#include <chrono>
#include <optional>

#include "desktop/core/owner_panel.h"

class QLabel;
class QPushButton;
class QScrollArea;

namespace vk {

class AppModel;
class Attention;
class CopyableID;
class FieldText;
class Pasteboard;

class BindingConfirmationSheet : public QDialog {
  Q_OBJECT

 public:
  // On the design's scale: wider with a larger font (sheetWidth).
  static constexpr int kWidth = 540;

  // Opens over `window`. The model and the pasteboard outlive the sheet.
  BindingConfirmationSheet(AppModel& model, Pasteboard& pasteboard, QWidget* window);

  // Follows the model's confirmation: opens with it, shows a new one in its place, closes
  // when there is none. The expiry is worked out again from the model's wall clock.
  void sync();

  // The request shown, none while closed.
  const std::optional<BindConfirmation>& request() const { return m_request; }
  bool isExpired() const { return m_expired; }

  CopyableID* velmoID() const { return m_velmoID; }
  CopyableID* nodeID() const { return m_nodeID; }
  FieldText* platform() const { return m_platform; }
  FieldText* bindingID() const { return m_bindingID; }
  FieldText* expires() const { return m_expires; }
  FieldText* roles() const { return m_roles; }
  FieldText* network() const { return m_network; }
  QLabel* code() const { return m_code; }
  // The note under the code: "… Confirm only if both match."
  QLabel* codeNote() const { return m_codeNote; }
  // Beside the buttons while Confirm binding waits for the code to be scrolled into view.
  QLabel* scrollHint() const { return m_scrollHint; }
  Attention* expiredWarning() const { return m_expiredWarning; }
  QPushButton* cancelButton() const { return m_cancel; }
  QPushButton* confirmButton() const { return m_confirm; }
  // The sheet's width in pixels for the font it was laid out in.
  int sheetWidth() const;
  // What scrolls: everything above the buttons.
  QScrollArea* scrollArea() const { return m_scroll; }

  // As tall as the whole request, but no taller than `availableHeight`; the cards scroll
  // in what is left above the buttons, which always has room for the owner verification
  // card.
  void fitInto(int availableHeight);
  // Whether the whole owner check code and its note lie in the part of the request shown.
  bool codeInView() const;

 public Q_SLOTS:
  // Cancel, Escape, Return and closing the window: the model forgets the request (which
  // closes the sheet); nothing is sent to the node.
  void reject() override;

 protected:
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  // Sized for the application's font.
  void followFont();
  void fill(const BindConfirmation& request, std::chrono::system_clock::time_point now);
  // Fits the height to the available area of the sheet's screen.
  void fitHeight();
  // Confirm binding only for a current request whose code is in view; the hint says why
  // it waits.
  void followView();

  AppModel& m_model;
  std::optional<BindConfirmation> m_request;
  bool m_expired = false;
  CopyableID* m_velmoID;
  CopyableID* m_nodeID;
  FieldText* m_platform;
  FieldText* m_bindingID;
  FieldText* m_expires;
  FieldText* m_roles;
  FieldText* m_network;
  QScrollArea* m_scroll;
  QLabel* m_code;
  QLabel* m_codeNote;
  QWidget* m_verification = nullptr;
  Attention* m_expiredWarning;
  QLabel* m_scrollHint;
  QPushButton* m_cancel;
  QPushButton* m_confirm;
};

}  // namespace vk

#endif  // DESKTOP_VIEWS_BINDING_CONFIRMATION_SHEET_H_
