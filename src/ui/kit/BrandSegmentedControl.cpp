#include "ui/kit/BrandSegmentedControl.h"

#include "ui/kit/BrandFonts.h"
#include "ui/kit/BrandPainting.h"
#include "ui/kit/BrandPalette.h"
#include "ui/kit/FocusRing.h"
#include "ui/render/RenderCache.h"

#include <QApplication>
#include <QGuiApplication>
#include <QFontMetricsF>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QtMath>

#include <algorithm>
#include <deque>

namespace ostrel {

namespace {
constexpr qreal kRowPadding = 3;
constexpr qreal kSpacing = 2;
constexpr qreal kLabelSidePadding = 4;
constexpr qreal kMinimumShrink = 0.75;

// One label as a control's look shows it.
struct SegmentedLabelLook {
    QString fontKey;
    QString shown;
    bool laidOut;
};

// Everything a control's paint reads besides its size.
struct SegmentedControlLook {
    QRectF mark;
    QColor rowFill, markShadow, gradientStart, gradientEnd, selectedTone, unselectedTone, outline;
    int selected;
    QString widgetFontKey;
    Qt::LayoutDirection direction;
    int dpi;
    QList<SegmentedLabelLook> labels;
};
} // namespace

struct BrandSegmentedControl::Label {
    QFont font;
    QString fontKey; // the font's key, which names it in a control's look; costly to make per paint
    QString shown;
    std::optional<CenteredTextLine> line; // none: drawn by the painter itself
};

namespace {

// Labels laid out for controls so far, by everything that decides how they are drawn: the text,
// the font before shrinking, the width it has, and what the painter takes from the control. A
// few dozen cover every control on screen; the oldest go first.
struct LabelKey {
    QString text;
    QFont font;
    uint fontMask = 0; // what the font sets itself, the rest coming from the control's font
    qreal baseSize = 0;
    qreal width = 0;
    QFont widgetFont;
    Qt::LayoutDirection direction = Qt::LeftToRight;
    int dpi = 0;
    bool operator==(const LabelKey&) const = default;
};

struct LaidOutLabels {
    std::deque<std::pair<LabelKey, std::shared_ptr<const BrandSegmentedControl::Label>>> labels;
    // Counts the times fonts were added or removed: a label laid out before holds the faces found
    // then, so all are laid out again.
    int generation = 0;

    static LaidOutLabels& shared() {
        static LaidOutLabels laidOut = [] {
            QObject::connect(qGuiApp, &QGuiApplication::fontDatabaseChanged, qGuiApp, [] {
                shared().labels.clear();
                ++shared().generation;
            });
            return LaidOutLabels();
        }();
        return laidOut;
    }
};

} // namespace

std::shared_ptr<const BrandSegmentedControl::Label> BrandSegmentedControl::sharedLabel(const QString& text,
                                                                                       const QFont& font, qreal width) const {
    const qreal baseSize = metricsFor(m_size).segmentFontSize;
    const LabelKey key{text, font, font.resolveMask(), baseSize, width, this->font(), layoutDirection(), logicalDpiY()};
    auto& laidOut = LaidOutLabels::shared().labels;
    for (const auto& [k, label] : laidOut)
        if (k == key) return label;
    auto label = std::make_shared<BrandSegmentedControl::Label>();
    label->font = key.font;
    // Shrink to at most 75% of the size before truncating.
    const qreal advance = QFontMetricsF(label->font).horizontalAdvance(key.text);
    if (advance > key.width && advance > 0) {
        const qreal scale = qMax(kMinimumShrink, key.width / advance);
        label->font.setPixelSize(qMax(1, qFloor(baseSize * scale)));
    }
    label->fontKey = label->font.key();
    label->shown = QFontMetricsF(label->font).elidedText(key.text, Qt::ElideRight, key.width);
    if (CenteredTextLine::keeps(label->shown)) label->line.emplace(label->shown, label->font, *this);
    constexpr std::size_t kept = 64;
    if (laidOut.size() >= kept) laidOut.pop_back();
    laidOut.emplace_front(key, label);
    return label;
}

BrandSegmentedControl::BrandSegmentedControl(std::vector<Option> options, QVariant selection, BrandButtonSize size,
                                             QWidget* parent)
    : QWidget(parent), m_options(std::move(options)), m_selection(std::move(selection)), m_size(size) {
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setFocusPolicy(Qt::TabFocus);
    AccessibleItems::expose(this, QAccessible::Grouping);
    m_markPosition.setValue(selectedIndex());
    connect(&m_markPosition, &AnimatedReal::changed, this, qOverload<>(&QWidget::update));
}

int BrandSegmentedControl::selectedIndex() const {
    for (std::size_t i = 0; i < m_options.size(); ++i)
        if (m_options[i].value == m_selection) return int(i);
    return -1;
}

void BrandSegmentedControl::setSelection(const QVariant& value, bool animated) {
    const int from = selectedIndex();
    m_selection = value;
    const int to = selectedIndex();
    if (animated && from >= 0 && to >= 0)
        m_markPosition.animateTo(to, springDurationMs(0.3, 0.8), springEasing(0.3, 0.8));
    else
        m_markPosition.setValue(to);
    update();
    if (from == to) return;
    QAccessible::State checked;
    checked.checked = true;
    if (from >= 0) AccessibleItems::itemStateChanged(this, from, checked);
    if (to >= 0) AccessibleItems::itemStateChanged(this, to, checked);
}

void BrandSegmentedControl::choose(int index) {
    if (index < 0 || index >= int(m_options.size())) return;
    const QVariant value = m_options[std::size_t(index)].value;
    // Choosing the selected segment writes nothing and starts nothing.
    if (value == m_selection) return;
    setSelection(value, true);
    emit selectionChanged(value);
}

AccessibleItem BrandSegmentedControl::accessibleItem(int index) const {
    AccessibleItem item;
    item.name = m_options[std::size_t(index)].label;
    item.role = QAccessible::RadioButton;
    item.state.checkable = true;
    item.state.checked = index == selectedIndex();
    item.rect = segmentRect(index).toAlignedRect();
    item.actions = {QAccessibleActionInterface::pressAction()};
    return item;
}

void BrandSegmentedControl::doAccessibleItemAction(int index, const QString&) { choose(index); }

void BrandSegmentedControl::keyPressEvent(QKeyEvent* event) {
    const bool rightToLeft = layoutDirection() == Qt::RightToLeft;
    int step = 0;
    switch (event->key()) {
    case Qt::Key_Left: step = rightToLeft ? 1 : -1; break;
    case Qt::Key_Right: step = rightToLeft ? -1 : 1; break;
    case Qt::Key_Up: step = -1; break;
    case Qt::Key_Down: step = 1; break;
    default: QWidget::keyPressEvent(event); return;
    }
    const int n = int(m_options.size());
    if (n == 0) return;
    const int from = selectedIndex();
    // The ends hold: an arrow past the last segment stays on it, as radio buttons do here.
    choose(qBound(0, from < 0 ? (step > 0 ? 0 : n - 1) : from + step, n - 1));
}

QFont BrandSegmentedControl::labelFont(int index) const {
    const bool selected = index == selectedIndex();
    return systemFont(metricsFor(m_size).segmentFontSize, selected ? QFont::DemiBold : QFont::Medium);
}

void BrandSegmentedControl::prepareFonts(BrandButtonSize size) {
    for (const QFont::Weight weight : {QFont::Medium, QFont::DemiBold})
        prepareFont(systemFont(metricsFor(size).segmentFontSize, weight));
}

void BrandSegmentedControl::prepareLook(std::vector<Option> options, const QVariant& selection, BrandButtonSize size,
                                        int width) {
    BrandSegmentedControl control(std::move(options), selection, size);
    control.setAttribute(Qt::WA_DontShowOnScreen);
    control.resize(width, control.sizeHint().height());
    const qreal dpr = qApp->devicePixelRatio();
    QImage picture(control.size() * dpr, QImage::Format_ARGB32_Premultiplied);
    picture.setDevicePixelRatio(dpr);
    picture.fill(Qt::transparent);
    // Drawn through the widget, so that its text takes the glyphs a shown control takes.
    control.render(&picture, QPoint(), QRegion(), QWidget::RenderFlags());
}

QSize BrandSegmentedControl::sizeHint() const {
    const auto m = metricsFor(m_size);
    const QFont font = systemFont(m.segmentFontSize, QFont::DemiBold);
    if (m_hintFont && *m_hintFont == font) return m_hint;
    // Controls alike (a list's rows each have one) measure their labels once between them.
    struct Measured {
        BrandButtonSize size;
        QFont font;
        std::vector<QString> labels;
        QSize hint;
    };
    static std::deque<Measured> measured;
    // Measured again once the fonts on the system change, as the labels are laid out again.
    static int measuredGeneration = LaidOutLabels::shared().generation;
    if (measuredGeneration != LaidOutLabels::shared().generation) {
        measured.clear();
        measuredGeneration = LaidOutLabels::shared().generation;
    }
    const auto sameLabels = [&](const Measured& m) {
        return std::equal(m.labels.cbegin(), m.labels.cend(), m_options.cbegin(), m_options.cend(),
                          [](const QString& label, const Option& option) { return label == option.label; });
    };
    for (const Measured& known : measured) {
        if (known.size != m_size || known.font != font || !sameLabels(known)) continue;
        m_hintFont = font;
        m_hint = known.hint;
        return m_hint;
    }
    const QFontMetricsF fm(font);
    qreal widest = 0;
    for (const Option& option : m_options) widest = qMax(widest, fm.horizontalAdvance(option.label));
    const int n = int(m_options.size());
    const qreal segment = widest + 2 * kLabelSidePadding;
    const qreal h = fm.height() + 2 * m.segmentVerticalPadding + 2 * kRowPadding;
    const qreal w = n * segment + qMax(0, n - 1) * kSpacing + 2 * kRowPadding;
    m_hintFont = font;
    m_hint = QSize(qCeil(w), qCeil(h));
    std::vector<QString> labels;
    for (const Option& option : m_options) labels.push_back(option.label);
    constexpr std::size_t kept = 16;
    if (measured.size() >= kept) measured.pop_back();
    measured.push_front({m_size, font, std::move(labels), m_hint});
    return m_hint;
}

QSize BrandSegmentedControl::minimumSizeHint() const {
    const int n = int(m_options.size());
    return QSize(qCeil(2 * kRowPadding + n * 2 * kLabelSidePadding + qMax(0, n - 1) * kSpacing), sizeHint().height());
}

QRectF BrandSegmentedControl::segmentRect(int index) const {
    const int n = int(m_options.size());
    if (index < 0 || index >= n) return {};
    const QRectF inner = QRectF(rect()).adjusted(kRowPadding, kRowPadding, -kRowPadding, -kRowPadding);
    const qreal w = (inner.width() - (n - 1) * kSpacing) / n;
    return QRectF(inner.left() + index * (w + kSpacing), inner.top(), w, inner.height());
}

QRectF BrandSegmentedControl::markRect() const {
    const qreal pos = m_markPosition.value();
    const int n = int(m_options.size());
    if (pos < 0 || n == 0) return {};
    const int lower = qBound(0, qFloor(pos), n - 1);
    const int upper = qBound(0, qCeil(pos), n - 1);
    const qreal t = pos - lower;
    const QRectF a = segmentRect(lower), b = segmentRect(upper);
    return QRectF(a.left() + (b.left() - a.left()) * t, a.top(), a.width() + (b.width() - a.width()) * t, a.height());
}

const std::vector<std::shared_ptr<const BrandSegmentedControl::Label>>& BrandSegmentedControl::labels(qreal width) const {
    const int selected = selectedIndex();
    const int dpi = logicalDpiY();
    const int generation = LaidOutLabels::shared().generation;
    if (width == m_labelsWidth && selected == m_labelsSelected && m_labels.size() == m_options.size() &&
        layoutDirection() == m_labelsDirection && dpi == m_labelsDpi && font() == m_labelsWidgetFont &&
        generation == m_labelsGeneration)
        return m_labels;
    m_labels.clear();
    for (int i = 0; i < int(m_options.size()); ++i)
        m_labels.push_back(sharedLabel(m_options[std::size_t(i)].label, labelFont(i), width));
    m_labelsWidth = width;
    m_labelsSelected = selected;
    m_labelsWidgetFont = font();
    m_labelsWidgetFontKey = m_labelsWidgetFont.key();
    m_labelsDirection = layoutDirection();
    m_labelsDpi = dpi;
    m_labelsGeneration = generation;
    return m_labels;
}

int BrandSegmentedControl::segmentAt(const QPointF& pos) const {
    for (int i = 0; i < int(m_options.size()); ++i)
        if (capsulePath(segmentRect(i)).contains(pos)) return i;
    return -1;
}

void BrandSegmentedControl::mousePressEvent(QMouseEvent* event) {
    m_pressed = event->button() == Qt::LeftButton ? segmentAt(event->position()) : -1;
}

void BrandSegmentedControl::mouseReleaseEvent(QMouseEvent* event) {
    const int index = segmentAt(event->position());
    const bool same = index >= 0 && index == m_pressed;
    m_pressed = -1;
    if (!same || event->button() != Qt::LeftButton) return;
    choose(index);
}

void BrandSegmentedControl::setUnderlays(QList<std::pair<QColor, qreal>> washes) {
    m_underlays = std::move(washes);
    update();
}

void BrandSegmentedControl::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Everything the look is drawn from, resolved once: the colours as the palette gives them now.
    const QColor rowFill = withOpacity(brandMuted(), 0.12);
    const QColor markShadow = withOpacity(brandPrimary(), 0.25);
    const BrandGradient& gradient = brandGradient();
    const QColor selectedTone = gradientTextColor();
    QColor unselectedTone = textToneOnTint(brandMuted(), brandMuted(), 0.12, colorSchemeOf(palette()));
    // Each pass only darkens (or only lightens): a second confirms the first.
    for (int pass = 0; pass < (m_underlays.isEmpty() ? 0 : 2); ++pass)
        for (const auto& [wash, opacity] : m_underlays)
            for (const QColor& surface : textSurfaces(colorSchemeOf(palette())))
                unselectedTone = readableOn(unselectedTone,
                                            compositedOver(rowFill, compositedOver(withOpacity(wash, opacity), surface)));
    const QColor outline = withOpacity(brandBorder(), 0.4);
    const int selected = selectedIndex();
    const QRectF mark = markRect();
    const std::vector<std::shared_ptr<const Label>>& shown =
        labels(segmentRect(0).adjusted(kLabelSidePadding, 0, -kLabelSidePadding, 0).width());

    const auto paintLook = [&] {
        const QRectF outer = QRectF(rect()).adjusted(0.3, 0.3, -0.3, -0.3);
        const QPainterPath row = capsulePath(outer);
        p.fillPath(row, rowFill);

        if (!mark.isEmpty()) {
            const QPainterPath markShape = capsulePath(mark);
            paintShadow(p, markShape, markShadow, 3, QPointF(0, 1));
            p.fillPath(markShape, gradient.over(mark));
        }

        for (int i = 0; i < int(m_options.size()); ++i) {
            const QRectF box = segmentRect(i).adjusted(kLabelSidePadding, 0, -kLabelSidePadding, 0);
            const Label& label = *shown[std::size_t(i)];
            p.setFont(label.font);
            p.setPen(i == selected ? selectedTone : unselectedTone);
            if (label.line) label.line->draw(p, box);
            else p.drawText(box, Qt::AlignCenter, label.shown);
        }

        p.setPen(QPen(outline, 0.6));
        p.setBrush(Qt::NoBrush);
        p.drawPath(row);
    };
    // The keyboard's focus: a ring round the whole row, over the look (kept without it).
    const auto paintFocus = [&] {
        if (FocusRing::shows(*this)) FocusRing::paint(p, capsulePath(QRectF(rect()).adjusted(1, 1, -1, -1)), *this);
    };
    // While the mark slides, each frame is a look of its own, shown once.
    if (m_markPosition.isRunning()) {
        paintLook();
        paintFocus();
        return;
    }
    // A list's rows show alike controls over alike rows: each after the first shows the pixels
    // the first left. The look is all the paint reads: the size (the cache adds it), the mark, the
    // colours and each label as laid out, in its font and the control's.
    SegmentedControlLook look{mark, rowFill, markShadow, gradient.start, gradient.end, selectedTone, unselectedTone,
                              outline, selected, m_labelsWidgetFontKey, layoutDirection(), logicalDpiY(), {}};
    for (const auto& label : shown) look.labels.append({label->fontKey, label->shown, label->line.has_value()});
    RenderCache::shared().paintOrBlit(p, rect(), look, paintLook);
    paintFocus();
}

} // namespace ostrel
