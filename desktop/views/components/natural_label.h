// A wrapping text for rows it shares with other items (a question beside its button, a
// receipt's verdict): it asks for its whole text on one line and wraps only when the row has
// less room than that. A plain wrapping label asks for a narrow, balanced box instead and
// breaks short texts that would fit. GUI thread only.
#ifndef DESKTOP_VIEWS_COMPONENTS_NATURAL_LABEL_H_
#define DESKTOP_VIEWS_COMPONENTS_NATURAL_LABEL_H_

#include "desktop/views/components/text_label.h"

namespace vk {

class NaturalLabel : public TextLabel {
  Q_OBJECT

 public:
  explicit NaturalLabel(const QString& text = QString(), QWidget* parent = nullptr);
  QSize sizeHint() const override;
};

}  // namespace vk

#endif  // DESKTOP_VIEWS_COMPONENTS_NATURAL_LABEL_H_
