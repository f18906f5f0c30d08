// The top row of a contribution card: the role's name in the title-3 monospaced semibold
// style at the left and the pill with its state at the right. The pill names its card for
// assistive technology ("Contribution: Active"). GUI thread only.
#ifndef DESKTOP_VIEWS_COMPONENTS_ROLE_ROW_H_
#define DESKTOP_VIEWS_COMPONENTS_ROLE_ROW_H_

#include <QString>
#include <QWidget>

#include "desktop/core/tone.h"

namespace vk {

class Pill;
class TextLabel;

class RoleRow : public QWidget {
  Q_OBJECT

 public:
  explicit RoleRow(QWidget* parent = nullptr);

  void setRole(const QString& role, const QString& state, Tone tone);
  TextLabel* role() const { return m_role; }
  Pill* pill() const { return m_pill; }

 private:
  TextLabel* m_role;
  Pill* m_pill;
};

}  // namespace vk

#endif  // DESKTOP_VIEWS_COMPONENTS_ROLE_ROW_H_
