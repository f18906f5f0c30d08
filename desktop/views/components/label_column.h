// One label column for the label-and-value rows of several cards: the rows of a tab take the
// widest column any of them needs (each row's own is its design width, grown with the font and
// never narrower than the longest word of its label), so every value of the tab starts at one
// x, card under card, and rows set in by a card's padding or out on the page alike. Rows and
// lists of rows join it; it keeps no widget alive. GUI thread only.
#ifndef DESKTOP_VIEWS_COMPONENTS_LABEL_COLUMN_H_
#define DESKTOP_VIEWS_COMPONENTS_LABEL_COLUMN_H_

#include <QObject>
#include <QPointer>
#include <vector>

class QWidget;

namespace vk {

class LabelColumn;

// What joins a column: a row, or a list of rows that share a column of their own.
class LabelColumnMember {
 public:
  virtual ~LabelColumnMember() = default;
  // The column as this member alone needs it.
  virtual int ownLabelWidth() const = 0;
  // A column shared with others: at least `width`.
  virtual void setLabelWidthFloor(int width) = 0;

  void joinColumn(LabelColumn* column) { m_column = column; }

 protected:
  // After the member's own width may have changed: the column works its width out again.
  // False when the member is in no column (it then lines up on its own).
  bool realignColumn();

 private:
  QPointer<LabelColumn> m_column;
};

class LabelColumn : public QObject {
  Q_OBJECT

 public:
  explicit LabelColumn(QObject* parent = nullptr);

  // Every member under `root` joins, except those inside another member (a list's rows); their
  // values line up as seen from `root`.
  void gather(QWidget* root);
  // `member` is a widget that is a LabelColumnMember; other widgets are left out.
  void add(QWidget* member);
  // Gives every member the widest column any of them needs.
  void realign();
  // The widest column any member needs, in pixels (members set in less are given more).
  int width() const { return m_width; }

 private:
  // How far the rows of `member` are set in from the root's left edge by the margins around it.
  int insetOf(const QWidget* member) const;

  QPointer<QWidget> m_root;
  std::vector<QPointer<QWidget>> m_members;
  int m_width = 0;
  bool m_aligning = false;
};

}  // namespace vk

#endif  // DESKTOP_VIEWS_COMPONENTS_LABEL_COLUMN_H_
