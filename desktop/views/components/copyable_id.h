// A shortened identifier with a Copy button: shows the first 6 characters, "…" and the last
// 4 of an id of 15 characters or more (the whole of a shorter one, a placeholder without
// one); Copy puts the whole value on the pasteboard and reads "Copied" for a moment.
// GUI thread only.
#ifndef DESKTOP_VIEWS_COMPONENTS_COPYABLE_ID_H_
#define DESKTOP_VIEWS_COMPONENTS_COPYABLE_ID_H_

#include <QString>
#include <QWidget>
#include <chrono>
#include <optional>

#include "desktop/platform/display_text.h"
#include "desktop/views/components/copied_moment.h"
#include "desktop/views/components/copy_button.h"
#include "desktop/views/components/labelled_value.h"

namespace vk {

class Pasteboard;
class TextLabel;

class CopyableID : public QWidget, public LabelledValue {
  Q_OBJECT

 public:
  // `pasteboard` outlives the widget.
  CopyableID(Pasteboard& pasteboard, const QString& placeholder,
             std::chrono::milliseconds copiedFor = CopiedMoment::kLength,
             QWidget* parent = nullptr);

  void setValue(const std::optional<QString>& value);
  // What shows without a value.
  void setPlaceholder(const QString& placeholder);
  std::optional<QString> value() const { return m_value; }
  // What the line shows.
  QString shownText() const;
  bool isCopied() const { return m_value && m_copied.isCopied(*m_value); }
  CopyButton* copyButton() const { return m_button; }
  TextLabel* textLabel() const { return m_text; }
  void setAccessibleLabel(const QString& label) override;
  int firstBaseline() const override;

 private:
  void copy();
  void refresh();

  Pasteboard& m_pasteboard;
  QString m_placeholder;
  std::optional<QString> m_value;
  CopiedMoment m_copied;
  TextLabel* m_text;
  CopyButton* m_button;
};

}  // namespace vk

#endif  // DESKTOP_VIEWS_COMPONENTS_COPYABLE_ID_H_
