#include "ui/canvas/WorkflowPaletteView.h"

#include "ui/canvas/CanvasPainting.h"
#include "ui/canvas/PaletteDocsPopover.h"
#include "ui/canvas/PaletteRanking.h"
#include "ui/canvas/StepSearchField.h"
#include "ui/canvas/WorkflowNodeGuideSheet.h"
#include "ui/kit/ClearScrollArea.h"
#include "ui/kit/BrandFonts.h"
#include "ui/kit/BrandPainting.h"
#include "ui/kit/BrandPalette.h"
#include "ui/kit/SymbolImage.h"
#include "ui/render/RenderCache.h"
#include "ui/render/RenderTricks.h"
#include "workflow/model/WorkflowBloc.h"

#include <QApplication>
#include <QDrag>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

namespace ostrel {

namespace {

QColor mixColors(const QColor& a, const QColor& b, qreal t) {
    auto lerp = [t](float x, float y) { return x + (y - x) * float(t); };
    return QColor::fromRgbF(lerp(a.redF(), b.redF()), lerp(a.greenF(), b.greenF()), lerp(a.blueF(), b.blueF()),
                            lerp(a.alphaF(), b.alphaF()));
}

// The total number of kinds a category holds, whatever the search.
qsizetype paletteCategorySize(WorkflowStepCategory wanted) {
    qsizetype n = 0;
    for (const WorkflowStepKind kind : allCases<WorkflowStepKind>())
        if (category(kind) == wanted) ++n;
    return n;
}

// The ring a control of the palette shows while it has the keyboard's focus: the desktop's
// highlight, two points wide, inside the frame.
void paintPaletteFocusRing(QPainter& painter, const QWidget& widget, qreal radius) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(widget.palette().color(QPalette::Active, QPalette::Highlight), 2));
    painter.drawRoundedRect(QRectF(widget.rect()).adjusted(1, 1, -1, -1), radius, radius);
    painter.restore();
}

// The header's "Node Guide" button: a closed book and the title, the whole frame clickable.
class PaletteGuideButton : public QAbstractButton {
public:
    explicit PaletteGuideButton(QWidget* parent) : QAbstractButton(parent) {
        setText(QCoreApplication::translate("WorkflowPaletteView", "Node Guide"));
        setToolTip(QCoreApplication::translate("WorkflowPaletteView", WorkflowPaletteView::guideToolTip));
        setCursor(Qt::PointingHandCursor);
        // Reached with Tab, pressed with Space.
        setFocusPolicy(Qt::TabFocus);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override {
        const QFontMetricsF fm(systemFont(10, QFont::DemiBold));
        return {int(std::ceil(SymbolImage::sideFor(10) + 4 + fm.horizontalAdvance(text()))) + 6,
                int(std::ceil(std::max(fm.height(), SymbolImage::sideFor(10)))) + 4};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor muted = textTone(brandMuted(), colorSchemeOf(palette()));
        const QColor color = isDown() ? muted.lighter(130) : muted;
        const double side = SymbolImage::sideFor(10);
        SymbolImage::paint(painter, QRectF(3, (height() - side) / 2, side, side), QStringLiteral("book.closed"), color,
                           QFont::DemiBold);
        painter.setFont(systemFont(10, QFont::DemiBold));
        painter.setPen(color);
        painter.drawText(QRectF(3 + side + 4, 0, width() - side - 7, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
        if (hasFocus()) paintPaletteFocusRing(painter, *this, 4);
    }
};

// Whether a painter on `device` puts every widget of the list on whole device pixels.
bool onWholePixels(const QPaintDevice* device) {
    const qreal dpr = device->devicePixelRatio();
    return dpr == std::floor(dpr);
}

// Paints a row or a section header of the list on `widget`, at `opacity` where it lies on whole
// device pixels: into a picture of its own over nothing, laid on at the opacity. That is what the
// list's dimming effect shows there (it lays on a picture of the whole list, and the list's parts
// neither overlap nor lie over anything of the list's own), and the effect stands aside for it.
// `kept`, where given, hands out the picture for a pixel ratio, made by the function it is given
// where it keeps none.
using KeptListPart = std::function<QImage(qreal dpr, const std::function<QImage()>& make)>;
void paintListPart(QWidget* widget, qreal opacity, const std::function<void(QPainter&)>& paint,
                   const KeptListPart& kept = {}) {
    QPainter target(widget);
    if (opacity >= 1.0 || !onWholePixels(target.device())) {
        paint(target);
        return;
    }
    const qreal dpr = target.device()->devicePixelRatio();
    const auto make = [&] {
        QImage layer(widget->size() * dpr, QImage::Format_ARGB32_Premultiplied);
        if (layer.isNull()) return layer;
        layer.setDevicePixelRatio(dpr);
        layer.fill(Qt::transparent);
        QPainter painter(&layer);
        // What a painter on the widget starts with.
        painter.setFont(target.font());
        painter.setPen(target.pen());
        painter.setBrush(target.brush());
        painter.setLayoutDirection(target.layoutDirection());
        paint(painter);
        return layer;
    };
    const QImage layer = kept ? kept(dpr, make) : make();
    if (layer.isNull()) return;
    target.setOpacity(opacity);
    target.drawImage(QPointF(0, 0), layer);
}

// What a section header's look reads besides what the kit's fonts and appearance decide, as the
// render cache keys its picture (see LookKey.h): a locked list shows each header dimmed from it
// (the three headers of a starting run's repaint at two pixels a point took 0.7-1.1 ms painted
// afresh, under 0.15 ms from their pictures, load 5-10).
struct SectionHeaderLook {
    QSize size;
    qreal dpr;
    QString title;
    QString count;
    QString chevron;
    QPalette palette;
    QString font;
    Qt::LayoutDirection direction;
};

} // namespace

// The locked list's dimming. On whole device pixels the rows and headers dim themselves and the
// effect draws the list as it is: as an effect it would first render the list into a picture,
// which sends the whole window's pending geometry events on every paint of any part of the list.
// Elsewhere (a fractional pixel ratio), or while the empty state shows, it dims as a whole.
class WorkflowPaletteView::ListDimming : public QGraphicsOpacityEffect {
public:
    ListDimming(const WorkflowPaletteView* palette, QWidget* parent)
        : QGraphicsOpacityEffect(parent), m_palette(palette) {}

protected:
    void draw(QPainter* painter) override {
        if (onWholePixels(painter->device()) && !m_palette->isEmptyStateShown()) drawSource(painter);
        else QGraphicsOpacityEffect::draw(painter);
    }

private:
    const WorkflowPaletteView* m_palette;
};

// ---- Drag preview --------------------------------------------------------------------------------

QPixmap PaletteDragPreview::render(WorkflowStepKind kind, qreal dpr, const QPalette& palette) {
    const QFont font = systemFont(12, QFont::DemiBold);
    const QFontMetricsF fm(font);
    const double symbol = SymbolImage::sideFor(12);
    const QString title = displayName(kind);
    const QSizeF card(12 + symbol + 8 + fm.horizontalAdvance(title) + 12, std::max(symbol, fm.height()) + 14);
    const ShadowReach reach = shadowReach(6, QPointF(0, 2));
    const QSize size(int(std::ceil(card.width())) + reach.left + reach.right,
                     int(std::ceil(card.height())) + reach.top + reach.bottom);

    QPixmap pixmap(size * dpr);
    pixmap.setDevicePixelRatio(dpr);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF cardRect(QPointF(reach.left, reach.top), card);
    const QPainterPath shape = roundedRectPath(cardRect, 8);
    const ColorScheme scheme = colorSchemeOf(palette);
    paintShadow(painter, shape, QColor::fromRgbF(0, 0, 0, 0.15f), 6, QPointF(0, 2));
    painter.fillPath(shape, textBackgroundColor(scheme));
    painter.strokePath(shape, QPen(withOpacity(kindTint(kind), 0.5), 1));
    const QRectF symbolBox(cardRect.left() + 12, cardRect.center().y() - symbol / 2, symbol, symbol);
    SymbolImage::paint(painter, symbolBox, symbolName(kind), kindTint(kind), QFont::DemiBold);
    painter.setFont(font);
    painter.setPen(palette.color(QPalette::WindowText));
    painter.drawText(QRectF(symbolBox.right() + 8, cardRect.top(), fm.horizontalAdvance(title) + 1, cardRect.height()),
                     Qt::AlignVCenter | Qt::AlignLeft, title);
    return pixmap;
}

// ---- Row -----------------------------------------------------------------------------------------

PaletteRow::PaletteRow(WorkflowStepKind kind, QWidget* parent) : QWidget(parent), m_kind(kind) {
    setObjectName(toRaw(kind));
    setToolTip(QCoreApplication::translate("WorkflowPaletteView", toolTipText));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAttribute(Qt::WA_Hover);
    connect(&m_hover, &AnimatedReal::changed, this, qOverload<>(&QWidget::update));
}

PaletteRow::~PaletteRow() {
    // The popover is a child; it goes first, without telling a row that is half gone.
    if (m_docs) {
        disconnect(m_docs, nullptr, this, nullptr);
        delete m_docs.data();
    }
}

bool PaletteRow::showDocs() const { return m_docs != nullptr; }
PaletteDocsPopover* PaletteRow::docsPopover() const { return m_docs; }

QSize PaletteRow::sizeHint() const { return {160, 6 + 26 + 6}; }
QSize PaletteRow::minimumSizeHint() const { return {80, 6 + 26 + 6}; }
bool PaletteRow::hasHeightForWidth() const { return true; }

void PaletteRow::setHovered(bool hovered) {
    if (hovered == m_hovered) return;
    m_hovered = hovered;
    m_hover.animateTo(hovered ? 1.0 : 0.0, 120, QEasingCurve::OutCubic);
    update();
}

void PaletteRow::enterEvent(QEnterEvent* event) {
    setHovered(true);
    QWidget::enterEvent(event);
}

void PaletteRow::leaveEvent(QEvent* event) {
    setHovered(false);
    QWidget::leaveEvent(event);
}

void PaletteRow::leaveList() {
    m_hovered = false;
    m_hover.setValue(0);
    m_pressAt.reset();
    if (m_docs) m_docs->close();
}

bool PaletteRow::addToCanvas() {
    if (!m_addStep || !isEnabled()) return false;
    m_addStep(m_kind);
    return true;
}

void PaletteRow::toggleDocs() {
    if (m_docs) {
        m_docs->close();
        return;
    }
    auto* docs = new PaletteDocsPopover(m_kind, this);
    // A press that closes the popover outside it is not passed on, so the press on this row
    // that closes it does not open it again.
    docs->setAttribute(Qt::WA_NoMouseReplay);
    m_docs = docs;
    connect(docs, &PaletteDocsPopover::closed, this, [this, docs] {
        if (m_docs == docs) m_docs = nullptr;
        docs->deleteLater();
        update();
    });
    docs->showBeside(this);
}

QDrag* PaletteRow::makeDrag() {
    auto* drag = new QDrag(this);
    auto* mime = new QMimeData;
    mime->setText(toRaw(m_kind));
    drag->setMimeData(mime);
    const qreal dpr = devicePixelRatioF();
    const QPixmap preview = PaletteDragPreview::render(m_kind, dpr, palette());
    drag->setPixmap(preview);
    drag->setHotSpot(QPoint(int(preview.width() / dpr / 2), int(preview.height() / dpr / 2)));
    return drag;
}

void PaletteRow::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    m_pressAt = event->position().toPoint();
    event->accept();
}

void PaletteRow::mouseMoveEvent(QMouseEvent* event) {
    if (!m_pressAt || !(event->buttons() & Qt::LeftButton)) return;
    if ((event->position().toPoint() - *m_pressAt).manhattanLength() < QApplication::startDragDistance()) return;
    m_pressAt.reset();
    QDrag* drag = makeDrag();
    // Offered as a copy only: the canvas adds a node and the palette keeps its row.
    if (m_runDrag) m_runDrag(drag, Qt::CopyAction, Qt::CopyAction);
    else drag->exec(Qt::CopyAction, Qt::CopyAction);
    drag->deleteLater();
}

void PaletteRow::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !m_pressAt) return;
    m_pressAt.reset();
    if (rect().contains(event->position().toPoint())) toggleDocs();
}

void PaletteRow::setDimming(qreal opacity) {
    if (opacity == m_dimming) return;
    m_dimming = opacity;
    update();
}

void PaletteRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QPalette::ColorGroup group = palette().currentColorGroup();
    const qreal hover = std::clamp(m_hover.value(), 0.0, 1.0);
    if (m_dimming >= 1.0 || !onWholePixels(painter.device())) {
        paintLook(painter, group, hover);
        return;
    }
    // Dimmed as the list's dimming effect shows it (see paintListPart), from the picture of the
    // look kept while the look stays the same.
    const QImage& look = lookPicture(painter.device()->devicePixelRatio(), group, hover);
    painter.setOpacity(m_dimming);
    painter.drawImage(QPointF(0, 0), look);
}

void PaletteRow::prepareLockedLook() const {
    // A locked list is disabled and leaves no row hovered.
    lookPicture(devicePixelRatio(), QPalette::Disabled, 0.0);
}

PaletteRow::LookKey PaletteRow::lookKey(qreal dpr, QPalette::ColorGroup group, qreal hover) const {
    QPalette drawn = palette();
    drawn.setCurrentColorGroup(group);
    return {size(), dpr, hover, drawn.color(QPalette::WindowText), textBackgroundColor(colorSchemeOf(drawn)),
            shownTitle(), font(), layoutDirection()};
}

const QImage& PaletteRow::lookPicture(qreal dpr, QPalette::ColorGroup group, qreal hover) const {
    const LookKey key = lookKey(dpr, group, hover);
    if (m_look.isNull() || !(key == m_lookKey)) {
        m_look = QImage(size() * dpr, QImage::Format_ARGB32_Premultiplied);
        m_look.setDevicePixelRatio(dpr);
        m_look.fill(Qt::transparent);
        if (!m_look.isNull()) {
            QPainter painter(&m_look);
            // What a painter on the row starts with.
            painter.setFont(key.font);
            painter.setLayoutDirection(key.direction);
            paintLook(painter, group, hover);
        }
        m_lookKey = key;
    }
    return m_look;
}

void PaletteRow::paintLook(QPainter& painter, QPalette::ColorGroup group, qreal p) const {
    QPalette drawn = palette();
    drawn.setCurrentColorGroup(group);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor tint = kindTint(m_kind);
    const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const QPainterPath shape = roundedRectPath(frame, 8);

    // The plain fill fades out as the tinted one fades in.
    painter.fillPath(shape, withOpacity(textBackgroundColor(colorSchemeOf(drawn)), 1 - p));
    painter.fillPath(shape, withOpacity(tint, 0.08 * p));
    painter.strokePath(shape, QPen(mixColors(withOpacity(brandBorder(), 0.3), withOpacity(tint, 0.45), p), 0.5 + 0.5 * p));

    const QRectF tile(8, (height() - 26) / 2.0, 26, 26);
    paintKindTile(painter, tile, m_kind, 6, 0.15, 12);

    const double info = SymbolImage::sideFor(11);
    const QRectF infoBox(width() - 8 - info, (height() - info) / 2, info, info);
    SymbolImage::paint(painter, infoBox, QStringLiteral("info.circle"), withOpacity(brandMuted(), 0.45 + 0.45 * p));

    painter.setFont(systemFont(12));
    painter.setPen(drawn.color(QPalette::WindowText));
    painter.drawText(titleBox(), Qt::AlignVCenter | Qt::AlignLeft, shownTitle());
}

QRectF PaletteRow::titleBox() const {
    QRectF box = titleBoxAt(width());
    box.setHeight(height());
    return box;
}

QRectF PaletteRow::titleBoxAt(int rowWidth) {
    // Between the kind's tile (8 + 26) and the info symbol at the trailing edge, 10 apart from each.
    const double info = SymbolImage::sideFor(11);
    const double left = 8 + 26 + 10;
    return QRectF(left, 0, std::max(0.0, rowWidth - 8 - info - 10 - left), 0);
}

QString PaletteRow::shownTitle() const { return titleAt(m_kind, systemFont(12), titleBox().width()); }

QString PaletteRow::titleAt(WorkflowStepKind kind, const QFont& font, qreal width) {
    // Worked out for all kinds at once and kept for the last few fonts and widths: every row of a
    // palette asks at the same width, and a layout fitting the list beside its scroll bar and
    // without it asks at two widths in turn, which would each undo the other's titles.
    struct Kept {
        QFont font;
        qreal width = -1;
        QMap<WorkflowStepKind, QString> titles;
    };
    static std::vector<Kept> kept; // the most recently asked first
    constexpr std::size_t keptWidths = 4;
    auto found = std::find_if(kept.begin(), kept.end(), [&](const Kept& k) { return k.width == width && k.font == font; });
    if (found != kept.end()) {
        std::rotate(kept.begin(), found, found + 1);
    } else {
        if (kept.size() == keptWidths) kept.pop_back();
        kept.insert(kept.begin(), Kept{font, width, {}});
        QMap<WorkflowStepKind, QString>& titles = kept.front().titles;
        const QFontMetricsF metrics(font);
        // A name too long for one line goes on to a second at a word break, so that names that
        // begin alike ("On Device …") still read whole at the start and apart at the end; only
        // what does not fit on the second line is cut, there.
        const auto titled = [&](const QString& name, Qt::TextElideMode mode) {
            if (metrics.horizontalAdvance(name) <= width) return name;
            const QStringList words = name.split(QLatin1Char(' '));
            for (qsizetype k = words.size() - 1; k >= 1; --k) {
                const QString first = words.mid(0, k).join(QLatin1Char(' '));
                if (metrics.horizontalAdvance(first) > width) continue;
                return first + QLatin1Char('\n') + metrics.elidedText(words.mid(k).join(QLatin1Char(' ')), mode, width);
            }
            return metrics.elidedText(name, mode, width);
        };
        const auto kinds = allCases<WorkflowStepKind>();
        QMap<WorkflowStepKind, int> mode; // 0 cut at the end, 1 in the middle, 2 at the start
        const Qt::TextElideMode modes[] = {Qt::ElideRight, Qt::ElideMiddle, Qt::ElideLeft};
        for (const WorkflowStepKind k : kinds) titles.insert(k, titled(displayName(k), Qt::ElideRight));
        for (int round = 0; round < 2; ++round) {
            QHash<QString, int> seen;
            for (const WorkflowStepKind k : kinds) ++seen[titles.value(k)];
            bool changed = false;
            for (const WorkflowStepKind k : kinds) {
                if (seen.value(titles.value(k)) < 2 || mode.value(k) >= 2) continue;
                mode[k] = mode.value(k) + 1;
                titles[k] = titled(displayName(k), modes[mode[k]]);
                changed = true;
            }
            if (!changed) break;
        }
    }
    return kept.front().titles.value(kind, displayName(kind));
}

int PaletteRow::heightForWidth(int width) const {
    const QFont font = systemFont(12);
    const int lines = int(titleAt(m_kind, font, titleBoxAt(width).width()).count(QLatin1Char('\n'))) + 1;
    return std::max(6 + 26 + 6, 6 + int(std::ceil(lines * QFontMetricsF(font).lineSpacing())) + 6);
}

void PaletteRow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // A cut title gives its full name on hover, above what the row does.
    const QString hint = QCoreApplication::translate("WorkflowPaletteView", toolTipText);
    const QString name = displayName(m_kind);
    setToolTip(shownTitle() == name ? hint : name + QLatin1Char('\n') + hint);
    // A title that goes on to a second line, or back to one, changes the row's height.
    if (heightForWidth(width()) != height()) updateGeometry();
}

// ---- Section header ------------------------------------------------------------------------------

PaletteSectionHeader::PaletteSectionHeader(WorkflowStepCategory category, QWidget* parent)
    : QAbstractButton(parent), m_category(category) {
    setText(toRaw(category));
    setCursor(Qt::PointingHandCursor);
    // Reached with Tab; Space collapses or expands the section.
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QString PaletteSectionHeader::chevronSymbol() const {
    return m_collapsed ? QStringLiteral("chevron.right") : QStringLiteral("chevron.down");
}

void PaletteSectionHeader::setState(const QString& countText, bool collapsed) {
    if (countText == m_count && collapsed == m_collapsed) return;
    m_count = countText;
    m_collapsed = collapsed;
    update();
}

QSize PaletteSectionHeader::sizeHint() const {
    const QFontMetricsF title(systemFont(10, QFont::DemiBold));
    const QFontMetricsF badge(systemFont(9, QFont::Normal, SystemFontDesign::monospaced));
    return {160, int(std::ceil(std::max({title.height(), badge.height() + 2, SymbolImage::sideFor(9)})))};
}

void PaletteSectionHeader::setDimming(qreal opacity) {
    if (opacity == m_dimming) return;
    m_dimming = opacity;
    update();
}

void PaletteSectionHeader::paintEvent(QPaintEvent*) {
    if (hasFocus()) {
        QPainter painter(this);
        paintLook(painter);
        paintPaletteFocusRing(painter, *this, 4);
        return;
    }
    paintListPart(this, m_dimming, [this](QPainter& painter) { paintLook(painter); },
                  [this](qreal dpr, const std::function<QImage()>& make) {
                      // Kept as the render cache keeps looks (its row in docs/render-tricks.md: keptLooks).
                      if (!renderTrickOn(RenderTrick::keptLooks)) return make();
                      const SectionHeaderLook look{size(), dpr,      text(), m_count, chevronSymbol(),
                                                   palette(), font().toString(), layoutDirection()};
                      return RenderCache::shared().picture(look, make);
                  });
}

void PaletteSectionHeader::paintLook(QPainter& painter) const {
    painter.setRenderHint(QPainter::Antialiasing);
    const double h = height();
    const double chevron = SymbolImage::sideFor(9);
    SymbolImage::paint(painter, QRectF(6, (h - chevron) / 2, chevron, chevron), chevronSymbol(), brandMuted(),
                       QFont::DemiBold);

    const QFont badgeFont = systemFont(9, QFont::Normal, SystemFontDesign::monospaced);
    const QFontMetricsF badgeMetrics(badgeFont);
    const double badgeWidth = badgeMetrics.horizontalAdvance(m_count) + 10;
    const double badgeHeight = badgeMetrics.height() + 2;
    const QRectF badge(width() - 6 - badgeWidth, (h - badgeHeight) / 2, badgeWidth, badgeHeight);
    painter.fillPath(capsulePath(badge), withOpacity(brandBorder(), 0.25));
    painter.setFont(badgeFont);
    // The count stands on the badge's own wash, which in the dark scheme lightens what is under it.
    const ColorScheme scheme = colorSchemeOf(palette());
    painter.setPen(textToneOnTint(brandMuted(), brandBorder(), 0.25, scheme));
    painter.drawText(badge, Qt::AlignCenter, m_count);

    const QFont titleFont = systemFont(10, QFont::DemiBold);
    painter.setFont(titleFont);
    painter.setPen(textTone(brandMuted(), scheme));
    const double titleLeft = 6 + chevron + 4;
    const QRectF titleBox(titleLeft, 0, std::max(0.0, badge.left() - 4 - titleLeft), h);
    painter.drawText(titleBox, Qt::AlignVCenter | Qt::AlignLeft,
                     QFontMetricsF(titleFont).elidedText(text(), Qt::ElideRight, titleBox.width()));
}

// ---- Palette -------------------------------------------------------------------------------------

WorkflowPaletteView::WorkflowPaletteView(std::shared_ptr<WorkflowBloc> bloc, bool isLocked, QWidget* parent)
    : QWidget(parent), m_bloc(std::move(bloc)) {
    setObjectName(QStringLiteral("WorkflowPaletteView"));
    setMinimumWidth(minimumWidth);
    setMaximumWidth(maximumWidth);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    setAttribute(Qt::WA_StyledBackground, false);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Header.
    auto* header = new QHBoxLayout;
    header->setContentsMargins(14, 14, 14, 8);
    header->setSpacing(6);
    auto* steps = new QLabel(QStringLiteral("Steps").toUpper(), this);
    steps->setTextFormat(Qt::PlainText);
    steps->setFont(systemFont(11, QFont::DemiBold));
    // Toned for the scheme in force: the plain grey reads too faintly on the dark column.
    setSchemeTextColor(steps, brandMuted());
    header->addWidget(steps);
    header->addSpacing(8);
    header->addStretch(1);
    m_guideButton = new PaletteGuideButton(this);
    connect(m_guideButton, &QAbstractButton::clicked, this, [this] { setShowNodeGuide(true); });
    header->addWidget(m_guideButton);
    column->addLayout(header);

    // Search field.
    auto* searchRow = new QHBoxLayout;
    searchRow->setContentsMargins(14, 0, 14, 10);
    m_search = new StepSearchField({QMargins(8, 6, 8, 6), 6, [](const QWidget& w) { return textBackgroundColor(w); }, 12},
                                   this);
    m_field = m_search->lineEdit();
    m_clear = m_search->clearButton();
    m_clear->setToolTip(QCoreApplication::translate("WorkflowPaletteView", clearToolTip));
    m_clear->setAccessibleName(m_clear->toolTip());
    searchRow->addWidget(m_search);
    column->addLayout(searchRow);
    connect(m_search, &StepSearchField::textChanged, this, &WorkflowPaletteView::searchChanged);

    // List.
    m_scroll = makeVerticalScrollArea(this);
    // Tab goes from header to header, the list scrolling to each; the list itself is no stop.
    m_scroll->setFocusPolicy(Qt::NoFocus);
    // Also when the focus comes into the list from outside it (the search field, Shift+Tab from
    // the next pane), which the scroll area does not see.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        if (now && m_listContent->isAncestorOf(now)) m_scroll->ensureWidgetVisible(now, 0, 8);
    });
    m_listContent = new QWidget;
    auto* list = new QVBoxLayout(m_listContent);
    list->setContentsMargins(10, 0, 10, 14);
    list->setSpacing(14);
    for (const WorkflowStepCategory c : allCases<WorkflowStepCategory>()) {
        const auto kinds = rankedPaletteKinds(c, {});
        if (!kinds) continue; // a category without kinds is never listed
        SectionView section;
        section.category = c;
        section.box = new QWidget(m_listContent);
        section.layout = new QVBoxLayout(section.box);
        section.layout->setContentsMargins(0, 0, 0, 0);
        section.layout->setSpacing(6);
        section.header = new PaletteSectionHeader(c, section.box);
        connect(section.header, &QAbstractButton::clicked, this, [this, c] { toggleSection(c); });
        section.layout->addWidget(section.header);
        for (const WorkflowStepKind kind : *kinds) {
            auto* row = new PaletteRow(kind, section.box);
            row->setVisible(false);
            section.rows.append(row);
        }
        list->addWidget(section.box);
        m_sections.append(section);
    }
    m_empty = new QWidget(m_listContent);
    auto* empty = new QVBoxLayout(m_empty);
    empty->setContentsMargins(0, 18, 0, 0);
    empty->setSpacing(6);
    empty->addWidget(new SymbolView(QStringLiteral("magnifyingglass"), 18, QFont::Normal, withOpacity(brandMuted(), 0.6),
                                    m_empty),
                     0, Qt::AlignHCenter);
    m_emptyLabel = new QLabel(m_empty);
    // What the user typed is shown as typed, never read as markup.
    m_emptyLabel->setTextFormat(Qt::PlainText);
    m_emptyLabel->setWordWrap(true);
    m_emptyLabel->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_emptyLabel->setFont(systemFont(11));
    setSchemeTextColor(m_emptyLabel, brandMuted());
    empty->addWidget(m_emptyLabel);
    m_empty->setMinimumHeight(80 + 18);
    m_empty->setVisible(false);
    list->addWidget(m_empty);
    list->addStretch(1);
    m_scroll->setWidget(m_listContent);
    // The scroll area fills what it holds; the list lies on the column's own background.
    m_listContent->setAutoFillBackground(false);
    column->addWidget(m_scroll, 1);

    // The dimming lies on the scroll area's window onto the list, not on the list: an effect
    // renders all of the widget it lies on into a picture first, and the list is many rows taller
    // than what shows of it. The window has no fill of its own, so the picture holds the same rows.
    m_dim = new ListDimming(this, m_scroll->viewport());
    m_dim->setOpacity(lockedOpacity);
    m_dim->setEnabled(false);
    m_scroll->viewport()->setGraphicsEffect(m_dim);

    refresh();
    setLocked(isLocked);
}

WorkflowPaletteView::~WorkflowPaletteView() {
    if (m_guide) delete m_guide.data();
}

QSize WorkflowPaletteView::sizeHint() const { return {idealWidth, QWidget::sizeHint().height()}; }

void WorkflowPaletteView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    fillRectInBands(painter, rect(), withOpacity(brandSurface().resolve(palette()), 0.5));
}

void WorkflowPaletteView::setLocked(bool locked) {
    m_locked = locked;
    m_listContent->setEnabled(!locked);
    m_dim->setEnabled(locked);
    const qreal opacity = listOpacity();
    for (SectionView& s : m_sections) {
        s.header->setDimming(opacity);
        for (PaletteRow* row : std::as_const(s.rows)) {
            if (locked) row->leaveList();
            row->setDimming(opacity);
        }
    }
}

void WorkflowPaletteView::prepareLock() const {
    if (m_locked) return;
    const QRect window = m_scroll->viewport()->rect();
    for (const SectionView& s : m_sections)
        for (PaletteRow* row : s.listedRows)
            if (row->isVisible() && QRect(row->mapTo(m_scroll->viewport(), QPoint(0, 0)), row->size()).intersects(window))
                row->prepareLockedLook();
}

qreal WorkflowPaletteView::listOpacity() const { return m_dim->isEnabled() ? m_dim->opacity() : 1.0; }

QString WorkflowPaletteView::search() const { return m_field->text(); }

void WorkflowPaletteView::setSearch(const QString& text) { m_field->setText(text); }

void WorkflowPaletteView::searchChanged(const QString& text) {
    // A search that starts shows every section; ending it leaves the sections as they are.
    if (m_lastSearch.isEmpty() && !text.isEmpty()) m_collapsed.clear();
    m_lastSearch = text;
    refresh();
}

void WorkflowPaletteView::toggleSection(WorkflowStepCategory category) {
    if (m_locked) return;
    if (!m_collapsed.remove(category)) m_collapsed.insert(category);
    refresh();
}

bool WorkflowPaletteView::showNodeGuide() const { return m_guide != nullptr; }
WorkflowNodeGuideSheet* WorkflowPaletteView::nodeGuide() const { return m_guide; }

void WorkflowPaletteView::setShowNodeGuide(bool show) {
    if (show == showNodeGuide()) return;
    if (!show) {
        WorkflowNodeGuideSheet* guide = m_guide;
        m_guide = nullptr;
        guide->close();
        guide->deleteLater();
        return;
    }
    QPointer<WorkflowPaletteView> self(this);
    auto* guide = new WorkflowNodeGuideSheet([self] {
        if (self) self->setShowNodeGuide(false);
    }, window());
    m_guide = guide;
    // Closed any other way (Escape, the window manager): the palette hears of it all the same.
    connect(guide, &QDialog::finished, this, [this, guide] {
        if (m_guide == guide) setShowNodeGuide(false);
    });
    guide->open();
}

QStringList WorkflowPaletteView::paletteQueryTokens() const { return ostrel::paletteQueryTokens(search()); }

QList<WorkflowPaletteView::Section> WorkflowPaletteView::sections() const {
    const QStringList tokens = paletteQueryTokens();
    QList<Section> out;
    for (const WorkflowStepCategory c : allCases<WorkflowStepCategory>())
        if (auto kinds = rankedPaletteKinds(c, tokens)) out.append({c, std::move(*kinds)});
    return out;
}

QString WorkflowPaletteView::countText(WorkflowStepCategory category, const QStringList& tokens, qsizetype shown) {
    const qsizetype total = paletteCategorySize(category);
    if (!tokens.isEmpty() && shown != total) return QStringLiteral("%1/%2").arg(shown).arg(total);
    return QString::number(total);
}

void WorkflowPaletteView::refresh() {
    const QStringList tokens = paletteQueryTokens();
    bool anySection = false;
    for (SectionView& s : m_sections) {
        const auto ranked = rankedPaletteKinds(s.category, tokens);
        QList<PaletteRow*> listed;
        if (ranked) {
            anySection = true;
            const bool collapsed = m_collapsed.contains(s.category);
            s.header->setState(countText(s.category, tokens, ranked->size()), collapsed);
            if (!collapsed)
                for (const WorkflowStepKind kind : *ranked)
                    for (PaletteRow* row : std::as_const(s.rows))
                        if (row->kind() == kind) listed.append(row);
        }
        for (PaletteRow* row : std::as_const(s.listedRows))
            if (!listed.contains(row)) {
                row->leaveList();
                row->setVisible(false);
            }
        if (listed != s.listedRows) {
            for (PaletteRow* row : std::as_const(s.listedRows)) s.layout->removeWidget(row);
            for (PaletteRow* row : std::as_const(listed)) s.layout->addWidget(row);
            s.listedRows = listed;
        }
        for (PaletteRow* row : std::as_const(listed)) row->setVisible(true);
        s.box->setVisible(ranked.has_value());
    }
    m_empty->setVisible(!anySection);
    if (!anySection)
        m_emptyLabel->setText(
            QCoreApplication::translate("WorkflowPaletteView", "No nodes match \"%1\"").arg(search()));
}

PaletteSectionHeader* WorkflowPaletteView::sectionHeader(WorkflowStepCategory category) const {
    for (const SectionView& s : m_sections)
        if (s.category == category && !s.box->isHidden()) return s.header;
    return nullptr;
}

QList<PaletteRow*> WorkflowPaletteView::listedRows(WorkflowStepCategory category) const {
    for (const SectionView& s : m_sections)
        if (s.category == category && !s.box->isHidden()) return s.listedRows;
    return {};
}

PaletteRow* WorkflowPaletteView::row(WorkflowStepKind kind) const {
    for (PaletteRow* r : listedRows(category(kind)))
        if (r->kind() == kind) return r;
    return nullptr;
}

bool WorkflowPaletteView::isEmptyStateShown() const { return !m_empty->isHidden(); }

void WorkflowPaletteView::setStepAdder(const PaletteRow::StepAdder& adder) {
    for (SectionView& s : m_sections)
        for (PaletteRow* row : std::as_const(s.rows)) row->setStepAdder(adder);
}

void WorkflowPaletteView::setDragRunner(PaletteRow::DragRunner runner) {
    for (SectionView& s : m_sections)
        for (PaletteRow* row : std::as_const(s.rows)) row->setDragRunner(runner);
}

} // namespace ostrel
