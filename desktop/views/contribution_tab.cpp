/*
 * Builds the Contribution tab once and keeps every widget; refresh then reads the model's
 * ContributionPanel and ContributionCard and writes their values into those widgets, showing or
 * hiding what a state lacks. The constructor stacks the Velmo ID card, the Contribution card, the
 * join explanation, What is real and the folded diagnostics, then subscribes refresh to the model
 * and runs it once. Buttons for all four actions are made up front and only reordered and shown by
 * showActions. The leave button opens a confirmation made on first use, and only that box's
 * destructive button calls the model. Receipt rows are kept and reused between refreshes.
 */
#include "desktop/views/contribution_tab.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "desktop/core/cards.h"
#include "desktop/core/platform_words.h"
#include "desktop/model/app_model.h"
#include "desktop/views/components/advanced.h"
#include "desktop/views/components/capsule.h"
#include "desktop/views/components/card.h"
#include "desktop/views/components/colors.h"
#include "desktop/views/components/field_list.h"
#include "desktop/views/components/notes.h"
#include "desktop/views/components/prominent_button.h"
#include "desktop/views/components/role_row.h"
#include "desktop/views/components/spinner.h"
#include "desktop/views/components/stacks.h"
#include "desktop/views/components/symbols.h"
#include "desktop/views/components/text_label.h"
#include "desktop/views/components/typography.h"
#include "desktop/views/components/view_text.h"
#include "desktop/views/last_known.h"
#include "desktop/views/receipt_row.h"
#include "desktop/views/refresh_gate.h"
#include "desktop/views/velmo_id_section.h"

namespace vk {
namespace {

using Action = ContributionPanel::Action;

// The daemon writes its newest 20 receipts, newest first (the document's own bound); a
// document with more is shown by its first 20.
constexpr std::size_t kShownReceipts = 20;
// Label column width, in design points, of the Contribution card's rows; the What is real card and
// the diagnostics use kWideLabels.
constexpr int kLinesWidth = 128;
constexpr int kWideLabels = 150;
// The order in which the buttons are created and first laid out; showActions later moves the shown
// ones to the front.
constexpr Action kActions[] = {Action::join, Action::pause, Action::resume, Action::leave};

}  // namespace

std::vector<FieldLine> cardLines(const ContributionPanel& panel) {
  std::vector<FieldLine> lines;
  // An unavailable role yields no rows, which leaves the card's field list empty.
  if (!panel.available) return lines;
  for (const auto& line : panel.lines) {
    // Compared exactly, so a row labelled "role" stays.
    if (line.label != "Role") lines.push_back(line);
  }
  return lines;
}

ContributionTab::ContributionTab(AppModel& model, Pasteboard& pasteboard, QWidget* parent)
    : Page(parent),
      m_model(model),
      m_velmoID(new VelmoIDSection(model, pasteboard, VelmoIDSection::Form::full)) {
  auto* velmo = new Card(QStringLiteral("Velmo ID"), Symbol::personBadgeCheckmark);
  m_velmoCard = velmo;
  velmo->addWidget(m_velmoID);
  addWidget(velmo);
  addWidget(makeContributionCard());
  addWidget(makeExplanation());
  addWidget(makeWhatIsReal());
  addWidget(makeDiagnostics());

  shareLabelColumn();
  // refresh runs on each model change from here on, and once now so the first paint shows the
  // model's current state rather than empty widgets.
  followModel(m_model, *this, [this] { refresh(); });
  refresh();
}

Card* ContributionTab::makeContributionCard() {
  m_contributionCard = new Card(QStringLiteral("Contribution"), Symbol::checkmarkSeal);
  m_roleRow = new RoleRow;
  m_contributionCard->addWidget(m_roleRow);

  m_detail = new Note(QString());
  m_contributionCard->addWidget(m_detail);

  m_discovered = new QWidget;
  auto* found = new QHBoxLayout(m_discovered);
  found->setContentsMargins(0, 0, 0, 0);
  found->setSpacing(6);
  m_discoveredText = new TextLabel(TextLabel::Layout::wrap, m_discovered);
  m_discoveredText->setFont(textFont(TextStyle::caption));
  // The seal is one caption line high, so it matches the text beside it.
  const int size = m_discoveredText->fontMetrics().height();
  auto* seal = new QLabel(m_discovered);
  seal->setTextFormat(Qt::PlainText);
  // The lambda draws the seal in the palette's window-text colour at the label's device pixel
  // ratio, from whatever palette followPalette hands it.
  followPalette(seal, [seal, size](const QPalette& palette) {
    seal->setPixmap(symbolPixmap(Symbol::checkmarkSeal, palette.color(QPalette::WindowText), size,
                                 seal->devicePixelRatioF()));
  });
  seal->setFixedSize(size, size);
  found->addWidget(seal, 0, Qt::AlignTop);
  found->addWidget(m_discoveredText, 1);
  m_contributionCard->addWidget(m_discovered);

  m_lines = new FieldList(kLinesWidth);
  m_contributionCard->addWidget(m_lines);

  auto* actions = new QWidget;
  m_actionRow = new QHBoxLayout(actions);
  m_actionRow->setContentsMargins(0, 0, 0, 0);
  m_actionRow->setSpacing(8);
  // Every button exists from here on and starts hidden; showActions in refresh decides which
  // appear. Join alone takes the prominent style.
  for (Action action : kActions) {
    const QString title = qs(label(action));
    QPushButton* button = action == Action::join
                              ? new ProminentButton(title, ProminentButton::Size::regular, actions)
                              : new QPushButton(title, actions);
    // Named by its own title for assistive technology, and without autoDefault so Return elsewhere
    // in the page never presses it.
    button->setAccessibleName(title);
    button->setAutoDefault(false);
    button->setVisible(false);
    m_buttons[action] = button;
    m_actionRow->addWidget(button);
    if (action == Action::leave) {
      // Leaving is asked once more; only the confirmation sends it.
      connect(button, &QPushButton::clicked, this, [this] {
        // Set before the box opens and cleared by its finished signal, so confirmingLeave follows
        // the box.
        m_confirmLeave = true;
        leaveConfirmation()->open();
      });
    } else {
      // The action is captured by value: each button sends only its own action to the model.
      connect(button, &QPushButton::clicked, this, [this, action] { m_model.contribute(action); });
    }
  }
  // Added after the four buttons and followed by the stretch, so while shown it sits right of the
  // visible buttons.
  m_busy = new ProgressRow(TextStyle::caption, 8, actions);
  m_actionRow->addWidget(m_busy);
  m_actionRow->addStretch(1);
  m_contributionCard->addWidget(actions);

  m_failure = new Attention(QString());
  m_message = new Attention(QString());
  m_contributionCard->addWidget(m_failure);
  m_contributionCard->addWidget(m_message);
  return m_contributionCard;
}

Card* ContributionTab::makeExplanation() {
  m_explanation = new Card(QStringLiteral("Joining Velmo Korvex"), Symbol::infoCircle);
  // The sentences are read once, for the tier at construction; refresh only shows or hides this
  // card.
  for (const std::string& sentence : ContributionPanel::joinExplanation(m_model.tier())) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    auto* bullet = new TextLabel(QStringLiteral("•"), TextLabel::Layout::wrap, row);
    auto* text = new TextLabel(qs(sentence), TextLabel::Layout::wrap, row);
    for (TextLabel* label : {bullet, text}) label->setFont(textFont(TextStyle::callout));
    // The bullet is decoration: an empty accessible name keeps assistive technology to the
    // sentence.
    bullet->setAccessibleName(QString());
    layout->addWidget(bullet, 0, Qt::AlignTop);
    layout->addWidget(text, 1);
    m_explanation->addWidget(row);
  }
  return m_explanation;
}

Card* ContributionTab::makeWhatIsReal() {
  m_real = new Card(QStringLiteral("What is real"), Symbol::checkmarkShield);
  auto* rows = new FieldList(kWideLabels);
  rows->setLines(ContributionPanel::separation(m_model.tier()));
  m_real->addWidget(rows);
  return m_real;
}

Advanced* ContributionTab::makeDiagnostics() {
  m_advanced = new Advanced(QStringLiteral("Advanced / Diagnostics"));
  m_diagnostics = new FieldList(kWideLabels, 8);
  m_ownerLines = new FieldList(kWideLabels, 8);
  m_advanced->addWidget(m_diagnostics);
  m_advanced->addWidget(m_ownerLines);
  m_receiptsHeading = new TextLabel(QStringLiteral("Signed receipts"), TextLabel::Layout::wrap);
  m_receiptsHeading->setFont(textFont(TextStyle::callout, QFont::DemiBold));
  m_receiptsHeading->setContentsMargins(0, 4, 0, 0);
  m_advanced->addWidget(m_receiptsHeading);
  auto* list = new QWidget;
  // showReceipts appends receipt rows to this column and deletes them from its end.
  m_receiptList = column(list, 8);
  m_advanced->addWidget(list);
  return m_advanced;
}

QMessageBox* ContributionTab::leaveConfirmation() {
  // Made at the first leave: most starts never need it, and a message box's buttons look up
  // the icon theme.
  if (m_leaveBox) return m_leaveBox;
  // Parented to the tab, so the tab deletes it; window-modal, so only the tab's window is blocked
  // while it is up.
  m_leaveBox = new QMessageBox(this);
  m_leaveBox->setWindowModality(Qt::WindowModal);
  m_leaveBox->setWindowTitle(QStringLiteral("Leave Velmo Korvex?"));
  m_leaveBox->setTextFormat(Qt::PlainText);
  m_leaveBox->setText(QStringLiteral("Leave Velmo Korvex?"));
  m_leaveBox->setInformativeText(
      qs(platformText("{This Mac} stops contributing and the network records that it left. Its "
                      "Node ID, its key and its Velmo ID binding stay exactly as they are; you can "
                      "join again.")));
  // Every label of the box, Qt's own included, is switched to plain text so nothing in it is read
  // as rich text.
  for (QLabel* label : m_leaveBox->findChildren<QLabel*>()) {
    label->setTextFormat(Qt::PlainText);
    // Wide enough that the message reads in a few lines, not a narrow column.
    if (label->objectName() == QLatin1String("qt_msgbox_label")) {
      // The question itself stands out in bold at body size.
      label->setFont(textFont(TextStyle::body, QFont::Bold));
    } else if (label->objectName() == QLatin1String("qt_msgbox_informativelabel")) {
      label->setMinimumWidth(380);
    }
  }
  m_leaveConfirm =
      m_leaveBox->addButton(QStringLiteral("Leave Velmo Korvex"), QMessageBox::DestructiveRole);
  // Not the stock Cancel: desktops that give stock buttons icons put a red one on it, and the
  // safe choice must not look like the destructive one.
  m_leaveCancel = m_leaveBox->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
  // Return and Escape both keep the node in: leaving takes a deliberate press.
  m_leaveConfirm->setAutoDefault(false);
  // With neither default nor autoDefault, a Return on the focused Leave button is not taken by it
  // and reaches the box, which presses Cancel.
  m_leaveConfirm->setDefault(false);
  m_leaveBox->setDefaultButton(m_leaveCancel);
  m_leaveBox->setEscapeButton(m_leaveCancel);
  for (QPushButton* button : {m_leaveConfirm, m_leaveCancel}) {
    button->setAccessibleName(button->text());
  }
  followForeground(m_leaveConfirm, destructiveTextColor);
  connect(m_leaveBox, &QMessageBox::buttonClicked, this, [this](QAbstractButton* button) {
    // Cancel, Escape and any other close send nothing; only the confirm button reaches the model.
    if (button == m_leaveConfirm) m_model.contribute(Action::leave);
  });
  // finished comes on every close, by either button or by Escape, so the flag always falls back.
  connect(m_leaveBox, &QDialog::finished, this, [this] { m_confirmLeave = false; });
  return m_leaveBox;
}

QPushButton* ContributionTab::leaveConfirmButton() {
  leaveConfirmation();
  return m_leaveConfirm;
}

QPushButton* ContributionTab::leaveCancelButton() {
  leaveConfirmation();
  return m_leaveCancel;
}

QPushButton* ContributionTab::actionButton(Action action) const { return m_buttons.at(action); }

std::vector<Action> ContributionTab::shownActions() const { return m_shownActions; }

void ContributionTab::showActions(const std::vector<Action>& actions) {
  // An unchanged list leaves the layout alone, as every refresh calls this.
  if (actions == m_shownActions) return;
  // The buttons are moved and hidden, never deleted: one of them may be the press that
  // brought this change.
  for (Action action : kActions) m_buttons[action]->setVisible(false);
  // Example: {pause, leave} puts pause at index 0 and leave at 1; join and resume stay hidden
  // behind them, before the progress row and the stretch.
  int at = 0;
  for (Action action : actions) {
    QPushButton* button = m_buttons[action];
    m_actionRow->removeWidget(button);
    m_actionRow->insertWidget(at++, button);
    button->setVisible(true);
  }
  m_shownActions = actions;
}

void ContributionTab::showReceipts(const std::vector<NodeStatus::Contribution::Receipt>& all) {
  // Only the first kShownReceipts are kept: 5000 receipts newest first show #5000 down to #4981.
  const std::vector<NodeStatus::Contribution::Receipt> receipts(
      all.begin(), all.begin() + static_cast<std::ptrdiff_t>(std::min(all.size(), kShownReceipts)));
  // Skipped only after the first call, so an empty first list still hides the heading; identical
  // receipts touch no widget.
  if (m_receiptsShown && receipts == m_receipts) return;
  while (m_receiptRows.size() < receipts.size()) {
    auto* row = new ReceiptRow(m_model.times());
    m_receiptList->addWidget(row);
    m_receiptRows.push_back(row);
  }
  // Rows beyond a shorter list go.
  while (m_receiptRows.size() > receipts.size()) {
    // From three receipts to two, the third row is deleted and the first two are refilled below.
    delete m_receiptRows.back();
    m_receiptRows.pop_back();
  }
  for (std::size_t i = 0; i < receipts.size(); ++i) m_receiptRows[i]->setReceipt(receipts[i]);
  m_receiptsHeading->setVisible(!receipts.empty());
  m_receipts = receipts;
  m_receiptsShown = true;
}

std::vector<ReceiptRow*> ContributionTab::receiptRows() const {
  return {m_receiptRows.begin(),
          m_receiptRows.begin() + static_cast<std::ptrdiff_t>(m_receipts.size())};
}

void ContributionTab::refresh() {
  const ContributionPanel panel = m_model.contribution();
  const ContributionCard card = m_model.contributionCard();
  showLastKnown({m_velmoCard, m_contributionCard}, m_model.showsLastKnown());

  m_roleRow->setRole(qs(card.role), qs(card.state), card.tone);
  m_detail->setValue(qs(panel.detail));
  m_discovered->setVisible(panel.discoveredNote.has_value());
  // The text is cleared while the note is hidden, so an old note never lingers.
  m_discoveredText->setValue(panel.discoveredNote ? qs(*panel.discoveredNote) : QString());

  m_lines->setLines(cardLines(panel));

  showActions(panel.actions);
  // Each optional text both toggles its widget and fills it, with an empty text when absent.
  m_busy->setVisible(panel.busy.has_value());
  m_busy->setText(panel.busy ? qs(*panel.busy) : QString());
  m_failure->setVisible(panel.failure.has_value());
  m_failure->setText(panel.failure ? qs(*panel.failure) : QString());
  const auto& message = m_model.actionMessage();
  m_message->setVisible(message.has_value());
  m_message->setText(message ? qs(*message) : QString());

  m_explanation->setVisible(panel.explainJoin);
  // What is real shows only while the role is available.
  m_real->setVisible(panel.available);

  // Diagnostics and owner lines are filled in every state, an unavailable role included.
  m_diagnostics->setLines(panel.diagnostics);
  m_ownerLines->setLines(m_model.owner().lines);
  showReceipts(panel.receipts);
}

}  // namespace vk
