#include "ui/kit/ChromeTabBar.h"

#include "ui/kit/BrandPalette.h"
#include "ui/kit/SymbolImage.h"

#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QtMath>

namespace ostrel {

namespace {
constexpr int kLeadingPad = 12;
constexpr int kTrailingPadClosable = 6;
constexpr int kTrailingPadPlain = 12;
constexpr int kVerticalPad = 7;
constexpr int kRowSpacing = 6;
constexpr int kCloseReserve = 18;
constexpr int kCloseSide = 14;
constexpr int kCloseTrailing = 8;
constexpr int kTabSpacing = 2;
constexpr int kStripTop = 6;
constexpr int kStripTrailing = 8;

void makeClickThrough(QWidget* w) {
    w->setAttribute(Qt::WA_TransparentForMouseEvents);
    for (auto* child : w->findChildren<QWidget*>()) child->setAttribute(Qt::WA_TransparentForMouseEvents);
}

QColor tabBlend(const QColor& a, const QColor& b, qreal t) {
    auto mix = [t](float x, float y) { return x + (y - x) * float(t); };
    return QColor::fromRgbF(mix(a.redF(), b.redF()), mix(a.greenF(), b.greenF()), mix(a.blueF(), b.blueF()),
                            mix(a.alphaF(), b.alphaF()));
}
} // namespace

QPainterPath chromeTabShapePath(const QRectF& rect, qreal cornerRadius) {
    const qreal r = qMax(0.0, qMin(cornerRadius, qMin(rect.width(), rect.height()) / 2.0));
    QPainterPath path;
    path.moveTo(rect.left(), rect.bottom());
    path.lineTo(rect.left(), rect.top() + r);
    // Qt measures arc angles counter-clockwise with y up; these are the top-left and top-right
    // quarters of the corner circles.
    path.arcTo(QRectF(rect.left(), rect.top(), 2 * r, 2 * r), 180, -90);
    path.lineTo(rect.right() - r, rect.top());
    path.arcTo(QRectF(rect.right() - 2 * r, rect.top(), 2 * r, 2 * r), 90, -90);
    path.lineTo(rect.right(), rect.bottom());
    path.closeSubpath();
    return path;
}

ChromeTabItem::ChromeTabItem(bool isSelected, ChromeTabColors colors, qreal cornerRadius,
                             std::function<void()> onSelect, std::function<void()> onClose, QWidget* label,
                             QWidget* parent)
    : QWidget(parent), m_selected(isSelected), m_colors(colors), m_cornerRadius(cornerRadius),
      m_onSelect(std::move(onSelect)), m_onClose(std::move(onClose)) {
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(&m_hover, &AnimatedReal::changed, this, qOverload<>(&QWidget::update));
    ensureCloseButton();
    setLabel(label);
}

void ChromeTabItem::ensureCloseButton() {
    if (m_onClose && !m_close) {
        auto* close = new SymbolButton(QStringLiteral("xmark"), 8, QFont::Bold, this);
        close->setColor(brandMuted());
        close->setFixedSize(kCloseSide, kCloseSide);
        close->setToolTip(QStringLiteral("Close"));
        close->setCursor(Qt::PointingHandCursor);
        connect(close, &QAbstractButton::clicked, this, [this] {
            if (m_onClose) m_onClose();
        });
        m_close = close;
        m_close->show();
    } else if (!m_onClose && m_close) {
        delete m_close;
        m_close = nullptr;
    }
    updateGeometry();
    placeChildren();
}

void ChromeTabItem::setSelected(bool selected) {
    if (selected == m_selected) return;
    m_selected = selected;
    update();
}

void ChromeTabItem::setColors(ChromeTabColors colors, qreal cornerRadius) {
    m_colors = colors;
    m_cornerRadius = cornerRadius;
    update();
}

void ChromeTabItem::setActions(std::function<void()> onSelect, std::function<void()> onClose) {
    m_onSelect = std::move(onSelect);
    m_onClose = std::move(onClose);
    ensureCloseButton();
}

void ChromeTabItem::setLabel(QWidget* label) {
    if (m_label && m_label != label) {
        // Released once control returns to the event loop; hidden now, so the tab never shows
        // the old content over the new.
        m_label->hide();
        m_label->deleteLater();
    }
    m_label = label;
    if (m_label) {
        m_label->setParent(this);
        makeClickThrough(m_label);
        m_label->show();
    }
    updateGeometry();
    placeChildren();
    if (m_close) m_close->raise();
}

QSize ChromeTabItem::sizeHint() const {
    const QSize label = m_label ? m_label->sizeHint().expandedTo(QSize(0, 0)) : QSize(0, 0);
    const int trailing = m_onClose ? kRowSpacing + kCloseReserve + kTrailingPadClosable : kTrailingPadPlain;
    const int w = kLeadingPad + label.width() + trailing;
    const int h = qMax(label.height() + 2 * kVerticalPad, kCloseSide);
    return {w, h};
}

void ChromeTabItem::placeChildren() {
    if (m_label) {
        const QSize s = m_label->sizeHint();
        m_label->setGeometry(kLeadingPad, (height() - s.height()) / 2, s.width(), s.height());
    }
    if (m_close) m_close->move(width() - kCloseTrailing - kCloseSide, (height() - kCloseSide) / 2);
}

void ChromeTabItem::resizeEvent(QResizeEvent*) { placeChildren(); }

bool ChromeTabItem::event(QEvent* event) {
    // A label's `updateGeometry` arrives here (its children are placed by hand, not by a layout):
    // the tab takes the label's new size and asks the strip to place it again.
    if (event->type() == QEvent::LayoutRequest) {
        placeChildren();
        updateGeometry();
    }
    return QWidget::event(event);
}

QColor ChromeTabItem::currentFill() const {
    const QPalette& scheme = palette();
    if (m_selected) return m_colors.activeFill.resolve(scheme);
    return tabBlend(m_colors.inactiveFill.resolve(scheme), m_colors.hoverFill.resolve(scheme), m_hover.value());
}

void ChromeTabItem::enterEvent(QEnterEvent*) {
    m_hovered = true;
    m_hover.animateTo(1.0, 120);
}

void ChromeTabItem::leaveEvent(QEvent*) {
    m_hovered = false;
    m_hover.animateTo(0.0, 120);
}

void ChromeTabItem::mousePressEvent(QMouseEvent* event) {
    m_pressed = event->button() == Qt::LeftButton &&
                chromeTabShapePath(QRectF(rect()), m_cornerRadius).contains(event->position());
}

void ChromeTabItem::mouseReleaseEvent(QMouseEvent* event) {
    const bool inside = chromeTabShapePath(QRectF(rect()), m_cornerRadius).contains(event->position());
    const bool click = m_pressed && inside && event->button() == Qt::LeftButton;
    m_pressed = false;
    if (click && m_onSelect) m_onSelect();
}

void ChromeTabItem::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25);
    const QPainterPath shape = chromeTabShapePath(r, m_cornerRadius);
    p.fillPath(shape, currentFill());
    // The outline lies over the content; Qt paints children after this, so the stroke is thin and
    // drawn at the edge where no child reaches.
    QPen pen(withOpacity(brandBorder(), outlineOpacity()), 0.5, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    pen.setMiterLimit(10);
    p.setPen(pen);
    p.drawPath(shape);
}

ChromeTabBar::ChromeTabBar(Config config, QWidget* parent) : QWidget(parent), m_config(std::move(config)) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    if (m_config.leading) m_config.leading->setParent(this);
    if (m_config.trailing) m_config.trailing->setParent(this);
    relayout();
}

ChromeTabItem* ChromeTabBar::tabFor(const QVariant& id) const {
    for (const auto& [tid, tab] : m_tabs)
        if (tid == id) return tab;
    return nullptr;
}

QList<ChromeTabItem*> ChromeTabBar::tabs() const {
    QList<ChromeTabItem*> out;
    for (const auto& entry : m_tabs) out << entry.second;
    return out;
}

void ChromeTabBar::setItems(const QVariantList& ids, const std::optional<QVariant>& selectedID) {
    std::vector<std::pair<QVariant, ChromeTabItem*>> next;
    for (const QVariant& id : ids) {
        const bool selected = selectedID && *selectedID == id;
        QWidget* label = m_config.label ? m_config.label(id, selected) : nullptr;
        std::function<void()> onSelect = [this, id] {
            if (m_config.onSelect) m_config.onSelect(id);
        };
        std::function<void()> onClose;
        if (m_config.onClose) onClose = [this, id] { m_config.onClose(id); };
        ChromeTabItem* tab = nullptr;
        auto it = std::find_if(m_tabs.begin(), m_tabs.end(), [&](const auto& e) { return e.first == id; });
        if (it != m_tabs.end()) {
            tab = it->second;
            m_tabs.erase(it);
            tab->setSelected(selected);
            tab->setColors(m_config.colors, m_config.cornerRadius);
            tab->setActions(onSelect, onClose);
            tab->setLabel(label);
        } else {
            tab = new ChromeTabItem(selected, m_config.colors, m_config.cornerRadius, onSelect, onClose, label, this);
            tab->show();
        }
        next.emplace_back(id, tab);
    }
    // Tabs whose elements are gone. Removal may come from a tab's own close click, so the widget
    // is released once that click has returned.
    for (auto& [id, tab] : m_tabs) {
        tab->hide();
        tab->deleteLater();
    }
    m_tabs = std::move(next);
    relayout();
}

int ChromeTabBar::rowHeight() const {
    int h = 0;
    if (m_config.leading) h = qMax(h, m_config.leading->sizeHint().height());
    if (m_config.trailing) h = qMax(h, m_config.trailing->sizeHint().height());
    for (const auto& entry : m_tabs) h = qMax(h, entry.second->sizeHint().height());
    return h;
}

QSize ChromeTabBar::sizeHint() const {
    int w = 0;
    int count = 0;
    auto add = [&](QWidget* widget) {
        if (!widget) return;
        w += widget->sizeHint().width();
        ++count;
    };
    add(m_config.leading);
    for (const auto& entry : m_tabs) add(entry.second);
    add(m_config.trailing);
    w += qMax(0, count - 1) * kTabSpacing + kStripTrailing;
    return {w, rowHeight() + kStripTop};
}

QSize ChromeTabBar::minimumSizeHint() const {
    // Tabs that do not fit run past the trailing edge; the strip never forces its width.
    return {0, rowHeight() + kStripTop};
}

void ChromeTabBar::relayout() {
    const int row = rowHeight();
    setFixedHeight(row + kStripTop);
    int x = 0;
    bool first = true;
    auto place = [&](QWidget* widget) {
        if (!widget) return;
        if (!first) x += kTabSpacing;
        first = false;
        const QSize s = widget->sizeHint();
        // Children stand on the strip's bottom edge.
        widget->setGeometry(x, kStripTop + row - s.height(), s.width(), s.height());
        x += s.width();
    };
    place(m_config.leading);
    for (const auto& entry : m_tabs) place(entry.second);
    place(m_config.trailing);
    updateGeometry();
    update();
}

void ChromeTabBar::resizeEvent(QResizeEvent*) { relayout(); }

bool ChromeTabBar::event(QEvent* event) {
    // A tab whose size hint changed (see ChromeTabItem::event).
    if (event->type() == QEvent::LayoutRequest) relayout();
    return QWidget::event(event);
}

void ChromeTabBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), stripFill());
}

} // namespace ostrel
