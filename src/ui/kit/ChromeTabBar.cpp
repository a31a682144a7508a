#include "ui/kit/ChromeTabBar.h"

#include "ui/kit/BrandPalette.h"
#include "ui/kit/FocusRingOverlay.h"
#include "ui/kit/KeyActivation.h"
#include "ui/kit/SymbolImage.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QEnterEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QShortcut>
#include <QWheelEvent>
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
// A crowded tab keeps this much of its label (or all of a shorter one).
constexpr int kNarrowestLabel = 56;
constexpr int kScrollButtonSide = 18;

void makeClickThrough(QWidget* w) {
    w->setAttribute(Qt::WA_TransparentForMouseEvents);
    for (auto* child : w->findChildren<QWidget*>()) child->setAttribute(Qt::WA_TransparentForMouseEvents);
}

const QString closeTabAction = QStringLiteral("Close");

// A tab as assistive technology reads it: a page tab named by its label, selectable and selected
// as it is drawn, whose actions are a click on it and on its close button. Its label's parts are
// in its name; the close button is its one child.
class ChromeTabAccessible : public QAccessibleWidget {
public:
    explicit ChromeTabAccessible(ChromeTabItem* tab) : QAccessibleWidget(tab, QAccessible::PageTab) {}

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name && tab()->accessibleName().isEmpty()) return tab()->title();
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.selectable = true;
        state.selected = tab()->isSelected();
        return state;
    }
    int childCount() const override { return tab()->closeButton() ? 1 : 0; }
    QAccessibleInterface* child(int index) const override {
        return index == 0 && tab()->closeButton() ? QAccessible::queryAccessibleInterface(tab()->closeButton()) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        return child && tab()->closeButton() && child->object() == tab()->closeButton() ? 0 : -1;
    }
    QStringList actionNames() const override {
        QStringList names{pressAction()};
        if (tab()->canClose()) names << closeTabAction;
        return names;
    }
    void doAction(const QString& name) override {
        if (name == pressAction()) tab()->activate();
        else if (name == closeTabAction) tab()->requestClose();
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    ChromeTabItem* tab() const { return static_cast<ChromeTabItem*>(widget()); }
};

QAccessibleInterface* chromeTabAccessible(const QString&, QObject* object) {
    if (auto* tab = qobject_cast<ChromeTabItem*>(object)) return new ChromeTabAccessible(tab);
    if (auto* bar = qobject_cast<ChromeTabBar*>(object)) return new QAccessibleWidget(bar, QAccessible::PageTabList);
    return nullptr;
}

void installChromeTabAccessible() {
    static const bool installed = (QAccessible::installFactory(chromeTabAccessible), true);
    (void)installed;
}

void chromeTabTellAccessible(QObject* object, QAccessible::Event type) {
    if (!QAccessible::isActive()) return;
    QAccessibleEvent event(object, type);
    QAccessible::updateAccessibility(&event);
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
    installChromeTabAccessible();
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(&m_hover, &AnimatedReal::changed, this, qOverload<>(&QWidget::update));
    // Tab reaches the tab and Space or Return selects it, as a click does.
    KeyActivation::attach(this, [this] { activate(); });
    ensureCloseButton();
    setLabel(label);
}

void ChromeTabItem::activate() {
    // A copy: selecting may end in the strip updating this tab's actions.
    if (const std::function<void()> select = m_onSelect) select();
}

void ChromeTabItem::requestClose() {
    if (const std::function<void()> close = m_onClose) close();
}

QString ChromeTabItem::title() const {
    if (!m_label) return {};
    if (!m_label->accessibleName().isEmpty()) return m_label->accessibleName();
    QStringList texts;
    if (auto* own = qobject_cast<QLabel*>(m_label.data())) texts << own->text();
    for (const QLabel* label : m_label->findChildren<QLabel*>())
        if (!label->text().isEmpty()) texts << label->text();
    return texts.join(QLatin1Char(' '));
}

void ChromeTabItem::showFocusRing(bool shown) {
    if (shown && !m_focusRing) m_focusRing = new FocusRingOverlay(this, qMin<qreal>(m_cornerRadius, 6));
    if (!m_focusRing) return;
    m_focusRing->setGeometry(rect());
    m_focusRing->setVisible(shown);
    if (shown) m_focusRing->raise();
}

void ChromeTabItem::ensureCloseButton() {
    if (m_onClose && !m_close) {
        auto* close = new SymbolButton(QStringLiteral("xmark"), 8, QFont::Bold, this);
        close->setColor(brandMuted());
        close->setFixedSize(kCloseSide, kCloseSide);
        close->setToolTip(QStringLiteral("Close"));
        close->setAccessibleName(QStringLiteral("Close"));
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
    chromeTabTellAccessible(this, QAccessible::Selection);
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
    chromeTabTellAccessible(this, QAccessible::NameChanged);
}

QSize ChromeTabItem::sizeHint() const {
    const QSize label = m_label ? m_label->sizeHint().expandedTo(QSize(0, 0)) : QSize(0, 0);
    const int trailing = m_onClose ? kRowSpacing + kCloseReserve + kTrailingPadClosable : kTrailingPadPlain;
    const int w = kLeadingPad + label.width() + trailing;
    const int h = qMax(label.height() + 2 * kVerticalPad, kCloseSide);
    return {w, h};
}

int ChromeTabItem::narrowestWidth() const {
    const int label = m_label ? qMax(0, m_label->sizeHint().width()) : 0;
    // A label that cannot give way (no ellipsis of its own) keeps its width.
    const int least = m_label ? qMax(m_label->minimumWidth(), m_label->minimumSizeHint().width()) : 0;
    return sizeHint().width() - label + qMin(label, qMax(least, kNarrowestLabel));
}

void ChromeTabItem::placeChildren() {
    if (m_label) {
        const QSize s = m_label->sizeHint();
        // A tab narrower than its content (a crowded strip) gives its label what is left.
        const int room = qMax(0, s.width() - (sizeHint().width() - width()));
        m_label->setGeometry(kLeadingPad, (height() - s.height()) / 2, qMin(s.width(), room), s.height());
    }
    if (m_close) m_close->move(width() - kCloseTrailing - kCloseSide, (height() - kCloseSide) / 2);
}

void ChromeTabItem::resizeEvent(QResizeEvent*) {
    placeChildren();
    if (m_focusRing) m_focusRing->setGeometry(rect());
}

bool ChromeTabItem::event(QEvent* event) {
    // Ringed while the keys have put the focus here, not after a click or the window's activation.
    if (event->type() == QEvent::FocusIn) showFocusRing(window()->testAttribute(Qt::WA_KeyboardFocusChange));
    if (event->type() == QEvent::FocusOut) showFocusRing(false);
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
    installChromeTabAccessible();
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    if (m_config.leading) m_config.leading->setParent(this);
    if (m_config.trailing) m_config.trailing->setParent(this);
    if (m_config.tabKeys) {
        QWidget* scope = parent ? parent : this;
        const auto bind = [this, scope](const QKeySequence& keys, std::function<void()> act) {
            auto* shortcut = new QShortcut(keys, scope);
            shortcut->setContext(Qt::WidgetWithChildrenShortcut);
            connect(shortcut, &QShortcut::activated, this, [this, scope, act = std::move(act)] {
                act();
                // The content the keys left may have held the focus: it stays where these keys
                // work, on the tab now selected, rather than falling out of the strip's parent.
                QPointer<QWidget> within(scope);
                QMetaObject::invokeMethod(
                    this,
                    [this, within] {
                        QWidget* focus = QApplication::focusWidget();
                        if (!within || (focus && within->isAncestorOf(focus))) return;
                        QList<ChromeTabItem*> ring = tabs();
                        if (auto* leading = qobject_cast<ChromeTabItem*>(m_config.leading)) ring.prepend(leading);
                        for (ChromeTabItem* tab : ring)
                            if (tab->isSelected()) tab->setFocus(Qt::ShortcutFocusReason);
                    },
                    Qt::QueuedConnection);
            });
        };
        for (const QKeySequence& keys : {QKeySequence(Qt::CTRL | Qt::Key_Tab), QKeySequence(Qt::CTRL | Qt::Key_PageDown)})
            bind(keys, [this] { selectNeighbour(1); });
        // Shift+Tab arrives as Backtab.
        for (const QKeySequence& keys : {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab),
                                         QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab), QKeySequence(Qt::CTRL | Qt::Key_PageUp)})
            bind(keys, [this] { selectNeighbour(-1); });
        bind(QKeySequence(Qt::CTRL | Qt::Key_W), [this] { closeSelected(); });
    }
    relayout();
}

void ChromeTabBar::selectNeighbour(int step) {
    QList<ChromeTabItem*> ring;
    if (auto* leading = qobject_cast<ChromeTabItem*>(m_config.leading)) ring << leading;
    ring << tabs();
    if (ring.size() < 2) return;
    qsizetype at = -1;
    for (qsizetype i = 0; i < ring.size(); ++i)
        if (ring[i]->isSelected()) at = i;
    const qsizetype count = ring.size();
    const qsizetype next = at < 0 ? (step > 0 ? 0 : count - 1) : ((at + step) % count + count) % count;
    ring[next]->activate();
}

void ChromeTabBar::closeSelected() {
    for (const auto& [id, tab] : m_tabs)
        if (tab->isSelected() && tab->canClose()) return tab->requestClose();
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
    // A new selection is brought into view; an update that keeps it leaves the run the user
    // scrolled to.
    const auto selectedBefore = std::find_if(m_tabs.begin(), m_tabs.end(), [](const auto& e) { return e.second->isSelected(); });
    const QVariant before = selectedBefore == m_tabs.end() ? QVariant() : selectedBefore->first;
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
    if (!selectedID || *selectedID != before || int(m_tabs.size()) <= m_first) m_revealSelected = true;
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
    const int count = int(m_tabs.size());

    // The width the tabs have: the strip less its trailing padding, the leading and trailing
    // content and the spacing between children.
    const auto natural = [](QWidget* w) { return w ? w->sizeHint().width() + kTabSpacing : 0; };
    const int room = width() - kStripTrailing - natural(m_config.leading) - natural(m_config.trailing);
    const auto spaced = [](int tabs) { return qMax(0, tabs - 1) * kTabSpacing; };

    // Each tab's width: its own while all fit; else the widest are narrowed to a common width,
    // none below its narrowest; else as many tabs as fit at their narrowest, the rest hidden.
    std::vector<int> widths;
    for (const auto& entry : m_tabs) widths.push_back(entry.second->sizeHint().width());
    int shown = count;
    const auto total = [&](int from, int n) {
        int sum = spaced(n);
        for (int i = from; i < from + n; ++i) sum += widths[size_t(i)];
        return sum;
    };
    if (total(0, count) > room) {
        std::vector<int> narrowest;
        for (const auto& entry : m_tabs) narrowest.push_back(entry.second->narrowestWidth());
        // The largest common cap that fits, found over the widths the tabs can take.
        int cap = 0;
        for (const auto& entry : m_tabs) cap = qMax(cap, entry.second->sizeHint().width());
        const auto capped = [&](int c) {
            int sum = spaced(count);
            for (int i = 0; i < count; ++i) sum += qMin(widths[size_t(i)], qMax(c, narrowest[size_t(i)]));
            return sum;
        };
        while (cap > 0 && capped(cap) > room) --cap;
        for (int i = 0; i < count; ++i) widths[size_t(i)] = qMin(widths[size_t(i)], qMax(cap, narrowest[size_t(i)]));
        if (total(0, count) > room) {
            // Scroll buttons take room of their own.
            const int buttons = 2 * kScrollButtonSide + kTabSpacing;
            widths = narrowest;
            shown = 0;
            while (shown < count && total(0, shown + 1) <= room - buttons) ++shown;
            shown = qMax(1, shown);
        }
    }
    showScrollButtons(shown < count);
    int selected = -1;
    for (int i = 0; i < count; ++i)
        if (m_tabs[size_t(i)].second->isSelected()) selected = i;
    if (m_revealSelected && selected >= 0) {
        if (selected < m_first) m_first = selected;
        if (selected >= m_first + shown) m_first = selected - shown + 1;
    }
    m_revealSelected = false;
    m_first = qBound(0, m_first, count - shown);

    int x = 0;
    bool first = true;
    auto place = [&](QWidget* widget, int w) {
        if (!widget) return;
        if (!first) x += kTabSpacing;
        first = false;
        const QSize s = widget->sizeHint();
        // Children stand on the strip's bottom edge.
        widget->setGeometry(x, kStripTop + row - s.height(), w, s.height());
        x += w;
    };
    place(m_config.leading, natural(m_config.leading) - kTabSpacing);
    for (int i = 0; i < count; ++i) {
        ChromeTabItem* tab = m_tabs[size_t(i)].second;
        const bool inRun = i >= m_first && i < m_first + shown;
        tab->setVisible(inRun);
        if (inRun) place(tab, widths[size_t(i)]);
    }
    if (m_back) {
        x += kTabSpacing;
        const int y = kStripTop + (row - kScrollButtonSide) / 2;
        m_back->setGeometry(x, y, kScrollButtonSide, kScrollButtonSide);
        m_forward->setGeometry(x + kScrollButtonSide, y, kScrollButtonSide, kScrollButtonSide);
        m_back->setEnabled(m_first > 0);
        m_forward->setEnabled(m_first + shown < count);
        x += 2 * kScrollButtonSide;
    }
    place(m_config.trailing, natural(m_config.trailing) - kTabSpacing);
    updateGeometry();
    update();
}

void ChromeTabBar::showScrollButtons(bool shown) {
    if (shown == (m_back != nullptr)) return;
    if (!shown) {
        delete m_back;
        delete m_forward;
        m_back = m_forward = nullptr;
        m_first = 0;
        return;
    }
    const auto make = [this](const QString& symbol, const QString& tip, int step) {
        auto* button = new SymbolButton(symbol, 9, QFont::Bold, this);
        button->setColor(brandMuted());
        button->setToolTip(tip);
        button->setCursor(Qt::PointingHandCursor);
        connect(button, &QAbstractButton::clicked, this, [this, step] { scrollBy(step); });
        button->show();
        return button;
    };
    m_back = make(QStringLiteral("chevron.left"), QStringLiteral("Earlier tabs"), -1);
    m_forward = make(QStringLiteral("chevron.right"), QStringLiteral("Later tabs"), 1);
}

void ChromeTabBar::scrollBy(int tabs) {
    m_first += tabs;
    relayout();
}

void ChromeTabBar::wheelEvent(QWheelEvent* event) {
    if (!m_back) return QWidget::wheelEvent(event);
    const QPoint delta = event->angleDelta();
    const int step = (qAbs(delta.x()) > qAbs(delta.y()) ? delta.x() : delta.y()) > 0 ? -1 : 1;
    scrollBy(step);
    event->accept();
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
