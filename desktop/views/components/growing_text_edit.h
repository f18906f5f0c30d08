// A plain-text entry that grows with what is typed: one line when empty, as many as the text
// wraps to up to a limit, then it scrolls. Never reads what is pasted as markup. Tab moves
// on to the next control, as in a one-line field. GUI thread only.
#ifndef DESKTOP_VIEWS_COMPONENTS_GROWING_TEXT_EDIT_H_
#define DESKTOP_VIEWS_COMPONENTS_GROWING_TEXT_EDIT_H_

#include <QPlainTextEdit>
#include <QString>

namespace vk {

class GrowingTextEdit : public QPlainTextEdit {
  Q_OBJECT

 public:
  explicit GrowingTextEdit(int maxLines, QWidget* parent = nullptr);

  // The text as typed (line breaks as "\n", every other character as it is).
  QString text() const;
  // How many lines the entry is tall now.
  int shownLines() const { return m_shownLines; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  struct Extent {
    int lines = 0;
    qreal height = 0;  // of the lines shown, at most the limit
  };
  void fit();
  Extent wrapped() const;

  int m_maxLines;
  int m_shownLines = 0;
};

}  // namespace vk

#endif  // DESKTOP_VIEWS_COMPONENTS_GROWING_TEXT_EDIT_H_
