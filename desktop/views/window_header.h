// The main window's header: the product's name in the tier's form, the one-line subtitle,
// and at the right the network's badge (orange, upper case) and, outside the product tier,
// the purple "DEVELOPER PREVIEW" badge. GUI thread only.
#ifndef DESKTOP_VIEWS_WINDOW_HEADER_H_
#define DESKTOP_VIEWS_WINDOW_HEADER_H_

#include <QString>
#include <QWidget>
#include <optional>

#include "desktop/core/release_tier.h"

namespace vk {

class Badge;
class TextLabel;

class WindowHeader : public QWidget {
  Q_OBJECT

 public:
  // The tier is fixed for the process, so the title and the preview badge never change.
  explicit WindowHeader(ReleaseTier tier, QWidget* parent = nullptr);

  // The network's display name; shown upper-cased. The same name again changes nothing.
  void setEnvironmentName(const QString& name);

  TextLabel* title() const { return m_title; }
  TextLabel* subtitle() const { return m_subtitle; }
  Badge* environmentBadge() const { return m_environment; }
  // Null in the product tier.
  Badge* previewBadge() const { return m_preview; }

 private:
  TextLabel* m_title;
  TextLabel* m_subtitle;
  Badge* m_environment;
  Badge* m_preview = nullptr;
  std::optional<QString> m_environmentName;
};

}  // namespace vk

#endif  // DESKTOP_VIEWS_WINDOW_HEADER_H_
