#include "ui/editor/run/RunMonitorPainting.h"

#include "ui/kit/BrandPainting.h"
#include "ui/kit/BrandPalette.h"

#include <QFontMetricsF>
#include <QLabel>
#include <QWidget>
#include <QTextLayout>

#include <cmath>
#include <map>
#include <tuple>

namespace ostrel {

namespace {

// Device rows painted at once (see paintInBands): the raster engine hands a fill of about a
// hundred spans or more to its thread pool and waits. A capsule's round ends make a few spans a
// row, more at its top and bottom; a rectangle with fractional sides makes three.
constexpr int capsuleBandRows = 16;
constexpr int rectBandRows = 24;

} // namespace

QStringList endElidedLines(const QString& text, const QFont& font, qreal width, int maxLines) {
    QStringList lines;
    if (text.isEmpty() || maxLines <= 0) return lines;
    const QFontMetricsF fm(font);
    // Line feeds end a line; the layout wraps each paragraph on its own.
    QString laidOut = text;
    laidOut.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(laidOut, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(std::max<qreal>(1, width));
        if (lines.size() == maxLines - 1) {
            // The last line allowed takes the rest, cut at its end when it does not fit.
            QString rest = laidOut.mid(line.textStart());
            const bool more = rest.contains(QChar::LineSeparator);
            rest = rest.section(QChar::LineSeparator, 0, 0);
            QString shown = fm.elidedText(rest, Qt::ElideRight, width);
            if (more && shown == rest) shown = fm.elidedText(rest + QStringLiteral("…"), Qt::ElideRight, width);
            lines.append(shown);
            break;
        }
        QString part = laidOut.mid(line.textStart(), line.textLength());
        while (!part.isEmpty() && (part.back() == QChar::LineSeparator || part.back() == QLatin1Char(' ')))
            part.chop(1);
        lines.append(part);
    }
    layout.endLayout();
    return lines;
}

void paintRunSpinner(QPainter& painter, const QRectF& box, const QColor& color, int phase) {
    constexpr int spokes = 8;
    const QPointF c = box.center();
    const qreal outer = std::min(box.width(), box.height()) / 2, inner = outer * 0.45;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    for (int i = 0; i < spokes; ++i) {
        const qreal angle = 2 * M_PI * i / spokes - M_PI / 2;
        const int age = ((phase - i) % spokes + spokes) % spokes;
        painter.setPen(QPen(withOpacity(color, 0.9 - 0.1 * age), std::max<qreal>(1.2, outer / 4), Qt::SolidLine,
                            Qt::RoundCap));
        const QPointF dir(std::cos(angle), std::sin(angle));
        painter.drawLine(c + dir * inner, c + dir * outer);
    }
    painter.restore();
}

void fillRectInRowBands(QPainter& painter, const QRectF& rect, const QColor& color) {
    fillRectInBands(painter, rect, color, rectBandRows);
}

void paintTintedCapsule(QPainter& painter, const QRectF& rect, const QColor& color, qreal opacity) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath shape = capsulePath(rect);
    const QColor fill = withOpacity(color, opacity);
    // A capsule's round ends make many spans a row; at two device pixels a point one badge is
    // enough for the raster engine to hand it to the thread pool and wait, and the step list
    // paints one on every row of a loop, a frame at a time. In bands of a few rows it stays here.
    paintInBands(painter, rect, capsuleBandRows, [&] { painter.fillPath(shape, fill); });
    painter.restore();
}

QLabel* runMonitorLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    // Node titles and variable names are the user's words, shown as they were typed.
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    if (color.isValid()) setRunMonitorLabelColor(label, color);
    return label;
}

QList<QColor> runMonitorSurfaces(const QWidget& widget) {
    const QColor button = widget.palette().color(QPalette::Button);
    QList<QColor> surfaces;
    for (const QColor& surface : textSurfaces(colorSchemeOf(widget.palette())))
        surfaces << compositedOver(withOpacity(button, 0.5), surface);
    surfaces << button;
    return surfaces;
}

QColor runMonitorTextTone(const QColor& color, const QWidget& widget) {
    // Asked at every paint of the step list: the few colours are worked out once per scheme.
    using Key = std::tuple<quint64, quint64, int>;
    static std::map<Key, QColor> known;
    const ColorScheme scheme = colorSchemeOf(widget.palette());
    const Key key{color.rgba64(), widget.palette().color(QPalette::Button).rgba64(), int(scheme)};
    if (const auto it = known.find(key); it != known.end()) return it->second;
    QColor tone = textTone(color, scheme);
    const QList<QColor> surfaces = runMonitorSurfaces(widget);
    for (int pass = 0; pass < 2; ++pass)
        for (const QColor& surface : surfaces) tone = readableOn(tone, surface);
    if (known.size() >= 256) known.clear();
    known.emplace(key, tone);
    return tone;
}

void setRunMonitorLabelColor(QLabel* label, const QColor& color) {
    // Toned for the scheme in force, so that grey captions and coloured counts read on the
    // panel's and the drawer's fills in both schemes.
    setSchemeTextColor(label, color, {QPalette::WindowText, QPalette::Text}, runMonitorSurfaces);
}

} // namespace ostrel
