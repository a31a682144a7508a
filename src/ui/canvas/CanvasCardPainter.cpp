/*
 * Draws the plain card: a rounded body, the kind's icon tile, one line of title and a border that
 * tells the node's state. appearanceKey covers what paint reads besides the colour scheme, so the
 * two have to change together: a detail painted but left out of the key would let two different
 * cards share one cached picture.
 */
#include "ui/canvas/CanvasCardPainter.h"

#include "ui/canvas/CanvasPainting.h"
#include "ui/kit/BrandPainting.h"
#include "workflow/model/WorkflowCanvasGeometry.h"

#include <QFontMetricsF>

namespace ostrel {

namespace {

constexpr double cornerRadius = 10;
constexpr double padding = 10;

struct Border {
    QColor color;
    double width;
};

Border borderFor(const CanvasCardState& state) {
    if (state.failed) return {brandDanger(), 2.2};
    if (state.running) return {brandWarning(), 2.2};
    if (state.selected) return {brandCyan(), 1.6};
    return {withOpacity(brandBorder(), 0.4), 0.6};
}

} // namespace

QString PlainCardPainter::title(const WorkflowNode& node) {
    return node.config.label.isEmpty() ? displayName(node.config.kind) : node.config.label;
}

QByteArray PlainCardPainter::appearanceKey(const WorkflowNode& node, const CanvasCardState& state) const {
    QByteArray key("plain:");
    key += QByteArray::number(int(node.config.kind));
    key += ':';
    // One digit packs the three flags: failed and selected gives 4 + 1, so '5'. locked and result
    // stay out because paint reads neither.
    key += char('0' + (state.failed ? 4 : 0) + (state.running ? 2 : 0) + (state.selected ? 1 : 0));
    key += ':';
    key += title(node).toUtf8();
    return key;
}

void PlainCardPainter::paint(QPainter& painter, const WorkflowNode& node, const CanvasCardState& state,
                             ColorScheme scheme) const {
    const WorkflowStepKind kind = node.config.kind;
    const QRectF card(0, 0, nodeWidth, nodeHeight(kind));
    const QPainterPath shape = roundedRectPath(card, cornerRadius);
    painter.fillPath(shape, textBackgroundColor(scheme));

    const QPointF tileAt(padding, padding);
    kindIconTile(painter, tileAt, kind);
    const QFont font = canvasFont(12, QFont::DemiBold);
    const double textLeft = tileAt.x() + kindIconTileSide + 10;
    const QRectF titleBox(textLeft, tileAt.y(), card.right() - padding - textLeft, kindIconTileSide);
    painter.setFont(font);
    painter.setPen(primaryLabelColor(scheme));
    painter.drawText(titleBox, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     QFontMetricsF(font).elidedText(title(node), Qt::ElideRight, titleBox.width()));

    // The stroke is centred on the outline, so a 2.2 wide border reaches 1.1 points beyond the
    // card, which overhang() has to allow for.
    const Border border = borderFor(state);
    painter.strokePath(shape, QPen(border.color, border.width));
    if (isAsynchronousTrigger(kind)) paintAsyncTriggerTopEdge(painter, card, kindTint(kind));
}

} // namespace ostrel
