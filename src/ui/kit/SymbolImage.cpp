#include "ui/kit/SymbolImage.h"

#include "ui/kit/FocusRing.h"
#include "ui/kit/KeyActivation.h"
#include "ui/kit/KitResources.h"
#include "ui/render/RenderCache.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFile>
#include <QHash>
#include <QImage>
#include <QPainterPath>
#include <QSvgRenderer>
#include <QtMath>

#include <map>
#include <memory>

namespace ostrel {

namespace {

// Symbol name -> file in the icon set. The one place where the two vocabularies meet.
const std::map<QString, QString>& symbolTable() {
    static const std::map<QString, QString> table = {
        {QStringLiteral("ant.fill"), QStringLiteral("bug-filled")},
        {QStringLiteral("antenna.radiowaves.left.and.right"), QStringLiteral("antenna")},
        {QStringLiteral("antenna.radiowaves.left.and.right.slash"), QStringLiteral("antenna-off")},
        {QStringLiteral("applewatch"), QStringLiteral("device-watch")},
        {QStringLiteral("arrow.clockwise"), QStringLiteral("refresh")},
        {QStringLiteral("arrow.counterclockwise"), QStringLiteral("rotate")},
        {QStringLiteral("arrow.down.circle.fill"), QStringLiteral("circle-arrow-down-filled")},
        {QStringLiteral("arrow.triangle.2.circlepath"), QStringLiteral("repeat")},
        {QStringLiteral("arrow.up.left.and.arrow.down.right"), QStringLiteral("arrows-diagonal")},
        {QStringLiteral("bell.fill"), QStringLiteral("bell-filled")},
        {QStringLiteral("bell.slash.fill"), QStringLiteral("bell-off")},
        {QStringLiteral("bolt.horizontal.circle"), QStringLiteral("bolt")},
        {QStringLiteral("bolt.slash"), QStringLiteral("bolt-off")},
        {QStringLiteral("bolt.slash.fill"), QStringLiteral("bolt-off")},
        {QStringLiteral("checkmark"), QStringLiteral("check")},
        {QStringLiteral("checkmark.circle.fill"), QStringLiteral("circle-check-filled")},
        {QStringLiteral("chevron.down"), QStringLiteral("chevron-down")},
        {QStringLiteral("chevron.left"), QStringLiteral("chevron-left")},
        {QStringLiteral("chevron.right"), QStringLiteral("chevron-right")},
        {QStringLiteral("chevron.up"), QStringLiteral("chevron-up")},
        {QStringLiteral("clock"), QStringLiteral("clock")},
        {QStringLiteral("doc.on.clipboard.fill"), QStringLiteral("clipboard-filled")},
        {QStringLiteral("doc.on.doc"), QStringLiteral("copy")},
        {QStringLiteral("doc.text"), QStringLiteral("file-text")},
        {QStringLiteral("dot.radiowaves.left.and.right"), QStringLiteral("broadcast")},
        {QStringLiteral("dot.radiowaves.up.forward"), QStringLiteral("access-point")},
        {QStringLiteral("exclamationmark.triangle"), QStringLiteral("alert-triangle")},
        {QStringLiteral("exclamationmark.triangle.fill"), QStringLiteral("alert-triangle-filled")},
        {QStringLiteral("gearshape"), QStringLiteral("settings")},
        {QStringLiteral("headphones"), QStringLiteral("headphones")},
        {QStringLiteral("heart.text.square"), QStringLiteral("heart-rate-monitor")},
        {QStringLiteral("iphone"), QStringLiteral("device-mobile")},
        {QStringLiteral("keyboard"), QStringLiteral("keyboard")},
        {QStringLiteral("laptopcomputer"), QStringLiteral("device-laptop")},
        {QStringLiteral("line.3.horizontal.decrease.circle"), QStringLiteral("filter")},
        {QStringLiteral("line.3.horizontal.decrease.circle.fill"), QStringLiteral("filter-filled")},
        {QStringLiteral("link"), QStringLiteral("link")},
        {QStringLiteral("lock.shield"), QStringLiteral("shield-lock")},
        {QStringLiteral("magnifyingglass"), QStringLiteral("search")},
        {QStringLiteral("minus.magnifyingglass"), QStringLiteral("zoom-out")},
        {QStringLiteral("paperplane.fill"), QStringLiteral("send-filled")},
        {QStringLiteral("play.circle.fill"), QStringLiteral("circle-caret-right-filled")},
        {QStringLiteral("play.fill"), QStringLiteral("player-play-filled")},
        {QStringLiteral("plus.circle.fill"), QStringLiteral("circle-plus-filled")},
        {QStringLiteral("plus.magnifyingglass"), QStringLiteral("zoom-in")},
        {QStringLiteral("rectangle.connected.to.line.below"), QStringLiteral("sitemap")},
        {QStringLiteral("rectangle.dashed"), QStringLiteral("square-dashed")},
        {QStringLiteral("sidebar.left"), QStringLiteral("layout-sidebar")},
        {QStringLiteral("star"), QStringLiteral("star")},
        {QStringLiteral("star.fill"), QStringLiteral("star-filled")},
        {QStringLiteral("tray"), QStringLiteral("inbox")},
        {QStringLiteral("stop.circle.fill"), QStringLiteral("player-stop-filled")},
        {QStringLiteral("stop.fill"), QStringLiteral("player-stop-filled")},
        {QStringLiteral("wave.3.right.circle.fill"), QStringLiteral("wave-circle-filled")},
        {QStringLiteral("xmark"), QStringLiteral("x")},
        {QStringLiteral("xmark.circle.fill"), QStringLiteral("circle-x-filled")},
        // Step kinds, and the workflow canvas's controls.
        {QStringLiteral("stop.circle"), QStringLiteral("circle-square")},
        {QStringLiteral("xmark.circle"), QStringLiteral("circle-x")},
        {QStringLiteral("list.bullet.rectangle"), QStringLiteral("list-details")},
        {QStringLiteral("square.stack.3d.up"), QStringLiteral("stack-2")},
        {QStringLiteral("arrow.down.doc"), QStringLiteral("file-download")},
        {QStringLiteral("arrow.up.doc"), QStringLiteral("file-upload")},
        {QStringLiteral("bell.slash"), QStringLiteral("bell-off")},
        {QStringLiteral("hourglass"), QStringLiteral("hourglass")},
        {QStringLiteral("arrow.triangle.branch"), QStringLiteral("arrows-split")},
        {QStringLiteral("arrow.triangle.merge"), QStringLiteral("arrows-join")},
        {QStringLiteral("shield.lefthalf.filled"), QStringLiteral("shield-half-filled")},
        {QStringLiteral("questionmark.diamond"), QStringLiteral("help-hexagon")},
        {QStringLiteral("bell.badge"), QStringLiteral("bell-ringing")},
        {QStringLiteral("tag"), QStringLiteral("tag")},
        {QStringLiteral("wand.and.stars"), QStringLiteral("wand")},
        {QStringLiteral("ruler"), QStringLiteral("ruler")},
        {QStringLiteral("doc.text.magnifyingglass"), QStringLiteral("file-search")},
        {QStringLiteral("square.and.pencil"), QStringLiteral("edit")},
        {QStringLiteral("network"), QStringLiteral("world")},
        {QStringLiteral("tablecells"), QStringLiteral("table")},
        {QStringLiteral("square.and.arrow.down.on.square"), QStringLiteral("device-floppy")},
        {QStringLiteral("sensor.tag.radiowaves.forward"), QStringLiteral("radar")},
        {QStringLiteral("personalhotspot"), QStringLiteral("plug-connected")},
        {QStringLiteral("personalhotspot.slash"), QStringLiteral("plug-connected-x")},
        {QStringLiteral("bell.and.waves.left.and.right"), QStringLiteral("bell-ringing-2")},
        {QStringLiteral("alarm"), QStringLiteral("alarm")},
        {QStringLiteral("alarm.waves.left.and.right"), QStringLiteral("alarm-off")},
        {QStringLiteral("arrow.clockwise.circle"), QStringLiteral("rotate-clockwise-2")},
        {QStringLiteral("rectangle.stack.badge.person.crop"), QStringLiteral("packages")},
        {QStringLiteral("checkmark.seal"), QStringLiteral("rosette-discount-check")},
        {QStringLiteral("text.bubble"), QStringLiteral("message")},
        {QStringLiteral("function"), QStringLiteral("math-function")},
        {QStringLiteral("plus.forwardslash.minus"), QStringLiteral("plus-minus")},
        {QStringLiteral("arrow.triangle.swap"), QStringLiteral("arrows-exchange")},
        {QStringLiteral("stopwatch"), QStringLiteral("stopwatch")},
        {QStringLiteral("bell.badge.fill"), QStringLiteral("bell-ringing-filled")},
        {QStringLiteral("checkerboard.shield"), QStringLiteral("shield-check")},
        {QStringLiteral("curlybraces"), QStringLiteral("braces")},
        {QStringLiteral("dice"), QStringLiteral("dice-5")},
        {QStringLiteral("infinity"), QStringLiteral("infinity")},
        {QStringLiteral("chevron.left.forwardslash.chevron.right"), QStringLiteral("code")},
        {QStringLiteral("wave.3.right"), QStringLiteral("wave-sine")},
        {QStringLiteral("rectangle.split.3x1"), QStringLiteral("columns-3")},
        {QStringLiteral("speedometer"), QStringLiteral("gauge")},
        {QStringLiteral("list.number"), QStringLiteral("list-numbers")},
        {QStringLiteral("location.fill"), QStringLiteral("location-filled")},
        {QStringLiteral("arrow.uturn.backward"), QStringLiteral("arrow-back-up")},
        {QStringLiteral("arrow.uturn.forward"), QStringLiteral("arrow-forward-up")},
        {QStringLiteral("plus"), QStringLiteral("plus")},
        {QStringLiteral("minus"), QStringLiteral("minus")},
        {QStringLiteral("lock.fill"), QStringLiteral("lock-filled")},
        {QStringLiteral("lock.open"), QStringLiteral("lock-open")},
        {QStringLiteral("arrow.down.right.and.arrow.up.left"), QStringLiteral("arrows-diagonal-minimize")},
        {QStringLiteral("map"), QStringLiteral("map")},
        {QStringLiteral("rectangle.dashed.and.paperclip"), QStringLiteral("drag-drop")},
        // Comment images and the snapshot's comment badge.
        {QStringLiteral("text.bubble.fill"), QStringLiteral("message-filled")},
        {QStringLiteral("photo"), QStringLiteral("photo")},
        {QStringLiteral("photo.badge.exclamationmark"), QStringLiteral("photo-exclamation")},
        {QStringLiteral("square.and.arrow.down"), QStringLiteral("download")},
        {QStringLiteral("1.magnifyingglass"), QStringLiteral("zoom-reset")},
        // The step palette and the node guide.
        {QStringLiteral("book.closed"), QStringLiteral("book-2")},
        {QStringLiteral("book.closed.fill"), QStringLiteral("book-2-filled")},
        {QStringLiteral("info.circle"), QStringLiteral("info-circle")},
        {QStringLiteral("arrow.right"), QStringLiteral("arrow-right")},
        // The node inspector.
        {QStringLiteral("slider.horizontal.3"), QStringLiteral("adjustments-horizontal")},
        {QStringLiteral("trash"), QStringLiteral("trash")},
        {QStringLiteral("info.circle.fill"), QStringLiteral("info-circle-filled")},
        {QStringLiteral("folder"), QStringLiteral("folder")},
        // The settings screen, the account card and the sign-in sheet.
        {QStringLiteral("person.crop.circle"), QStringLiteral("user-circle")},
        {QStringLiteral("paintpalette.fill"), QStringLiteral("palette-filled")},
        {QStringLiteral("command"), QStringLiteral("command")},
        {QStringLiteral("arrow.down.circle"), QStringLiteral("circle-arrow-down")},
        {QStringLiteral("arrow.up.right"), QStringLiteral("arrow-up-right")},
        {QStringLiteral("person.crop.circle.fill.badge.checkmark"), QStringLiteral("user-check")},
        {QStringLiteral("rectangle.portrait.and.arrow.right"), QStringLiteral("logout")},
        {QStringLiteral("person.crop.circle.badge.questionmark"), QStringLiteral("user-question")},
        {QStringLiteral("person.fill"), QStringLiteral("user-filled")},
        {QStringLiteral("envelope.badge.fill"), QStringLiteral("mail-filled")},
        // Node cards on the canvas: connection toasts, picker fields, the trigger badge.
        {QStringLiteral("exclamationmark.bubble"), QStringLiteral("message-exclamation")},
        {QStringLiteral("list.bullet.indent"), QStringLiteral("indent-increase")},
        {QStringLiteral("chevron.up.chevron.down"), QStringLiteral("selector")},
        {QStringLiteral("rectangle.stack.fill"), QStringLiteral("stack-2-filled")},
        {QStringLiteral("bolt.horizontal.fill"), QStringLiteral("bolt-filled")},
        {QStringLiteral("doc.on.clipboard"), QStringLiteral("clipboard")},
        // The GPS step editor, the map picker and the location primer.
        {QStringLiteral("location.slash.fill"), QStringLiteral("location-off")},
        {QStringLiteral("map.fill"), QStringLiteral("map-filled")},
        {QStringLiteral("mappin.and.ellipse"), QStringLiteral("map-pin")},
        {QStringLiteral("scope"), QStringLiteral("current-location")},
        {QStringLiteral("location.circle.fill"), QStringLiteral("current-location-filled")},
        {QStringLiteral("point.topleft.down.curvedto.point.bottomright.up"), QStringLiteral("route")},
        {QStringLiteral("gearshape.fill"), QStringLiteral("settings-filled")},
        // The replay's summary card: its success badge, the slowest step and the error lines. The set
        // has no tortoise and no crossed octagon; those two are drawn here on its grid and in its style.
        {QStringLiteral("checkmark.seal.fill"), QStringLiteral("rosette-discount-check-filled")},
        {QStringLiteral("tortoise.fill"), QStringLiteral("turtle-filled")},
        {QStringLiteral("xmark.octagon.fill"), QStringLiteral("octagon-x-filled")},
        // The workspace window: tab strip, grid, cards, conflicts sheet; the templates' icons.
        {QStringLiteral("square.grid.2x2"), QStringLiteral("layout-grid")},
        {QStringLiteral("plus.circle"), QStringLiteral("circle-plus")},
        {QStringLiteral("sparkles"), QStringLiteral("sparkles")},
        {QStringLiteral("checkmark.circle"), QStringLiteral("circle-check")},
        {QStringLiteral("circle"), QStringLiteral("circle")},
        {QStringLiteral("ellipsis.circle.fill"), QStringLiteral("dots-circle-horizontal-filled")},
        {QStringLiteral("square.and.arrow.up"), QStringLiteral("share-2")},
        {QStringLiteral("doc.fill"), QStringLiteral("file-filled")},
        {QStringLiteral("icloud.fill"), QStringLiteral("cloud-filled")},
        {QStringLiteral("doc.on.doc.fill"), QStringLiteral("copy-filled")},
        {QStringLiteral("battery.50"), QStringLiteral("battery-2")},
        {QStringLiteral("chart.line.uptrend.xyaxis"), QStringLiteral("chart-line")},
        {QStringLiteral("exclamationmark.shield"), QStringLiteral("shield-exclamation")},
        // The workflow editor frame: toolbar, share menu, simulator panel.
        {QStringLiteral("film"), QStringLiteral("movie")},
        {QStringLiteral("sidebar.right"), QStringLiteral("layout-sidebar-right")},
        {QStringLiteral("cpu"), QStringLiteral("cpu")},
        {QStringLiteral("cpu.fill"), QStringLiteral("cpu")},
        {QStringLiteral("play.circle"), QStringLiteral("circle-play")},
        {QStringLiteral("pause.circle"), QStringLiteral("circle-pause")},
        {QStringLiteral("forward.frame"), QStringLiteral("player-skip-forward")},
        {QStringLiteral("ant"), QStringLiteral("bug")},
        {QStringLiteral("power"), QStringLiteral("power")},
        {QStringLiteral("doc"), QStringLiteral("file")},
        // The run monitor: the banner's finished-with-errors mark and the summary's duration. The
        // set has neither filled form; both are drawn here on its grid, their marks cut through.
        {QStringLiteral("exclamationmark.circle.fill"), QStringLiteral("alert-circle-filled")},
        {QStringLiteral("clock.fill"), QStringLiteral("clock-filled")},
        {QStringLiteral("exclamationmark.shield.fill"), QStringLiteral("shield-exclamation-filled")},
        {QStringLiteral("checkmark.shield"), QStringLiteral("shield-check")},
        // The inspector's pickers and the write step's file import.
        {QStringLiteral("questionmark.app.dashed"), QStringLiteral("help-square-rounded")},
        {QStringLiteral("tray.and.arrow.down.fill"), QStringLiteral("download-filled")},
    };
    return table;
}

// Outline icons are drawn with a 2-unit line on a 24-unit grid; heavier font weights thicken it.
QByteArray strokeWidthFor(QFont::Weight weight) {
    if (weight <= QFont::Light) return "1.5";
    if (weight <= QFont::Normal) return "2";
    if (weight <= QFont::Medium) return "2.2";
    if (weight <= QFont::DemiBold) return "2.4";
    return "2.7";
}

// Renders the symbol's SVG into `target` of `painter`; false when the file is unusable. Off-screen
// pictures (the canvas snapshot of an export or a replay frame) draw symbols on worker threads. A
// QSvgRenderer is not safe to use from two threads at once, and no lock may be held while it
// renders (a thread that paints while holding a lock may wait for Qt's thread pool to fill its
// spans while the pool's threads wait for that lock), so each thread keeps its own renderers.
bool renderSymbolSvg(QPainter& painter, const QRectF& target, const QString& resource, QFont::Weight weight) {
    thread_local QHash<QString, std::shared_ptr<QSvgRenderer>> cache;
    const QString key = resource + QLatin1Char('@') + QString::number(int(weight));
    auto it = cache.constFind(key);
    if (it == cache.constEnd()) {
        QFile file(resource);
        QByteArray svg;
        if (file.open(QIODevice::ReadOnly)) svg = file.readAll();
        svg.replace("stroke-width=\"2\"", "stroke-width=\"" + strokeWidthFor(weight) + "\"");
        // The set paints with the current text colour; the mask only needs it opaque.
        svg.replace("currentColor", "#000000");
        it = cache.insert(key, std::make_shared<QSvgRenderer>(svg));
    }
    QSvgRenderer& renderer = *it.value();
    if (!renderer.isValid()) return false;
    renderer.render(&painter, target);
    return true;
}

QRectF squareIn(const QRectF& rect) {
    const qreal side = qMin(rect.width(), rect.height());
    return QRectF(rect.center().x() - side / 2, rect.center().y() - side / 2, side, side);
}

} // namespace

QString SymbolImage::resourceFor(const QString& symbolName) {
    const auto& table = symbolTable();
    auto it = table.find(symbolName);
    if (it == table.end()) return {};
    initKitResources();
    return QStringLiteral(":/ostrel/kit/symbols/") + it->second + QStringLiteral(".svg");
}

QStringList SymbolImage::knownNames() {
    QStringList names;
    for (const auto& [name, file] : symbolTable()) names << name;
    return names;
}

namespace {

// Renders the symbol as a mask of `pixels` and fills it with `brush` laid over `square` (logical
// pixels, `dpr` device pixels each).
QImage renderTinted(const QString& symbolName, QFont::Weight weight, const QRectF& square, qreal dpr, QSize pixels,
                    const QBrush& brush) {
    QImage mask(pixels, QImage::Format_ARGB32_Premultiplied);
    mask.fill(Qt::transparent);
    {
        QPainter p(&mask);
        p.setRenderHint(QPainter::Antialiasing);
        const QString resource = SymbolImage::resourceFor(symbolName);
        if (resource.isEmpty() || !renderSymbolSvg(p, QRectF(QPointF(0, 0), QSizeF(pixels)), resource, weight)) {
            // Neutral fallback: a dashed rounded square, visibly a placeholder.
            const qreal w = pixels.width();
            QPen pen(Qt::black, qMax(1.0, w / 12.0), Qt::DashLine);
            p.setPen(pen);
            p.drawRoundedRect(QRectF(w * 0.15, w * 0.15, w * 0.7, w * 0.7), w * 0.15, w * 0.15);
        }
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        // The brush is laid over the symbol's own square, so a gradient spans the symbol.
        p.scale(dpr, dpr);
        p.translate(-square.topLeft());
        p.fillRect(square, brush);
    }
    mask.setDevicePixelRatio(dpr);
    return mask;
}

// What decides the pixels of a symbol filled with one colour: not where it is drawn.
struct TintedSymbolLook {
    QString name;
    int weight;
    qreal side;
    qreal dpr;
    QColor color;
};

} // namespace

void SymbolImage::paint(QPainter& painter, const QRectF& rect, const QString& symbolName, const QBrush& brush,
                        QFont::Weight weight) {
    const QRectF square = squareIn(rect);
    if (square.isEmpty()) return;
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QSize pixels((square.size() * dpr).toSize().expandedTo(QSize(1, 1)));
    if (brush.style() != Qt::SolidPattern || !brush.transform().isIdentity()) {
        painter.drawImage(square.topLeft(), renderTinted(symbolName, weight, square, dpr, pixels, brush));
        return;
    }
    // A symbol in one colour is the same picture wherever it is drawn: rendering its vector
    // source on every paint costs far more than the blit, and rows of a list repaint the same
    // few symbols again and again. Kept by the process's render cache, under its budget; made
    // with none of its locks held (see renderSymbolSvg).
    const TintedSymbolLook look{symbolName, int(weight), square.width(), dpr, brush.color()};
    const QImage image = RenderCache::shared().picture(look, [&] {
        // Drawn at the origin: for one colour the place of the square changes nothing.
        return renderTinted(symbolName, weight, QRectF(QPointF(0, 0), square.size()), dpr, pixels, brush);
    });
    painter.drawImage(square.topLeft(), image);
}

QPixmap SymbolImage::pixmap(const QString& symbolName, qreal side, const QColor& color, QFont::Weight weight,
                            qreal devicePixelRatio) {
    QPixmap pm((QSizeF(side, side) * devicePixelRatio).toSize().expandedTo(QSize(1, 1)));
    pm.setDevicePixelRatio(devicePixelRatio);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    paint(p, QRectF(0, 0, side, side), symbolName, color, weight);
    return pm;
}

SymbolView::SymbolView(const QString& symbolName, qreal fontSize, QFont::Weight weight, const QBrush& brush,
                       QWidget* parent)
    : QWidget(parent), m_name(symbolName), m_fontSize(fontSize), m_weight(weight), m_brush(brush) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    const int side = qCeil(SymbolImage::sideFor(m_fontSize));
    setFixedSize(side, side);
}

void SymbolView::setSymbolName(const QString& name) {
    if (name == m_name) return;
    m_name = name;
    update();
}

void SymbolView::setBrush(const QBrush& brush) {
    m_brush = brush;
    update();
}

void SymbolView::setFrame(QSize size) { setFixedSize(size); }

QSize SymbolView::sizeHint() const {
    const int side = qCeil(SymbolImage::sideFor(m_fontSize));
    return {side, side};
}

void SymbolView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal side = SymbolImage::sideFor(m_fontSize);
    QRectF box(0, 0, side, side);
    box.moveCenter(QRectF(rect()).center());
    SymbolImage::paint(p, box, m_name, m_brush, m_weight);
}

} // namespace ostrel

namespace ostrel {

namespace {
// An icon-only button is named by what its tooltip says, unless it is given a name of its own.
class SymbolButtonAccessible final : public QAccessibleWidget {
public:
    explicit SymbolButtonAccessible(SymbolButton* button) : QAccessibleWidget(button, QAccessible::Button) {}
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name) {
            if (!widget()->accessibleName().isEmpty()) return widget()->accessibleName();
            return widget()->toolTip();
        }
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.pressed = static_cast<SymbolButton*>(widget())->isDown();
        return state;
    }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& name) override {
        if (name == pressAction() && widget()->isEnabled()) static_cast<SymbolButton*>(widget())->click();
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }
};

QAccessibleInterface* symbolButtonAccessible(const QString&, QObject* object) {
    auto* button = qobject_cast<SymbolButton*>(object);
    return button ? new SymbolButtonAccessible(button) : nullptr;
}
} // namespace

SymbolButton::SymbolButton(const QString& symbolName, qreal fontSize, QFont::Weight weight, QWidget* parent)
    : QAbstractButton(parent), m_name(symbolName), m_fontSize(fontSize), m_weight(weight) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFocusPolicy(Qt::NoFocus);
    KeyActivation::pressOnReturn(this);
    static const bool accessible = (QAccessible::installFactory(symbolButtonAccessible), true);
    Q_UNUSED(accessible);
}

void SymbolButton::setColor(const QColor& color) {
    // Screens set their buttons' tints on every refresh: the same tint costs no repaint.
    if (color == m_color) return;
    m_color = color;
    update();
}

void SymbolButton::setSymbolName(const QString& name) {
    if (name == m_name) return;
    m_name = name;
    update();
}

QSize SymbolButton::sizeHint() const {
    const int side = qCeil(SymbolImage::sideFor(m_fontSize)) + 4;
    return {side, side};
}

void SymbolButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor c = m_color.isValid() ? m_color : palette().color(QPalette::WindowText);
    if (isDown()) c = c.lighter(140);
    if (!isEnabled()) c.setAlphaF(c.alphaF() * 0.4f);
    const qreal side = SymbolImage::sideFor(m_fontSize);
    QRectF box(0, 0, side, side);
    box.moveCenter(QRectF(rect()).center());
    SymbolImage::paint(p, box, m_name, c, m_weight);
    // A button that takes Tab (most do not) shows that it has the focus.
    if (FocusRing::shows(*this)) {
        QPainterPath ring;
        ring.addRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 4, 4);
        FocusRing::paint(p, ring, *this);
    }
}

} // namespace ostrel
