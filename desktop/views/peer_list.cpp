#include "desktop/views/peer_list.h"

#include <QIdentityProxyModel>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPersistentModelIndex>
#include <QStyleOptionToolButton>
#include <QVBoxLayout>
#include <functional>
#include <utility>

#include "desktop/platform/display_text.h"
#include "desktop/platform/pasteboard.h"
#include "desktop/views/components/capsule.h"
#include "desktop/views/components/colors.h"
#include "desktop/views/components/copy_button.h"
#include "desktop/views/components/row_list.h"
#include "desktop/views/components/typography.h"

namespace vk {
namespace {

constexpr int kDot = 8;
// Between the row's parts, and between the id and its button.
constexpr int kSpacing = 10;
constexpr int kButtonSpacing = 8;
// Between two rows.
constexpr int kGap = 10;
// A pill's padding around its text.
constexpr QMargins kPillPadding(8, 3, 8, 3);

}  // namespace

// The app model's rows with whether each row's node id was copied a moment ago.
class PeerList::Copied : public QIdentityProxyModel {
 public:
  Copied(PeerRows& rows, const CopiedMoment& moment, QObject* parent)
      : QIdentityProxyModel(parent), m_moment(moment) {
    setSourceModel(&rows);
  }

  QVariant data(const QModelIndex& index, int role) const override {
    if (role != copiedRole) return QIdentityProxyModel::data(index, role);
    return m_moment.isCopied(QIdentityProxyModel::data(index, PeerRows::nodeIdRole).toString());
  }

  // The moment of `nodeId` began or ended: its rows read so.
  void changed(const QString& nodeId) {
    for (int row = 0; row < rowCount(); ++row) {
      const QModelIndex at = index(row, 0);
      if (at.data(PeerRows::nodeIdRole).toString() == nodeId) {
        Q_EMIT dataChanged(at, at, {copiedRole});
      }
    }
  }

 private:
  const CopiedMoment& m_moment;
};

// Draws a member's row as the widgets of a card row would stand: the dot, the id, its Copy
// button (in the likeness of the real one), the kind of relay and, at the right, the pill.
// Its editor is the one real Copy button, which stands in the list's holder beside the list
// (assistive technology finds an item view's children among its rows only).
class PeerList::Delegate : public RowDelegate {
 public:
  // `copy` copies a row's id.
  Delegate(RowList& list, QWidget& holder, std::function<void(int)> copy)
      : RowDelegate(list),
        m_idFont(monoFont(TextStyle::body)),
        m_kindFont(textFont(TextStyle::body)),
        m_pillFont(textFont(TextStyle::caption, QFont::DemiBold)),
        m_button(new CopyButton(&holder)),
        m_copyRow(std::move(copy)) {
    m_copiedLook.setCopied(true);
    const QFontMetrics id(m_idFont), kind(m_kindFont), pill(m_pillFont);
    m_contentHeight = std::max({id.height(), kind.height(), m_copyLook.sizeHint().height(),
                                m_copiedLook.sizeHint().height(),
                                pill.height() + kPillPadding.top() + kPillPadding.bottom()});
    m_button->setSubject(QStringLiteral("Node ID"));
    m_button->hide();
    QObject::connect(m_button, &QToolButton::clicked, this, [this] {
      if (m_editing.isValid()) m_copyRow(m_editing.row());
    });
  }

  CopyButton* button() const { return m_button; }
  // The row whose painted button the mouse is over, or -1.
  void setHovered(int row) { m_hovered = row; }

  struct Parts {
    QRect dot, id, button, kind, pill;
    QString shownId, kindText, pillText;
    bool verified = false, copied = false;
  };

  Parts parts(const QRect& rowRect, const QModelIndex& index) const {
    Parts p;
    const PeerRow row = index.data(PeerRows::rowRole).value<PeerRow>();
    p.verified = row.verified;
    p.pillText = qs(row.verifiedText);
    p.copied = index.data(copiedRole).toBool();
    const QRect content(rowRect.left(), rowRect.top(), rowRect.width(), m_contentHeight);
    auto centred = [&content](int x, QSize size) {
      return QRect(QPoint(x, content.top() + (content.height() - size.height()) / 2), size);
    };
    // The dot grows with the text beside it.
    const int dot = designPixels(kDot, m_kindFont);
    p.dot = centred(content.left(), {dot, dot});

    const QFontMetrics pillMetrics(m_pillFont);
    const QSize pillSize(
        pillMetrics.horizontalAdvance(p.pillText) + kPillPadding.left() + kPillPadding.right() + 1,
        pillMetrics.height() + kPillPadding.top() + kPillPadding.bottom());
    p.pill = centred(content.right() + 1 - pillSize.width(), pillSize);

    const QSize button = (p.copied ? m_copiedLook : m_copyLook).sizeHint();
    const int idLeft = p.dot.right() + 1 + kSpacing;
    // A row narrower than its parts shortens the id and the kind, never the button or pill.
    const int idRoom =
        p.pill.left() - kSpacing - kSpacing - button.width() - kButtonSpacing - idLeft;
    const QFontMetrics idMetrics(m_idFont);
    p.shownId = index.data(Qt::DisplayRole).toString();
    if (idMetrics.horizontalAdvance(p.shownId) > idRoom) {
      p.shownId = idMetrics.elidedText(p.shownId, Qt::ElideMiddle, std::max(0, idRoom));
    }
    p.id = centred(idLeft, {idMetrics.horizontalAdvance(p.shownId), idMetrics.height()});
    p.button = centred(p.id.right() + 1 + kButtonSpacing, button);

    const QFontMetrics kindMetrics(m_kindFont);
    const int kindLeft = p.button.right() + 1 + kSpacing;
    const int kindRoom = std::max(0, p.pill.left() - kSpacing - kindLeft);
    p.kindText = kindMetrics.elidedText(qs(row.kind), Qt::ElideRight, kindRoom);
    p.kind = centred(kindLeft, {kindMetrics.horizontalAdvance(p.kindText), kindMetrics.height()});
    return p;
  }

  int rowHeight(const QModelIndex&, int) const override { return m_contentHeight + kGap; }

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    const Parts p = parts(option.rect, index);
    const QPalette& palette = option.palette;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(toneDotColor(p.verified ? Tone::good : Tone::warning, palette));
    painter->drawEllipse(QRectF(p.dot));

    painter->setFont(m_idFont);
    painter->setPen(palette.color(QPalette::WindowText));
    painter->drawText(p.id, Qt::AlignLeft | Qt::AlignVCenter, p.shownId);

    // The row with the editor has the real button over it.
    const bool real = m_button->isVisible() && m_editing == index;
    if (!real) {
      const CopyButton& look = p.copied ? m_copiedLook : m_copyLook;
      QStyleOptionToolButton button;
      look.styleOption(&button);
      button.rect = p.button;
      if (m_hovered == index.row()) {
        button.state |= QStyle::State_MouseOver;
        button.activeSubControls = QStyle::SC_ToolButton;
      }
      look.style()->drawComplexControl(QStyle::CC_ToolButton, &button, painter, &look);
    }

    painter->setFont(m_kindFont);
    painter->setPen(secondaryLabelColor(palette));
    painter->drawText(p.kind, Qt::AlignLeft | Qt::AlignVCenter, p.kindText);

    const Tone tone = p.verified ? Tone::good : Tone::warning;
    paintCapsule(*painter, QRectF(p.pill), toneFill(tone, palette));
    painter->setFont(m_pillFont);
    painter->setPen(toneColor(tone, palette));
    painter->drawText(p.pill.marginsRemoved(kPillPadding), Qt::AlignCenter, p.pillText);

    if ((option.state & QStyle::State_HasFocus) && list().hasFocus()) {
      QStyleOptionFocusRect focus;
      focus.QStyleOption::operator=(option);
      focus.rect =
          QRect(option.rect.left(), option.rect.top(), option.rect.width(), m_contentHeight);
      list().style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, painter, &list());
    }
    painter->restore();
  }

  // The keyboard's row is edited by its Copy button: always the same one.
  QWidget* createEditor(QWidget*, const QStyleOptionViewItem&,
                        const QModelIndex& index) const override {
    m_editing = index;
    return m_button;
  }
  // The button waits, hidden, for the next row.
  void destroyEditor(QWidget* editor, const QModelIndex&) const override {
    editor->hide();
    m_editing = QPersistentModelIndex();
  }
  void setEditorData(QWidget*, const QModelIndex& index) const override {
    m_button->setCopied(index.data(copiedRole).toBool());
    // Every row's button reads "Copy"; the description says whose id it copies.
    const QString copies =
        QStringLiteral("Copies the node ID ") + index.data(Qt::DisplayRole).toString();
    if (m_button->accessibleDescription() != copies) m_button->setAccessibleDescription(copies);
  }
  void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                            const QModelIndex& index) const override {
    const QRect button = parts(option.rect, index).button;
    editor->setGeometry(
        QRect(list().viewport()->mapTo(editor->parentWidget(), button.topLeft()), button.size()));
  }

  // The row the button edits now, if any.
  QModelIndex editing() const { return m_editing; }

 private:
  QFont m_idFont, m_kindFont, m_pillFont;
  // The looks of a row's button, never shown themselves.
  CopyButton m_copyLook, m_copiedLook;
  CopyButton* m_button;
  std::function<void(int)> m_copyRow;
  mutable QPersistentModelIndex m_editing;
  int m_hovered = -1;
  int m_contentHeight = 0;
};

// The list itself: the keyboard's and the mouse's way to a row's Copy, and the keyboard's row
// edited by the real button.
class PeerList::View : public RowList {
 public:
  explicit View(PeerList& owner) : RowList(kGap, /*uniform=*/true, &owner), m_owner(owner) {
    viewport()->setMouseTracking(true);
  }

  void setDelegate(Delegate* delegate) {
    m_delegate = delegate;
    setRowDelegate(delegate);
  }

 protected:
  // Nothing in a row is edited: the button stands on the keyboard's row, and a click or a
  // move of the mouse leaves the focus where it is.
  bool edit(const QModelIndex&, EditTrigger, QEvent*) override { return false; }

  void keyPressEvent(QKeyEvent* event) override {
    if (event->matches(QKeySequence::Copy) && currentIndex().isValid()) {
      m_owner.copy(currentIndex().row());
      event->accept();
      return;
    }
    RowList::keyPressEvent(event);
  }
  void mousePressEvent(QMouseEvent* event) override {
    m_pressed = buttonAt(event->position().toPoint());
    RowList::mousePressEvent(event);
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    const int row = buttonAt(event->position().toPoint());
    const bool clicked = row >= 0 && row == m_pressed && event->button() == Qt::LeftButton;
    m_pressed = -1;
    RowList::mouseReleaseEvent(event);
    if (clicked) m_owner.copy(row);
  }
  void mouseMoveEvent(QMouseEvent* event) override {
    hover(buttonAt(event->position().toPoint()));
    RowList::mouseMoveEvent(event);
  }
  void leaveEvent(QEvent* event) override {
    hover(-1);
    RowList::leaveEvent(event);
  }
  void currentChanged(const QModelIndex& current, const QModelIndex& previous) override {
    RowList::currentChanged(current, previous);
    const QModelIndex editing = m_delegate->editing();
    if (editing.isValid() && editing != current) closePersistentEditor(editing);
    if (current.isValid() && !isPersistentEditorOpen(current)) openPersistentEditor(current);
  }
  void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                   const QList<int>& roles) override {
    RowList::dataChanged(topLeft, bottomRight, roles);
    // "Copied" is wider than "Copy": the button of a changed row may stand elsewhere.
    const int editing = m_delegate->editing().row();
    if (editing >= topLeft.row() && editing <= bottomRight.row()) updateEditorGeometries();
  }

 private:
  int buttonAt(const QPoint& pos) const {
    const QModelIndex index = indexAt(pos);
    if (!index.isValid() || !m_owner.copyButtonRect(index.row()).contains(pos)) return -1;
    return index.row();
  }
  void hover(int row) {
    if (row == m_hovered) return;
    m_delegate->setHovered(row);
    for (int was : {m_hovered, row}) {
      if (was >= 0) viewport()->update(visualRect(model()->index(was, modelColumn())));
    }
    m_hovered = row;
    if (row >= 0) {
      viewport()->setCursor(Qt::PointingHandCursor);
    } else {
      viewport()->unsetCursor();
    }
  }

  PeerList& m_owner;
  Delegate* m_delegate = nullptr;
  int m_pressed = -1;
  int m_hovered = -1;
};

PeerList::PeerList(PeerRows& rows, Pasteboard& pasteboard, std::chrono::milliseconds copiedFor,
                   QWidget* parent)
    : QWidget(parent),
      m_pasteboard(pasteboard),
      m_moment(copiedFor),
      m_rows(new Copied(rows, m_moment, this)),
      m_list(new View(*this)) {
  m_delegate = new Delegate(*m_list, *this, [this](int row) { copy(row); });
  m_list->setDelegate(m_delegate);
  m_list->setModel(m_rows);
  m_list->setAccessibleName(QStringLiteral("Network members"));
  // As tall as the list, whose height follows its rows; the button lies over it.
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(m_list);
  setFocusProxy(m_list);
  setTabOrder(m_list, m_delegate->button());
  connect(&m_moment, &CopiedMoment::ended, this,
          [this](const QString& id) { m_rows->changed(id); });
  // The keyboard's row is the first until the person moves to another.
  connect(m_rows, &QAbstractItemModel::rowsInserted, this, [this] {
    if (!m_list->currentIndex().isValid()) {
      m_list->selectionModel()->setCurrentIndex(m_rows->index(0, 0), QItemSelectionModel::NoUpdate);
    }
  });
}

PeerList::~PeerList() {
  // The list and its delegate go before the moment and the rows they read.
  delete m_list;
}

RowList* PeerList::list() const { return m_list; }

CopyButton* PeerList::copyButton() const { return m_delegate->button(); }

void PeerList::copy(int row) {
  if (row < 0 || row >= m_rows->rowCount()) return;
  const QString id = m_rows->index(row, 0).data(PeerRows::nodeIdRole).toString();
  m_pasteboard.setText(id.toStdString());
  // The first press's time ends "Copied"; later presses copy again but restart nothing.
  if (m_moment.start(id)) m_rows->changed(id);
}

bool PeerList::isCopied(int row) const { return m_rows->index(row, 0).data(copiedRole).toBool(); }

QRect PeerList::copyButtonRect(int row) const {
  const QModelIndex index = m_rows->index(row, 0);
  return m_delegate->parts(m_list->visualRect(index), index).button;
}

QRect PeerList::dotRect(int row) const {
  const QModelIndex index = m_rows->index(row, 0);
  return m_delegate->parts(m_list->visualRect(index), index).dot;
}

}  // namespace vk
