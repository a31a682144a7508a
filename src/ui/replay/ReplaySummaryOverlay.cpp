/*
 * Paints the closing summary of a replay video: a dimming layer over the whole frame and a card
 * that slides up from the bottom edge. The whole picture follows from the summary, the frame size
 * in points and a progress from 0 to 1, so equal inputs give equal pictures. cardHeight() settles
 * the size from the content, cardRect() places the card by progress, and paint() then walks a
 * running y down through header, tiles, slowest step and errors. Heights reserved in cardHeight()
 * and the steps paint() adds to y are separate numbers that have to be kept in agreement.
 */
#include "ui/replay/ReplaySummaryOverlay.h"

#include "ui/canvas/CanvasPainting.h"
#include "ui/kit/BrandFonts.h"
#include "ui/kit/BrandPalette.h"
#include "ui/kit/SymbolImage.h"
#include "workflow/model/FixedDecimalText.h"

#include <QFontMetricsF>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace ostrel {

namespace {

constexpr double cardCorner = 16;
constexpr double padSide = 28;
constexpr double padTop = 18;
constexpr double rowSpacing = 10;
constexpr double badgeSide = 32;
constexpr double tileSpacing = 12;

// Black at 217 of 255, about 85% opaque, the same ink ReplayFrame uses for the caption.
QColor overlayPrimaryText() { return QColor(0, 0, 0, 217); }

// Text on one line from `left`, its box vertically centred on `centreY`; cut in the middle to `width`.
double drawLine(QPainter& p, const QFont& font, const QColor& color, const QString& text, double left,
                double centreY, double width = -1) {
    p.setFont(font);
    p.setPen(color);
    const QFontMetricsF fm(font);
    const QString shown = width >= 0 ? fm.elidedText(text, Qt::ElideMiddle, width) : text;
    // With ascent 12 and descent 4 the baseline lands 4 below the centre, so the text box spans 8
    // points either way. A negative width above means the text is not cut.
    const double baseline = centreY + (fm.ascent() - fm.descent()) / 2;
    p.drawText(QPointF(left, baseline), shown);
    // The advance is that of the text as drawn, after any cut, so a caller can place the next
    // piece right behind it.
    return fm.horizontalAdvance(shown);
}

// A line whose digits are all as wide as the widest one, as a column of figures is set: each
// digit centred in a cell of that width. The card's numbers then keep their place whatever digits
// they hold.
void drawFigures(QPainter& p, const QFont& font, const QColor& color, const QString& text, double left,
                 double centreY) {
    p.setFont(font);
    p.setPen(color);
    const QFontMetricsF fm(font);
    double cell = 0;
    for (char digit = '0'; digit <= '9'; ++digit) cell = std::max(cell, fm.horizontalAdvance(QLatin1Char(digit)));
    const double baseline = centreY + (fm.ascent() - fm.descent()) / 2;
    double x = left;
    for (const QChar c : text) {
        const double advance = fm.horizontalAdvance(c);
        // Units and points keep their natural width; only digits are padded to the cell.
        const double width = c.isDigit() ? cell : advance;
        p.drawText(QPointF(x + (width - advance) / 2, baseline), QString(c));
        x += width;
    }
}

} // namespace

QString replayDurationText(double seconds) {
    if (seconds >= 1) return fixedDecimalText(seconds, 2) + QLatin1Char('s');
    // Truncating keeps values just under a second below the switch to seconds: 0.9996 gives 999ms,
    // where rounding would give 1000ms.
    return QString::number(static_cast<qint64>(std::trunc(seconds * 1000))) + QStringLiteral("ms");
}

// mid() returns the whole list when it holds fewer messages than the limit.
QStringList ReplaySummaryOverlay::visibleErrors() const { return summary.errorMessages.mid(0, maxVisibleErrors); }

double ReplaySummaryOverlay::cardHeight() const {
    // The fixed rows in paint() take 18 + 32 + 10 + 46 + 10 = 116 points, and the slowest step
    // another 26; both fit in these bases. A taller row there needs more room here.
    double h = summary.slowestStep ? 160 : 128;
    if (!summary.errorMessages.isEmpty()) {
        h += 16 + 20 * visibleErrors().size();
        if (summary.errorMessages.size() > maxVisibleErrors) h += 18;
    }
    h = std::max(h, 0.32 * bounds.height());
    // The ceiling comes last, so it wins over the content. With a slowest step and one error the
    // content asks for 160 + 16 + 20 = 196: a frame 400 high keeps 196 (limits 128 and 220), one
    // 720 high raises it to 230.4.
    return std::min(h, 0.55 * bounds.height());
}

// A cancelled step counts as an error here even when none failed.
QString ReplaySummaryOverlay::title() const {
    return summary.failed > 0 || summary.cancelled > 0 ? QStringLiteral("Workflow finished with errors")
                                                       : QStringLiteral("Workflow completed");
}

QString ReplaySummaryOverlay::subtitle() const {
    return replayDurationText(summary.duration) + QStringLiteral(" · ") + QString::number(summary.total) +
           QStringLiteral(" step") + (summary.total == 1 ? QString() : QStringLiteral("s"));
}

QString ReplaySummaryOverlay::hiddenErrorsText() const {
    const auto hidden = summary.errorMessages.size() - maxVisibleErrors;
    // An empty string tells paint() that there is no such line to draw.
    if (hidden <= 0) return {};
    return QStringLiteral("+ ") + QString::number(hidden) + QStringLiteral(" more · see progress panel");
}

QRectF ReplaySummaryOverlay::cardRect() const {
    const double h = cardHeight();
    const double shown = std::clamp(progress, 0.0, 1.0);
    // At progress 0 the card's top sits on the frame's bottom edge, and at 1 its bottom does. A
    // 196-point card in a 400-point frame at 0.25 has its top at 204 + 147 = 351.
    return QRectF(0, bounds.height() - h + (1 - shown) * h, bounds.width(), h);
}

QList<ReplaySummaryOverlay::Tile> ReplaySummaryOverlay::tiles() const {
    QList<Tile> out{{QStringLiteral("TOTAL"), QString::number(summary.total), brandCyan()},
                    {QStringLiteral("PASSED"), QString::number(summary.succeeded), brandGreen()},
                    {QStringLiteral("FAILED"), QString::number(summary.failed),
                     summary.failed >= 1 ? brandDanger() : brandMuted()}};
    // The row has four tiles, or five once something was cancelled; paint() divides the width by
    // whatever count comes back.
    if (summary.cancelled > 0)
        out.append({QStringLiteral("CANCELLED"), QString::number(summary.cancelled), brandWarning()});
    out.append({QStringLiteral("DURATION"), replayDurationText(summary.duration), brandCyan()});
    return out;
}

void ReplaySummaryOverlay::paint(QPainter& p) const {
    const double shown = std::clamp(progress, 0.0, 1.0);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.fillRect(QRectF(QPointF(0, 0), bounds), QColor::fromRgbF(0, 0, 0, 0.35 * shown));

    const QRectF card = cardRect();
    // Nothing of the card is in the frame yet, so the dimming is all there is to draw. The early
    // exit needs its own restore to balance the save.
    if (card.top() >= bounds.height()) {
        p.restore();
        return;
    }
    QPainterPath shape;
    // Only the top corners are rounded; the bottom ones stay square against the frame's edge.
    shape.moveTo(card.bottomLeft());
    shape.lineTo(card.left(), card.top() + cardCorner);
    shape.quadTo(card.topLeft(), QPointF(card.left() + cardCorner, card.top()));
    shape.lineTo(card.right() - cardCorner, card.top());
    shape.quadTo(card.topRight(), QPointF(card.right(), card.top() + cardCorner));
    shape.lineTo(card.bottomRight());
    shape.closeSubpath();

    // The shadow falls upwards (offset 4, blur 12): layers that reach further up, each faint, so
    // it darkens towards the card's edge.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromRgbF(0, 0, 0, 0.18 * shown / 8));
    // Just above the card all eight layers overlap, while 15 points up only the last one, shifted
    // by 16, still reaches.
    for (int i = 1; i <= 8; ++i) p.drawPath(shape.translated(0, -2.0 * i));
    p.setBrush(brandSurface().resolve(ColorScheme::light));
    p.drawPath(shape);
    // Set after the shadow, which lies outside the shape and would be cut away. From here to the
    // restore it trims the accent strip to the rounded corners and cuts off rows that a
    // height-capped card cannot hold.
    p.setClipPath(shape);
    p.fillRect(QRectF(card.left(), card.top(), card.width(), 2), brandGradient().over(card));

    const double left = card.left() + padSide;
    const double right = card.right() - padSide;
    double y = card.top() + padTop;

    // Header: badge, title over subtitle.
    const bool ok = summary.failed == 0 && summary.cancelled == 0;
    const QColor status = ok ? brandGreen() : brandDanger();
    const QRectF badge(left, y, badgeSide, badgeSide);
    p.setPen(Qt::NoPen);
    p.setBrush(withOpacity(status, 0.15));
    p.drawEllipse(badge);
    const double symbolSide = SymbolImage::sideFor(15);
    // Symbols are rasterised at the frame's final resolution, as sharp as the text beside them.
    paintCanvasSymbol(p, QRectF(badge.center() - QPointF(symbolSide, symbolSide) / 2, QSizeF(symbolSide, symbolSide)),
                      ok ? QStringLiteral("checkmark.seal.fill") : QStringLiteral("exclamationmark.triangle.fill"),
                      status, QFont::DemiBold);
    const double textLeft = badge.right() + 10;
    drawLine(p, systemFont(14, QFont::Bold), overlayPrimaryText(), title(), textLeft, badge.center().y() - 8,
             right - textLeft);
    drawLine(p, systemFont(11), brandMuted(), subtitle(), textLeft, badge.center().y() + 8.5, right - textLeft);
    y = badge.bottom() + rowSpacing;

    // Totals.
    const auto allTiles = tiles();
    const double tileHeight = 46;
    // A 640-point card leaves 584 between the margins: four tiles get (584 - 36) / 4 = 137 each,
    // five get 107.2.
    const double tileWidth = (right - left - tileSpacing * (allTiles.size() - 1)) / allTiles.size();
    for (int i = 0; i < allTiles.size(); ++i) {
        const Tile& t = allTiles[i];
        const QRectF box(left + i * (tileWidth + tileSpacing), y, tileWidth, tileHeight);
        p.setPen(QPen(withOpacity(t.tint, 0.25), 0.5));
        p.setBrush(withOpacity(t.tint, 0.08));
        p.drawRoundedRect(box, 8, 8);
        drawLine(p, systemFont(9, QFont::DemiBold), brandMuted(), t.label, box.left() + 10, box.top() + 7 + 5.5,
                 box.width() - 20);
        // The offsets stack padding 7, label 11, gap 1 and half of a 20-point value line; with 7
        // below, that fills the tile height of 46.
        drawFigures(p, systemFont(17, QFont::Bold), t.tint, t.value, box.left() + 10, box.top() + 7 + 11 + 1 + 10);
    }
    y += tileHeight + rowSpacing;

    if (summary.slowestStep) {
        const double centre = y + 8;
        const double side = SymbolImage::sideFor(12);
        paintCanvasSymbol(p, QRectF(left + (18 - side) / 2, centre - side / 2, side, side),
                          QStringLiteral("tortoise.fill"), brandCyan(), QFont::DemiBold);
        double x = left + 18 + 10;
        x += drawLine(p, systemFont(12, QFont::DemiBold), brandMuted(), QStringLiteral("Slowest step"), x, centre) + 10;
        drawLine(p, systemFont(12), overlayPrimaryText(),
                 summary.slowestStep->label + QStringLiteral(" · ") + replayDurationText(summary.slowestStep->duration),
                 x, centre, right - x);
        y += 16 + rowSpacing;
    }

    if (!summary.errorMessages.isEmpty()) {
        double x = left;
        x += drawLine(p, systemFont(10, QFont::DemiBold), brandMuted(), QStringLiteral("ERRORS"), x, y + 6) + 6;
        // Counts every message, including those not listed below.
        drawLine(p, systemFont(10, QFont::DemiBold), brandDanger(), QString::number(summary.errorMessages.size()), x,
                 y + 6);
        y += 12 + 4;
        const double side = SymbolImage::sideFor(10);
        for (const QString& line : visibleErrors()) {
            paintCanvasSymbol(p, QRectF(left, y + 1, side, side), QStringLiteral("xmark.octagon.fill"), brandDanger(),
                              QFont::Normal);
            drawLine(p, systemFont(11, QFont::Normal, SystemFontDesign::monospaced), overlayPrimaryText(), line,
                     left + side + 6, y + 7, right - left - side - 6);
            // Each row advances 18 points, within the 20 that cardHeight() reserves per visible
            // error.
            y += 14 + 4;
        }
        const QString hidden = hiddenErrorsText();
        if (!hidden.isEmpty()) drawLine(p, systemFont(10, QFont::DemiBold), brandMuted(), hidden, left, y + 2 + 6);
    }
    p.restore();
}

} // namespace ostrel
