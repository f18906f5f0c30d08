// The label behind every text the views show: always plain text (the daemon's words are
// never read as markup), with an accessible name that carries the value a person reads, and
// one of three layouts: wrapping, wrapping and selectable, or one line shortened in the
// middle. Its lines run in the layout's direction whatever script the value is in. A value from
// outside may be megabytes long: the label keeps it whole (for a copy) but shows, lays out and
// names only its first few KiB, the rest in its tool tip up to a larger bound. GUI thread only.
#ifndef DESKTOP_VIEWS_COMPONENTS_TEXT_LABEL_H_
#define DESKTOP_VIEWS_COMPONENTS_TEXT_LABEL_H_

#include <QLabel>
#include <QString>

#include "desktop/platform/display_text.h"
#include "desktop/views/components/labelled_value.h"

namespace vk {

class Pasteboard;

class TextLabel : public QLabel, public LabelledValue {
  Q_OBJECT

 public:
  enum class Layout {
    // Wraps at word boundaries and, in runs too long for a line (a 66-character id inside
    // an error), anywhere.
    wrap,
    // Wraps as `wrap` does; the text can be selected, and a copy (Ctrl+C, the context menu)
    // gives the words as written: without the break marks, and to the end of a value cut at
    // the display bound when the selection takes in its "…".
    selectable,
    // One line, shortened in the middle with "…" when it does not fit; selectable; the whole
    // value in its tool tip when shortened. A copy gives the value as written: a selection
    // that takes in the "…" takes all it stands for.
    elidedLine,
  };

  explicit TextLabel(Layout layout, QWidget* parent = nullptr);
  TextLabel(const QString& text, Layout layout, QWidget* parent = nullptr);
  // A selectable label whose copies go to `pasteboard` (which outlives it); without one they
  // go to the desktop's clipboard.
  TextLabel(const QString& text, Layout layout, Pasteboard& pasteboard, QWidget* parent = nullptr);

  // The text as given; what is drawn may add break opportunities or shorten it. An equal
  // value changes nothing, so a refresh that brings the same words costs no layout.
  void setValue(const QString& value);
  QString value() const { return m_value; }
  // The value is a short form of `whole` (its head, "…" and its tail): a copy that takes in
  // the "…" takes all it stands for. "" when the value stands for itself.
  void setShortFormOf(const QString& whole) { m_shortFormOf = whole; }
  // The accessible name becomes "<label>: <value>" (just the value while the label is
  // empty), so a screen reader hears what the row is and what it says.
  void setAccessibleLabel(const QString& label) override;
  int firstBaseline() const override;
  // Whether the value is shown shortened: cut at the display bound, or (elidedLine) in the
  // middle to fit its width.
  bool isShortened() const { return m_shortened; }
  // The selected part of the value as written (with all that a "…" it takes in stands for:
  // the middle of a shortened line or of the whole a short form stands for, the end of a
  // value cut at the display bound); "" without a selection.
  QString selectedValue() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  void refresh();
  // `text` to be shown, led by a mark of the layout's direction when it holds right-to-left
  // script.
  QString directed(const QString& text);
  // Whether copies are the label's own (a selectable text).
  bool copiesAsWritten() const;
  // The part of the value that `shown[start, end)` shows, `shown` being what the value's
  // layout draws before any shortening in the middle.
  QString valueIn(const QString& shown, qsizetype start, qsizetype end) const;
  void copySelection();
  // What the accessible name and the tool tip say, set only when they change (each setting
  // is announced to assistive technology).
  void name(const QString& shown);

  Layout m_layout;
  Pasteboard* m_pasteboard = nullptr;
  QString m_value;
  QString m_shortFormOf;
  QString m_accessibleLabel;
  bool m_shortened = false;
  // Whether the value is cut at the display bound (what is shown ends in a "…" for its rest).
  bool m_cut = false;
  // Where a line shortened in the middle has its "…", and how many of the shown characters
  // follow it; -1 when the line is not shortened so.
  qsizetype m_elidedAt = -1;
  qsizetype m_elidedTail = 0;
  bool m_laidOut = false;
  // The characters of direction mark before what is shown (0 or 1).
  qsizetype m_marked = 0;
};

// `text` with a zero-width break opportunity between the characters of every run of
// non-blank characters too long to sit on one line, so word wrapping never has to overflow.
// Costs the text's length: callers pass what is shown (`boundedText`), not a whole value.
QString withBreakOpportunities(const QString& text);

// The first `count` user-perceived characters of `text` (all of it when shorter).
QString leftCharacters(const QString& text, int count);

// A tool tip that shows `text` as written (tool tips otherwise guess at markup), up to the
// tool tip bound, wrapping inside long runs.
QString plainToolTip(const QString& text);

}  // namespace vk

#endif  // DESKTOP_VIEWS_COMPONENTS_TEXT_LABEL_H_
