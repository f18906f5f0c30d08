// A tab whose screen is not built yet: a page with one note saying what it will show.
// GUI thread only.
#ifndef DESKTOP_VIEWS_PLACEHOLDER_TAB_H_
#define DESKTOP_VIEWS_PLACEHOLDER_TAB_H_

#include <QString>

#include "desktop/views/page.h"

namespace vk {

class PlaceholderTab : public Page {
  Q_OBJECT

 public:
  explicit PlaceholderTab(const QString& note, QWidget* parent = nullptr);
};

}  // namespace vk

#endif  // DESKTOP_VIEWS_PLACEHOLDER_TAB_H_
