#include "desktop/views/binding_confirmation_sheet.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QVBoxLayout>
#include <QWindow>
#include <initializer_list>

#include "desktop/core/cards.h"
#include "desktop/core/platform_words.h"
#include "desktop/model/app_model.h"
#include "desktop/platform/clock.h"
#include "desktop/views/components/card.h"
#include "desktop/views/components/colors.h"
#include "desktop/views/components/copyable_id.h"
#include "desktop/views/components/field.h"
#include "desktop/views/components/notes.h"
#include "desktop/views/components/prominent_button.h"
#include "desktop/views/components/symbols.h"
#include "desktop/views/components/text_label.h"
#include "desktop/views/components/typography.h"
#include "desktop/views/components/view_text.h"

namespace vk {
namespace {

constexpr int kLabelWidth = 140;
constexpr int kMargin = 24;
constexpr int kSpacing = 16;

QLabel* symbolLabel(Symbol symbol, const QColor& color, int size, QWidget* parent) {
  auto* icon = new QLabel(parent);
  icon->setTextFormat(Qt::PlainText);
  icon->setPixmap(symbolPixmap(symbol, color, size, parent->devicePixelRatioF()));
  icon->setFixedSize(size, size);
  return icon;
}

// A callout line with its symbol before it.
QWidget* labelledLine(Symbol symbol, const QString& text, QWidget* parent) {
  auto* line = new QWidget(parent);
  auto* row = new QHBoxLayout(line);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(6);
  auto* label = new TextLabel(text, TextLabel::Layout::wrap, line);
  label->setFont(textFont(TextStyle::callout));
  const int size = label->fontMetrics().height();
  auto* icon = symbolLabel(symbol, line->palette().color(QPalette::WindowText), size, line);
  icon->setAccessibleName(QString());
  row->addWidget(icon, 0, Qt::AlignTop);
  row->addWidget(label, 1);
  return line;
}

// The desktop's room between two push buttons side by side, as in its own dialogs.
int buttonSpacing(const QWidget* widget) {
  const QStyle* style = widget->style();
  const int spacing = style->pixelMetric(QStyle::PM_LayoutHorizontalSpacing, nullptr, widget);
  if (spacing >= 0) return spacing;
  return style->layoutSpacing(QSizePolicy::PushButton, QSizePolicy::PushButton, Qt::Horizontal,
                              nullptr, widget);
}

QString joinedRoles(const std::vector<std::string>& roles) {
  if (roles.empty()) return QStringLiteral("—");
  QStringList list;
  for (const auto& role : roles) list << qs(role);
  return list.join(QStringLiteral(", "));
}

}  // namespace

BindingConfirmationSheet::BindingConfirmationSheet(AppModel& model, Pasteboard& pasteboard,
                                                   QWidget* window)
    : QDialog(window),
      m_model(model),
      m_velmoID(new CopyableID(pasteboard, QStringLiteral("Generating…"))),
      m_nodeID(new CopyableID(pasteboard, QStringLiteral("Generating…"))),
      m_platform(new FieldText(QString(), false)),
      m_bindingID(new FieldText(QString(), true)),
      m_expires(new FieldText(QString(), false)),
      m_roles(new FieldText(QString(), true)),
      m_network(new FieldText(QString(), false)),
      m_scroll(new QScrollArea(this)),
      m_code(new QLabel(this)),
      m_codeNote(
          new Note(QStringLiteral("Your binding page shows the same Velmo ID and owner check code. "
                                  "Confirm only if both match."))),
      m_expiredWarning(new Attention(
          QStringLiteral(
              "This request expired. Nothing was signed. Request a new one on your binding page."),
          this)),
      m_scrollHint(new Note(QStringLiteral("Scroll to the owner check code to confirm."), this)),
      m_cancel(new QPushButton(QStringLiteral("Cancel"), this)),
      m_confirm(new ProminentButton(QStringLiteral("Confirm binding"),
                                    ProminentButton::Size::regular, this)) {
  setWindowTitle(QStringLiteral("Confirm binding"));
  setAccessibleName(QStringLiteral("Confirm binding"));
  setWindowModality(Qt::WindowModal);
  followFont();

  // Everything above the buttons scrolls, so Cancel and Confirm binding stay on a screen
  // too short for the whole request.
  auto* content = new QWidget;
  auto* stack = new QVBoxLayout(content);
  stack->setContentsMargins(kMargin, kMargin, kMargin, 0);
  stack->setSpacing(kSpacing);

  auto* header = new QHBoxLayout;
  header->setSpacing(12);
  header->addWidget(symbolLabel(Symbol::checkmarkShield, palette().color(QPalette::Highlight),
                                designPixels(28, textFont(TextStyle::body)), this),
                    0, Qt::AlignVCenter);
  auto* titles = new QVBoxLayout;
  titles->setSpacing(2);
  auto* title = new TextLabel(QStringLiteral("Confirm binding"), TextLabel::Layout::wrap, this);
  title->setFont(scaledFont(17, QFont::DemiBold));
  auto* subtitle = new TextLabel(words("Check this request before {this Mac} signs it."),
                                 TextLabel::Layout::wrap, this);
  subtitle->setFont(textFont(TextStyle::body));
  followForeground(subtitle, secondaryLabelColor);
  titles->addWidget(title);
  titles->addWidget(subtitle);
  header->addLayout(titles, 1);
  stack->addLayout(header);

  auto* owner = new Card(QStringLiteral("Owner"), Symbol::personBadgeCheckmark, this);
  owner->addWidget(new Field(QStringLiteral("Velmo ID"), kLabelWidth, m_velmoID));
  owner->addWidget(new Note(
      QStringLiteral("Binding makes this Velmo ID the owner of this node. It does not create the "
                     "node's key or change its Node ID.")));
  stack->addWidget(owner);

  auto* node = new Card(QStringLiteral("This node"), Symbol::desktopComputer, this);
  node->addWidget(new Field(QStringLiteral("Node ID"), kLabelWidth, m_nodeID));
  node->addWidget(new Field(QStringLiteral("Platform"), kLabelWidth, m_platform));
  stack->addWidget(node);

  auto* binding = new Card(QStringLiteral("Binding request"), Symbol::link, this);
  binding->addWidget(new Field(QStringLiteral("Binding ID"), kLabelWidth, m_bindingID));
  binding->addWidget(new Field(QStringLiteral("Expires"), kLabelWidth, m_expires));
  binding->addWidget(new Field(QStringLiteral("Requested role"), kLabelWidth, m_roles));
  binding->addWidget(new Field(QStringLiteral("Network"), kLabelWidth, m_network));
  stack->addWidget(binding);

  auto* verification =
      new Card(QStringLiteral("Owner verification"), Symbol::personBadgeShieldCheckmark, this);
  m_code->setTextFormat(Qt::PlainText);
  m_code->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  // The value the person compares: Tab reaches it (a selectable label takes clicks only) and
  // a screen reader reads it from the label's name.
  m_code->setFocusPolicy(Qt::StrongFocus);
  QFont codeFont = monoFont(TextStyle::body);
  if (codeFont.pointSizeF() > 0) {
    codeFont.setPointSizeF(codeFont.pointSizeF() * 30.0 / 13.0);
  } else {
    codeFont.setPixelSize(codeFont.pixelSize() * 30 / 13);
  }
  codeFont.setWeight(QFont::DemiBold);
  m_code->setFont(codeFont);
  verification->addWidget(m_code);
  verification->addWidget(m_codeNote);
  stack->addWidget(verification);
  m_verification = verification;

  auto* lines = new QWidget(this);
  auto* linesLayout = new QVBoxLayout(lines);
  linesLayout->setContentsMargins(0, 0, 0, 0);
  linesLayout->setSpacing(6);
  linesLayout->addWidget(labelledLine(
      Symbol::globe, QStringLiteral("Your wallet authenticates your Velmo ID in the browser only."),
      lines));
  linesLayout->addWidget(
      labelledLine(Symbol::lock, words("Your node private key remains on {this Mac}."), lines));
  linesLayout->addWidget(labelledLine(
      Symbol::handRaised,
      QStringLiteral("Only approve a binding request that you created from your own Velmo Korvex "
                     "binding page."),
      lines));
  stack->addWidget(lines);

  stack->addWidget(m_expiredWarning);

  m_scroll->setWidget(content);
  m_scroll->setWidgetResizable(true);
  m_scroll->setFrameShape(QFrame::NoFrame);
  m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Tab stops at what the person acts on or compares; Page Up and Page Down scroll from
  // anywhere (keyPressEvent).
  m_scroll->setFocusPolicy(Qt::NoFocus);
  m_scroll->viewport()->setAutoFillBackground(false);
  content->setAutoFillBackground(false);

  auto* sheet = new QVBoxLayout(this);
  sheet->setContentsMargins(0, 0, 0, 0);
  sheet->setSpacing(0);
  sheet->addWidget(m_scroll, 1);
  auto* buttons = new QHBoxLayout;
  buttons->setContentsMargins(kMargin, kSpacing, kMargin, kMargin);
  // A nested row would take the sheet's own spacing, which is none.
  buttons->setSpacing(buttonSpacing(this));
  // In the room before the buttons, which it keeps when hidden: the row keeps its height,
  // so the part of the request shown does not move as the hint comes and goes.
  QSizePolicy hintPolicy = m_scrollHint->sizePolicy();
  hintPolicy.setRetainSizeWhenHidden(true);
  m_scrollHint->setSizePolicy(hintPolicy);
  m_scrollHint->hide();
  buttons->addWidget(m_scrollHint, 1);
  m_cancel->setAccessibleName(QStringLiteral("Cancel"));
  // Return lands on Cancel wherever the focus is: Confirm is never the default.
  m_cancel->setAutoDefault(true);
  m_cancel->setDefault(true);
  buttons->addWidget(m_cancel);
  buttons->addWidget(m_confirm);
  sheet->addLayout(buttons);

  // Tab goes down the sheet as it reads, from the ids to the code and on to the buttons.
  setTabOrder(m_velmoID->copyButton(), m_nodeID->copyButton());
  setTabOrder(m_nodeID->copyButton(), m_code);
  setTabOrder(m_code, m_cancel);
  setTabOrder(m_cancel, m_confirm);

  connect(m_cancel, &QPushButton::clicked, this, &BindingConfirmationSheet::reject);
  connect(m_confirm, &QPushButton::clicked, this,
          [this] { m_model.confirmBinding(m_model.clock().now()); });
  // Whatever moves the code or the note in or out of view: scrolling, a new height of the
  // sheet, the cards above growing or shrinking.
  for (QObject* watched : std::initializer_list<QObject*>{m_scroll->viewport(), content,
                                                          verification, m_code, m_codeNote}) {
    watched->installEventFilter(this);
  }
  connect(&m_model, &AppModel::changed, this, &BindingConfirmationSheet::sync);
  sync();
}

int BindingConfirmationSheet::sheetWidth() const {
  return designPixels(kWidth, textFont(TextStyle::body));
}

void BindingConfirmationSheet::followFont() {
  if (minimumWidth() == sheetWidth() && maximumWidth() == sheetWidth()) return;
  setFixedWidth(sheetWidth());
  if (m_request) fitHeight();
}

bool BindingConfirmationSheet::event(QEvent* event) {
  if (event->type() == QEvent::ApplicationFontChange) followFont();
  const bool handled = QDialog::event(event);
  if (event->type() == QEvent::Show || event->type() == QEvent::Hide) followView();
  return handled;
}

bool BindingConfirmationSheet::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
      followView();
      break;
    case QEvent::FocusIn:
      // The keyboard's way to the code shows the whole card, the note with it, so the
      // person can compare it and then go on to Confirm binding.
      if (watched == m_code) m_scroll->ensureWidgetVisible(m_verification, 0, 0);
      break;
    default:
      break;
  }
  return QDialog::eventFilter(watched, event);
}

bool BindingConfirmationSheet::codeInView() const {
  if (!isVisible()) return false;
  const QWidget* viewport = m_scroll->viewport();
  for (const QWidget* part : std::initializer_list<const QWidget*>{m_code, m_codeNote}) {
    if (!viewport->rect().contains(QRect(part->mapTo(viewport, QPoint()), part->size()))) {
      return false;
    }
  }
  return true;
}

void BindingConfirmationSheet::followView() {
  const bool current = m_request.has_value() && !m_expired;
  const bool inView = codeInView();
  const bool ready = current && inView;
  if (m_confirm->isEnabled() == ready && m_scrollHint->isHidden() == (ready || !current)) return;
  // A disabled button hands the focus on down the chain, to whatever comes next; Cancel is
  // where a person who was about to confirm can go on from.
  if (!ready && m_confirm->hasFocus()) m_cancel->setFocus(Qt::OtherFocusReason);
  m_confirm->setEnabled(ready);
  const bool waiting = current && !inView;
  m_scrollHint->setVisible(waiting);
  m_confirm->setAccessibleDescription(waiting ? m_scrollHint->text() : QString());
}

void BindingConfirmationSheet::reject() {
  // The model's change closes the sheet (sync); closing here too would cancel a request
  // that replaced this one.
  m_model.cancelBinding();
  if (!m_model.confirmation() && isVisible()) QDialog::done(QDialog::Rejected);
}

void BindingConfirmationSheet::keyPressEvent(QKeyEvent* event) {
  const bool down = event->key() == Qt::Key_PageDown;
  if ((down || event->key() == Qt::Key_PageUp) && event->modifiers() == Qt::NoModifier) {
    m_scroll->verticalScrollBar()->triggerAction(down ? QAbstractSlider::SliderPageStepAdd
                                                      : QAbstractSlider::SliderPageStepSub);
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

void BindingConfirmationSheet::sync() {
  const std::optional<BindConfirmation>& confirmation = m_model.confirmation();
  if (!confirmation) {
    m_request.reset();
    if (isVisible()) QDialog::done(QDialog::Rejected);
    return;
  }
  const bool replaced = !m_request || m_request->id != confirmation->id;
  m_request = *confirmation;
  fill(*m_request, m_model.clock().now());
  if (!isVisible()) {
    open();
    m_cancel->setFocus(Qt::OtherFocusReason);
  } else if (replaced) {
    m_cancel->setFocus(Qt::OtherFocusReason);
  }
}

void BindingConfirmationSheet::fill(const BindConfirmation& request,
                                    std::chrono::system_clock::time_point now) {
  const std::int64_t second =
      std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
  m_expired = second >= request.expiresAt;

  m_velmoID->setValue(qs(request.velmoID));
  m_nodeID->setValue(qs(request.nodeID));
  m_platform->setValue(qs(product::platformName(request.platform)));
  m_bindingID->setValue(qs(request.bindingID));
  m_expires->setValue(qs(request.expiresText(now, m_model.times())));
  m_roles->setValue(joinedRoles(request.roles));
  m_network->setValue(qs(product::environmentName(request.environment, std::nullopt)));
  const QString code = qs(request.code);
  if (m_code->text() != code) m_code->setText(code);
  m_code->setAccessibleName(QStringLiteral("Owner check code ") + code);
  m_expiredWarning->setVisible(m_expired);
  fitHeight();
  followView();
}

void BindingConfirmationSheet::fitHeight() {
  const QScreen* screen = this->screen();
  if (screen == nullptr) return;
  QRect area = screen->availableGeometry();
  // The sheet's title bar, where the desktop gives it one, is as tall as its window's.
  if (const QWidget* window = parentWidget() ? parentWidget()->window() : nullptr) {
    if (const QWindow* handle = window->windowHandle()) area -= handle->frameMargins();
  }
  fitInto(area.height());
}

void BindingConfirmationSheet::fitInto(int availableHeight) {
  // The whole request when the screen has room for it, else as much as it has: the rest
  // scrolls.
  QLayout* sheet = layout();
  QWidget* content = m_scroll->widget();
  content->layout()->activate();
  sheet->activate();
  const int contentHeight = content->hasHeightForWidth() ? content->heightForWidth(width())
                                                         : content->sizeHint().height();
  QLayoutItem* row = sheet->itemAt(1);
  const int buttons =
      row->hasHeightForWidth() ? row->heightForWidth(width()) : row->sizeHint().height();
  const int wanted = contentHeight + buttons;
  // Room above the buttons for the whole owner verification card, or Confirm binding could
  // never be pressed: on a screen too short even for that the sheet is taller than it.
  const int cardWidth = width() - 2 * kMargin;
  m_scroll->setMinimumHeight(m_verification->hasHeightForWidth()
                                 ? m_verification->heightForWidth(cardWidth)
                                 : m_verification->sizeHint().height());
  sheet->activate();
  const int height = std::max(minimumSizeHint().height(), std::min(wanted, availableHeight));
  // A sheet the person made taller stays so while the screen has room for it.
  if (!isVisible() || this->height() < height || this->height() > availableHeight) {
    resize(width(), height);
  }
}

}  // namespace vk
