// Where the desktop could not open what the user asked for, the screen says so in place:
// the failure's headline, its address as selectable text that wraps (mouse and keyboard),
// and a Copy button that puts the address on the pasteboard. Each screen shows only the
// failures of its own buttons; hidden otherwise. GUI thread only.
#ifndef DESKTOP_VIEWS_COMPONENTS_OPEN_FAILURE_NOTE_H_
#define DESKTOP_VIEWS_COMPONENTS_OPEN_FAILURE_NOTE_H_

#include <QString>
#include <QWidget>
#include <chrono>
#include <optional>
#include <vector>

#include "desktop/core/open_failure.h"
#include "desktop/views/components/copied_moment.h"

namespace vk {

class Attention;
class CopyButton;
class Pasteboard;
class SelectableText;

class OpenFailureNote : public QWidget {
  Q_OBJECT

 public:
  // `pasteboard` outlives the note; `targets` are what the screen's buttons open.
  OpenFailureNote(Pasteboard& pasteboard, std::vector<OpenFailure::Target> targets,
                  std::chrono::milliseconds copiedFor = CopiedMoment::kLength,
                  QWidget* parent = nullptr);

  // The model's latest failure: shown when it is one of this screen's targets.
  void setFailure(const std::optional<OpenFailure>& failure);

  Attention* headline() const { return m_headline; }
  SelectableText* address() const { return m_address; }
  CopyButton* copyButton() const { return m_copy; }

 private:
  void copy();

  Pasteboard& m_pasteboard;
  std::vector<OpenFailure::Target> m_targets;
  std::optional<OpenFailure> m_shown;
  CopiedMoment m_copied;
  Attention* m_headline;
  SelectableText* m_address;
  CopyButton* m_copy;
};

}  // namespace vk

#endif  // DESKTOP_VIEWS_COMPONENTS_OPEN_FAILURE_NOTE_H_
