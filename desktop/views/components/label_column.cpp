#include "desktop/views/components/label_column.h"

#include <QLayout>
#include <QWidget>
#include <algorithm>

namespace vk {

bool LabelColumnMember::realignColumn() {
  if (!m_column) return false;
  m_column->realign();
  return true;
}

LabelColumn::LabelColumn(QObject* parent) : QObject(parent) {}

void LabelColumn::gather(QWidget* root) {
  m_root = root;
  for (QWidget* widget : root->findChildren<QWidget*>()) {
    if (dynamic_cast<LabelColumnMember*>(widget->parentWidget()) != nullptr) continue;
    add(widget);
  }
}

void LabelColumn::add(QWidget* member) {
  auto* joining = dynamic_cast<LabelColumnMember*>(member);
  if (joining == nullptr) return;
  if (std::find(m_members.begin(), m_members.end(), member) != m_members.end()) return;
  m_members.emplace_back(member);
  joining->joinColumn(this);
  realign();
}

int LabelColumn::insetOf(const QWidget* member) const {
  // The rows stand one under the other, so the margins of the widgets around them are all
  // that sets them in; they are known before any layout has run.
  int inset = 0;
  for (const QWidget* widget = member; widget && widget != m_root;
       widget = widget->parentWidget()) {
    const QWidget* parent = widget->parentWidget();
    if (parent == nullptr) break;
    inset += parent->contentsMargins().left();
    if (parent->layout()) inset += parent->layout()->contentsMargins().left();
  }
  return inset;
}

void LabelColumn::realign() {
  // Each member tells the column of its change, also while the column sets it.
  if (m_aligning) return;
  m_aligning = true;
  std::erase_if(m_members, [](const QPointer<QWidget>& member) { return member.isNull(); });
  // Where the values start, from the root's left edge: the furthest any member needs.
  int valuesAt = 0, width = 0;
  for (const QPointer<QWidget>& member : m_members) {
    const int own = dynamic_cast<LabelColumnMember*>(member.data())->ownLabelWidth();
    valuesAt = std::max(valuesAt, insetOf(member) + own);
    width = std::max(width, own);
  }
  m_width = width;
  for (const QPointer<QWidget>& member : m_members) {
    dynamic_cast<LabelColumnMember*>(member.data())->setLabelWidthFloor(valuesAt - insetOf(member));
  }
  m_aligning = false;
}

}  // namespace vk
