#include "desktop/views/peer_list.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionToolButton>
#include <QTimer>
#include <QVBoxLayout>

#include "desktop/model/peer_rows.h"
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

// The list itself: the keyboard's and the mouse's way to a row's Copy.
class PeerRowList : public RowList {
 public:
  explicit PeerRowList(PeerList& owner) : RowList(kGap, /*uniform=*/true, &owner), m_owner(owner) {
    viewport()->setMouseTracking(true);
  }

  // The row whose painted button the mouse is over, or -1.
  int hoveredButton() const { return m_hovered; }

 protected:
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
    m_owner.placeCopyButton();
  }
  void updateGeometries() override {
    RowList::updateGeometries();
    m_owner.placeCopyButton();
  }

 private:
  int buttonAt(const QPoint& pos) const {
    const QModelIndex index = indexAt(pos);
    if (!index.isValid() || !m_owner.copyButtonRect(index.row()).contains(pos)) return -1;
    return index.row();
  }
  void hover(int row) {
    if (row == m_hovered) return;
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
  int m_pressed = -1;
  int m_hovered = -1;
};

// Draws a member's row as the widgets of a card row would stand: the dot, the id, its Copy
// button (in the likeness of the real one), the kind of relay and, at the right, the pill.
class PeerDelegate : public RowDelegate {
 public:
  PeerDelegate(PeerRowList& list, const PeerList& owner)
      : RowDelegate(list),
        m_owner(owner),
        m_idFont(monoFont(TextStyle::body)),
        m_kindFont(textFont(TextStyle::body)),
        m_pillFont(textFont(TextStyle::caption, QFont::DemiBold)) {
    m_copied.setCopied(true);
    const QFontMetrics id(m_idFont), kind(m_kindFont), pill(m_pillFont);
    m_contentHeight = std::max({id.height(), kind.height(), m_copy.sizeHint().height(),
                                m_copied.sizeHint().height(),
                                pill.height() + kPillPadding.top() + kPillPadding.bottom()});
  }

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
    p.copied = m_owner.isCopied(index.row());
    const QRect content(rowRect.left(), rowRect.top(), rowRect.width(), m_contentHeight);
    auto centred = [&content](int x, QSize size) {
      return QRect(QPoint(x, content.top() + (content.height() - size.height()) / 2), size);
    };
    p.dot = centred(content.left(), {kDot, kDot});

    const QFontMetrics pillMetrics(m_pillFont);
    const QSize pillSize(
        pillMetrics.horizontalAdvance(p.pillText) + kPillPadding.left() + kPillPadding.right() + 1,
        pillMetrics.height() + kPillPadding.top() + kPillPadding.bottom());
    p.pill = centred(content.right() + 1 - pillSize.width(), pillSize);

    const QSize button = (p.copied ? m_copied : m_copy).sizeHint();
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
    painter->setBrush(namedColor(p.verified ? NamedColor::green : NamedColor::orange, palette));
    painter->drawEllipse(QRectF(p.dot));

    painter->setFont(m_idFont);
    painter->setPen(palette.color(QPalette::WindowText));
    painter->drawText(p.id, Qt::AlignLeft | Qt::AlignVCenter, p.shownId);

    // The keyboard's row has the real button over it.
    const bool real =
        m_owner.copyButton()->isVisible() && m_owner.list()->currentIndex().row() == index.row();
    if (!real) {
      const CopyButton& look = p.copied ? m_copied : m_copy;
      QStyleOptionToolButton button;
      look.styleOption(&button);
      button.rect = p.button;
      if (static_cast<const PeerRowList&>(list()).hoveredButton() == index.row()) {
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

 private:
  const PeerList& m_owner;
  QFont m_idFont, m_kindFont, m_pillFont;
  // The looks of a row's button, never shown themselves.
  CopyButton m_copy, m_copied;
  int m_contentHeight = 0;
};

PeerList::PeerList(PeerRows& rows, Pasteboard& pasteboard, std::chrono::milliseconds copiedFor,
                   QWidget* parent)
    : QWidget(parent),
      m_rows(rows),
      m_pasteboard(pasteboard),
      m_copiedFor(copiedFor),
      m_list(new PeerRowList(*this)),
      m_copy(new CopyButton(this)) {
  m_list->setRowDelegate(new PeerDelegate(*m_list, *this));
  m_list->setModel(&m_rows);
  m_list->setAccessibleName(QStringLiteral("Network members"));
  // As tall as the list, whose height follows its rows; the button lies over it.
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(m_list);
  setFocusProxy(m_list);
  setTabOrder(m_list, m_copy);
  m_copy->setSubject(QStringLiteral("Node ID"));
  m_copy->hide();
  connect(m_copy, &QToolButton::clicked, this, [this] {
    if (m_list->currentIndex().isValid()) copy(m_list->currentIndex().row());
  });
  // The keyboard's row is the first until the person moves to another.
  connect(&m_rows, &QAbstractItemModel::rowsInserted, this, [this] {
    if (!m_list->currentIndex().isValid()) {
      m_list->selectionModel()->setCurrentIndex(m_rows.index(0), QItemSelectionModel::NoUpdate);
    }
    placeCopyButton();
  });
  connect(&m_rows, &QAbstractItemModel::rowsRemoved, this, &PeerList::placeCopyButton);
  connect(&m_rows, &QAbstractItemModel::modelReset, this, &PeerList::placeCopyButton);
  connect(&m_rows, &QAbstractItemModel::dataChanged, this, &PeerList::placeCopyButton);
}

PeerList::~PeerList() = default;

RowList* PeerList::list() const { return m_list; }

QString PeerList::nodeIdOf(int row) const {
  return m_rows.index(row).data(PeerRows::nodeIdRole).toString();
}

void PeerList::copy(int row) {
  if (row < 0 || row >= m_rows.rowCount()) return;
  const QString id = nodeIdOf(row);
  m_pasteboard.setText(id.toStdString());
  // The first press's time ends "Copied"; later presses copy again but restart nothing.
  if (m_copied.count(id) == 0) {
    auto timer = std::make_unique<QTimer>();
    timer->setSingleShot(true);
    timer->setInterval(m_copiedFor);
    connect(timer.get(), &QTimer::timeout, this, [this, id] {
      m_copied.erase(id);
      placeCopyButton();
      m_list->viewport()->update();
    });
    timer->start();
    m_copied.emplace(id, std::move(timer));
  }
  placeCopyButton();
  m_list->viewport()->update();
}

bool PeerList::isCopied(int row) const {
  return !m_copied.empty() && m_copied.count(nodeIdOf(row)) > 0;
}

QRect PeerList::copyButtonRect(int row) const {
  const QModelIndex index = m_rows.index(row);
  auto* delegate = static_cast<PeerDelegate*>(m_list->itemDelegate());
  return delegate->parts(m_list->visualRect(index), index).button;
}

QRect PeerList::dotRect(int row) const {
  const QModelIndex index = m_rows.index(row);
  auto* delegate = static_cast<PeerDelegate*>(m_list->itemDelegate());
  return delegate->parts(m_list->visualRect(index), index).dot;
}

void PeerList::placeCopyButton() {
  const QModelIndex current = m_list->currentIndex();
  if (!current.isValid() || m_rows.rowCount() == 0) {
    m_copy->hide();
    return;
  }
  m_copy->setCopied(isCopied(current.row()));
  // Every row's button reads "Copy"; the description says whose id it copies.
  const QString copies =
      QStringLiteral("Copies the node ID ") + current.data(Qt::DisplayRole).toString();
  if (m_copy->accessibleDescription() != copies) m_copy->setAccessibleDescription(copies);
  const QRect button = copyButtonRect(current.row());
  m_copy->setGeometry(QRect(m_list->viewport()->mapTo(this, button.topLeft()), button.size()));
  m_copy->raise();
  m_copy->show();
}

}  // namespace vk
