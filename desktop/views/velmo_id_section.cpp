/*
 * A widget that shows the Velmo ID ownership state and the ways to bind this machine. The
 * constructor builds one column of parts in a fixed order (the status line, the verified panel,
 * the unavailable note, the binding panel, the checking and busy rows, two attention texts and the
 * open-failure note), and refresh, run on every model change, only sets their texts, visibility
 * and enabled state from the model's VelmoIDCard and OwnerPanel. The full form adds numbered steps
 * and a Diagnostics part with a manual entry; the compact form creates neither, so m_entry and
 * m_review are checked before use. m_locked, set by refresh, tells updateReview whether anything
 * may start.
 */
#include "desktop/views/velmo_id_section.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "desktop/core/platform_words.h"
#include "desktop/core/velmo_id_card.h"
#include "desktop/model/app_model.h"
#include "desktop/views/components/advanced.h"
#include "desktop/views/components/colors.h"
#include "desktop/views/components/copyable_id.h"
#include "desktop/views/components/field.h"
#include "desktop/views/components/growing_text_edit.h"
#include "desktop/views/components/natural_label.h"
#include "desktop/views/components/notes.h"
#include "desktop/views/components/open_failure_note.h"
#include "desktop/views/components/prominent_button.h"
#include "desktop/views/components/spinner.h"
#include "desktop/views/components/stacks.h"
#include "desktop/views/components/status_line.h"
#include "desktop/views/components/text_label.h"
#include "desktop/views/components/typography.h"
#include "desktop/views/components/view_text.h"
#include "desktop/views/refresh_gate.h"

namespace vk {
namespace {

// Width of the label column of the verified panel's fields, and the line count the manual entry is
// built with.
constexpr int kLabelWidth = 110;
constexpr int kEntryLines = 3;

}  // namespace

VelmoIDSection::VelmoIDSection(AppModel& model, Pasteboard& pasteboard, Form form, QWidget* parent)
    : QWidget(parent),
      m_model(model),
      m_pasteboard(pasteboard),
      m_form(form),
      m_status(new StatusLine(this)),
      m_unavailable(new Note(QString(), this)),
      m_checking(new ProgressRow(TextStyle::callout, 6, this)),
      m_busy(new ProgressRow(TextStyle::callout, 6, this)),
      m_failure(new Attention(QString(), this)),
      m_message(new Attention(QString(), this)),
      m_openFailure(new OpenFailureNote(
          pasteboard, {OpenFailure::Target::bindingPage, OpenFailure::Target::managePage})) {
  // The only fixed text of the checking row: refresh just shows or hides it.
  m_checking->setText(QStringLiteral("Checking the binding request…"));
  // The order added here is the order on screen, top to bottom. makeVerified and makeBinding must
  // run before the first refresh, which reads the widgets they create.
  auto* layout = column(this, 10);
  layout->addWidget(m_status);
  layout->addWidget(makeVerified(pasteboard));
  layout->addWidget(m_unavailable);
  layout->addWidget(makeBinding());
  layout->addWidget(m_checking);
  layout->addWidget(m_busy);
  layout->addWidget(m_failure);
  layout->addWidget(m_message);
  layout->addWidget(m_openFailure);

  // The first refresh is called directly so the section shows the model's current state before any
  // change arrives.
  followModel(m_model, *this, [this] { refresh(); });
  refresh();
}

// The owner and binding fields can hold fixed words because refresh shows this panel only in the
// verified state; the Binding ID row is hidden while the card has no ID, and Manage is enabled
// only while the model has a manage URL.
QWidget* VelmoIDSection::makeVerified(Pasteboard& pasteboard) {
  m_verified = new QWidget(this);
  auto* layout = column(m_verified, 10);
  layout->addWidget(new Field(QStringLiteral("Owner"), kLabelWidth,
                              new FieldText(QStringLiteral("Your Velmo ID"), false)));
  layout->addWidget(new Field(QStringLiteral("Binding"), kLabelWidth,
                              new FieldText(QStringLiteral("Verified"), false)));
  m_bindingID = new CopyableID(pasteboard, QStringLiteral("Generating…"));
  m_bindingIDRow = new Field(QStringLiteral("Binding ID"), kLabelWidth, m_bindingID);
  layout->addWidget(m_bindingIDRow);
  layout->addWidget(new Note(words(
      "{This Mac} is bound to your Velmo ID for probe.v1. Manage Velmo ID shows your Velmo ID "
      "and this node on your Velmo Korvex dashboard.")));
  m_manage = pushButton(QStringLiteral("Manage Velmo ID"), m_verified);
  layout->addWidget(m_manage, 0, Qt::AlignLeft);
  connect(m_manage, &QPushButton::clicked, this, [this] { m_model.openManagePage(); });
  return m_verified;
}

// The attention detail sits above the explanation, and the wallet note is shorter in the compact
// form.
QWidget* VelmoIDSection::makeBinding() {
  m_binding = new QWidget(this);
  auto* layout = column(m_binding, 10);
  m_attentionDetail = new Note(QString(), m_binding);
  layout->addWidget(m_attentionDetail);
  auto* why =
      new TextLabel(QStringLiteral("Bind your Velmo ID to establish ownership of this node."),
                    TextLabel::Layout::wrap, m_binding);
  why->setFont(textFont(TextStyle::body));
  layout->addWidget(why);
  m_walletNote = new Note(
      m_form == Form::compact
          ? QStringLiteral("Your wallet is used only to sign in to Velmo ID in your browser.")
          : QStringLiteral("Your browser will open Velmo ID. Sign in with your wallet there. The "
                           "wallet remains in your browser and is never stored by this app."),
      m_binding);
  layout->addWidget(m_walletNote);

  // The bind and paste controls are in their own widget so card.offerBind can hide them while the
  // binding panel and its notes stay visible.
  m_offer = new QWidget(m_binding);
  auto* offer = column(m_offer, 10);
  m_bind = new ProminentButton(words("Bind {this Mac} to my Velmo ID"),
                               ProminentButton::Size::large, m_offer);
  offer->addWidget(m_bind, 0, Qt::AlignLeft);
  auto* pasteRow = new QWidget(m_offer);
  auto* paste = new QHBoxLayout(pasteRow);
  paste->setContentsMargins(0, 0, 0, 0);
  paste->setSpacing(8);
  auto* already = new NaturalLabel(QStringLiteral("Already have a binding request?"), pasteRow);
  already->setFont(textFont(TextStyle::body));
  followForeground(already, secondaryLabelColor);
  m_paste = pushButton(QStringLiteral("Paste binding request"), pasteRow);
  paste->addWidget(already, 0, Qt::AlignVCenter);
  paste->addWidget(m_paste, 0, Qt::AlignVCenter);
  paste->addStretch(1);
  offer->addWidget(pasteRow);
  // Only the full form gets the numbered steps and the manual entry under Diagnostics.
  if (m_form == Form::full) {
    offer->addWidget(makeSteps());
    m_diagnostics = new Advanced(QStringLiteral("Diagnostics"), false, m_offer);
    m_diagnostics->addWidget(makeManualEntry());
    offer->addWidget(m_diagnostics);
  }
  layout->addWidget(m_offer);

  // Paste hands the pasteboard to the model; while the model reads it or checks the request,
  // refresh locks the section, the paste button included.
  connect(m_bind, &QPushButton::clicked, this, [this] { m_model.openBindingPage(); });
  connect(m_paste, &QPushButton::clicked, this,
          [this] { m_model.pasteBindingRequest(m_pasteboard); });
  return m_binding;
}

// One row per OwnerPanel step, numbered from 1; the digit is right-aligned in a fixed-width column
// and given "Step N" as its accessible name.
QWidget* VelmoIDSection::makeSteps() {
  m_steps = new QWidget(m_offer);
  auto* list = column(m_steps, 6);
  list->setContentsMargins(0, 4, 0, 4);
  int number = 0;
  for (const OwnerPanel::Step& step : OwnerPanel::steps()) {
    ++number;
    auto* row = new QWidget(m_steps);
    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->setSpacing(8);
    auto* digit = new TextLabel(QString::number(number), TextLabel::Layout::wrap, row);
    digit->setFont(digitsFont(TextStyle::callout, QFont::DemiBold));
    digit->setAlignment(Qt::AlignRight | Qt::AlignTop);
    digit->setFixedWidth(labelColumnWidth(16, digit->font(), {digit->value()}));
    digit->setAccessibleName(QStringLiteral("Step %1").arg(number));
    auto* texts = new QWidget(row);
    auto* textColumn = column(texts, 1);
    auto* title = new TextLabel(qs(step.title), TextLabel::Layout::wrap, texts);
    title->setFont(textFont(TextStyle::callout, QFont::DemiBold));
    auto* detail = new TextLabel(qs(step.detail), TextLabel::Layout::wrap, texts);
    detail->setFont(textFont(TextStyle::caption));
    followForeground(detail, secondaryLabelColor);
    textColumn->addWidget(title);
    textColumn->addWidget(detail);
    rowLayout->addWidget(digit, 0, Qt::AlignTop);
    rowLayout->addWidget(texts, 1);
    list->addWidget(row);
  }
  return m_steps;
}

// The entry is the Diagnostics' way to give a request by hand; Review is enabled only when
// cleanStatement accepts the text and nothing is in progress.
QWidget* VelmoIDSection::makeManualEntry() {
  auto* box = new QWidget;
  auto* layout = column(box, 8);
  layout->addWidget(new Note(
      words("Enter the binding request your binding page shows. {This Mac} checks it and shows "
            "it to you; nothing is signed until you confirm it.")));
  m_entry = new GrowingTextEdit(kEntryLines, box);
  m_entry->setFont(monoFont(TextStyle::caption));
  m_entry->setPlaceholderText(QStringLiteral("Paste the binding request from your binding page"));
  m_entry->setAccessibleName(QStringLiteral("Binding request"));
  m_entry->setAccessibleDescription(
      QStringLiteral("Paste the binding request from your binding page"));
  layout->addWidget(m_entry);
  auto* row = new QWidget(box);
  auto* rowLayout = new QHBoxLayout(row);
  rowLayout->setContentsMargins(0, 0, 0, 0);
  m_review = pushButton(QStringLiteral("Review binding request"), row);
  rowLayout->addWidget(m_review);
  rowLayout->addStretch(1);
  layout->addWidget(row);

  // Every edit re-checks the text, so Review follows the entry as it is typed.
  connect(m_entry, &QPlainTextEdit::textChanged, this, &VelmoIDSection::updateReview);
  connect(m_review, &QPushButton::clicked, this, &VelmoIDSection::review);
  return box;
}

// The entry is cleared only when the model takes the request; when reviewBinding returns false the
// text stays for correcting.
void VelmoIDSection::review() {
  // The text as typed: the model trims it itself and keeps the original for the sheet.
  if (m_model.reviewBinding(m_entry->text().toStdString())) m_entry->clear();
}

// m_review exists only in the full form, and refresh calls this in either form.
void VelmoIDSection::updateReview() {
  if (!m_review) return;
  m_review->setEnabled(!m_locked &&
                       OwnerPanel::cleanStatement(m_entry->text().toStdString()).has_value());
}

// Everything is recomputed from the model each time, so calling refresh again with no change
// leaves the widgets as they are.
void VelmoIDSection::refresh() {
  const OwnerPanel owner = m_model.owner();
  const VelmoIDCard card = m_model.velmoIDCard();
  // Reading the clipboard is the first step of checking a pasted request: the same row says
  // so and nothing new can start, the paste included.
  const bool checking = m_model.pendingInspect().has_value() || m_model.readingPasteboard();
  const bool busy = owner.busy.has_value();
  // Kept in a member because updateReview also runs on text edits between refreshes.
  m_locked = checking || busy;

  m_status->setStatus(qs(card.title), card.tone);

  const bool verified = card.state == VelmoIDCard::State::verified;
  m_verified->setVisible(verified);
  // The Binding ID gets a value only when the card has one; the row is hidden otherwise.
  m_bindingID->setValue(card.bindingID ? std::optional(qs(*card.bindingID)) : std::nullopt);
  m_bindingIDRow->setVisible(card.bindingID.has_value());
  m_manage->setEnabled(m_model.manageURL().has_value());

  m_unavailable->setVisible(card.state == VelmoIDCard::State::unavailable);
  m_unavailable->setValue(qs(card.detail));

  // The binding panel serves three states; in needsAttention the card's detail is also shown above
  // the explanation.
  const bool binding = card.state == VelmoIDCard::State::notConnected ||
                       card.state == VelmoIDCard::State::needsAttention ||
                       card.state == VelmoIDCard::State::waiting;
  m_binding->setVisible(binding);
  const bool attention = card.state == VelmoIDCard::State::needsAttention;
  m_attentionDetail->setVisible(attention);
  m_attentionDetail->setValue(attention ? qs(card.detail) : QString());
  m_offer->setVisible(card.offerBind);
  // Binding needs a link and no busy operation but is not blocked by checking: while a pasted
  // request is checked, Bind stays enabled if a link exists, while Paste and the entry are off.
  m_bind->setEnabled(owner.link.has_value() && !busy);
  m_paste->setEnabled(!m_locked);
  if (m_entry) m_entry->setEnabled(!m_locked);
  updateReview();

  // The checking and busy rows, the failure and the message each show only while the model has a
  // value for them, and are emptied otherwise.
  m_checking->setVisible(checking);
  m_busy->setVisible(busy);
  m_busy->setText(busy ? qs(*owner.busy) : QString());
  m_failure->setVisible(owner.failure.has_value());
  m_failure->setText(owner.failure ? qs(*owner.failure) : QString());
  const auto& message = m_model.ownerMessage();
  m_message->setVisible(message.has_value());
  m_message->setText(message ? qs(*message) : QString());
  // The note gets the model's open failure on every refresh, whatever the card's state.
  m_openFailure->setFailure(m_model.openFailure());
}

}  // namespace vk
