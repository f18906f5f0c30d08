#include "desktop/views/components/open_failure_note.h"

#include <QHBoxLayout>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

#include "desktop/platform/pasteboard.h"
#include "desktop/views/components/copy_button.h"
#include "desktop/views/components/notes.h"
#include "desktop/views/components/selectable_text.h"
#include "desktop/views/components/view_text.h"

namespace vk {

OpenFailureNote::OpenFailureNote(Pasteboard& pasteboard, std::vector<OpenFailure::Target> targets,
                                 std::chrono::milliseconds copiedFor, QWidget* parent)
    : QWidget(parent),
      m_pasteboard(pasteboard),
      m_targets(std::move(targets)),
      m_copied(copiedFor),
      m_headline(new Attention(QString(), this)),
      m_address(new SelectableText(pasteboard, QString(), this)),
      m_copy(new CopyButton(this)) {
  // Tab reaches the address too: a keyboard user selects and copies it there (a selectable
  // label alone takes focus from a click only).
  m_address->setFocusPolicy(Qt::StrongFocus);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(4);
  column->addWidget(m_headline);
  auto* row = new QHBoxLayout;
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(8);
  // The address takes the width left beside Copy and wraps in it, however long it is (a
  // wrapping label left to its own size hint breaks even a short path).
  row->addWidget(m_address, 1, Qt::AlignTop);
  row->addWidget(m_copy, 0, Qt::AlignTop);
  column->addLayout(row);

  connect(&m_copied, &CopiedMoment::ended, this, [this] { m_copy->setCopied(false); });
  connect(m_copy, &QToolButton::clicked, this, &OpenFailureNote::copy);
  setVisible(false);
}

void OpenFailureNote::setFailure(const std::optional<OpenFailure>& failure) {
  std::optional<OpenFailure> shown;
  if (failure && std::find(m_targets.begin(), m_targets.end(), failure->target) != m_targets.end())
    shown = failure;
  if (shown == m_shown) return;
  m_shown = std::move(shown);
  m_copied.clear();
  m_copy->setSubject(m_shown ? qs(m_shown->copySubject()) : QString());
  m_copy->setCopied(false);
  m_headline->setText(m_shown ? qs(m_shown->headline()) : QString());
  m_address->setValue(m_shown ? qs(m_shown->address) : QString());
  setVisible(m_shown.has_value());
}

void OpenFailureNote::copy() {
  if (!m_shown) return;
  m_pasteboard.setText(m_shown->address);
  // The first press's time ends "Copied"; later presses copy again but restart nothing.
  if (m_copied.start(qs(m_shown->address))) m_copy->setCopied(true);
}

}  // namespace vk
