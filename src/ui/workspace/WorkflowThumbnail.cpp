#include "ui/workspace/WorkflowThumbnail.h"

#include "ui/kit/BrandFonts.h"
#include "ui/kit/BrandPalette.h"
#include "ui/kit/SymbolImage.h"
#include "workflow/model/WorkflowCanvasGeometry.h"

#include <QFontMetricsF>
#include <QHash>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace ostrel {

QColor thumbnailColor(WorkflowStepKind kind) {
    using K = WorkflowStepKind;
    switch (kind) {
    case K::start: return brandGreen();
    case K::end: return brandDanger();
    case K::startScan: case K::stopScan: case K::connect: case K::disconnect: case K::discoverServices:
    case K::discoverCharacteristics:
        return brandCyan();
    case K::readCharacteristic: case K::writeCharacteristic: case K::subscribe: case K::unsubscribe:
    case K::waitForNotification: case K::readRSSI: case K::mtu: case K::readDescriptor: case K::writeDescriptor:
        return brandWarning();
    case K::repeat: case K::delay: case K::parallel: case K::join: case K::tryCatch: case K::ifBranch: case K::retry:
    case K::endless: case K::debounce: case K::throttle: case K::foreach:
        return systemPurple();
    case K::triggerDeviceDiscovered: case K::triggerDeviceConnected: case K::triggerDeviceDisconnected:
    case K::triggerNotificationReceived: case K::triggerTimer: case K::stopTimer: case K::captureAdvertisement:
        return systemYellow();
    case K::assertion: case K::switchCase: return systemRed();
    default: return systemTeal();
    }
}

QRectF thumbnailBounds(const QList<WorkflowNode>& nodes) {
    qreal minX = nodes.first().position.x(), minY = nodes.first().position.y();
    qreal maxX = minX + nodeWidth, maxY = minY + nodeHeight(nodes.first().config.kind);
    for (const WorkflowNode& node : nodes) {
        minX = std::min(minX, node.position.x());
        minY = std::min(minY, node.position.y());
        maxX = std::max(maxX, node.position.x() + nodeWidth);
        maxY = std::max(maxY, node.position.y() + nodeHeight(node.config.kind));
    }
    return QRectF(minX - 16, minY - 16, maxX - minX + 32, maxY - minY + 32);
}

ThumbnailLayout ThumbnailLayout::make(const WorkflowDocument& document, QSizeF size) {
    ThumbnailLayout layout;
    if (document.nodes.isEmpty()) return layout;
    const qreal w = std::max<qreal>(1, size.width() - 2 * inset);
    const qreal h = std::max<qreal>(1, size.height() - 2 * inset);
    const QRectF bounds = thumbnailBounds(document.nodes);
    const qreal s = std::min(w / bounds.width(), h / bounds.height());
    layout.scale = s;
    layout.offset = QPointF(inset + (w - bounds.width() * s) * 0.5, inset + (h - bounds.height() * s) * 0.5);
    auto map = [&](QPointF p) { return (p - bounds.topLeft()) * s + layout.offset; };

    // An id names its first node, as everywhere a document is drawn.
    QHash<QUuid, qsizetype> firstIndex;
    firstIndex.reserve(document.nodes.size());
    for (qsizetype i = 0; i < document.nodes.size(); ++i)
        if (!firstIndex.contains(document.nodes[i].id)) firstIndex.insert(document.nodes[i].id, i);
    auto centre = [&](const WorkflowNode& node) {
        return map(node.position + QPointF(nodeWidth / 2, nodeHeight(node.config.kind) / 2));
    };
    for (const WorkflowEdge& edge : document.edges) {
        const auto from = firstIndex.constFind(edge.fromNodeId);
        if (from == firstIndex.cend()) continue;
        const auto to = firstIndex.constFind(edge.toNodeId);
        if (to == firstIndex.cend()) continue;
        layout.edges.append(QLineF(centre(document.nodes[*from]), centre(document.nodes[*to])));
    }
    layout.nodes.reserve(document.nodes.size());
    for (const WorkflowNode& node : document.nodes) {
        const QRectF rect(map(node.position),
                          QSizeF(std::max<qreal>(4, nodeWidth * s), std::max<qreal>(3, nodeHeight(node.config.kind) * s)));
        layout.nodes.append({rect, thumbnailColor(node.config.kind)});
    }
    return layout;
}

void paintWorkflowThumbnail(QPainter& painter, const WorkflowDocument& document, const QRectF& rect) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (document.nodes.isEmpty()) {
        // "rectangle.dashed" over "Empty workflow", centred in the whole area.
        const QFont font = systemFont(10);
        const qreal side = SymbolImage::sideFor(20);
        const QFontMetricsF metrics(font);
        const qreal height = side + 6 + metrics.height();
        const qreal top = rect.center().y() - height / 2;
        SymbolImage::paint(painter, QRectF(rect.center().x() - side / 2, top, side, side),
                           QStringLiteral("rectangle.dashed"), brandMuted());
        painter.setFont(font);
        painter.setPen(brandMuted());
        painter.drawText(QRectF(rect.left(), top + side + 6, rect.width(), metrics.height()), Qt::AlignCenter,
                         QStringLiteral("Empty workflow"));
        painter.restore();
        return;
    }
    const ThumbnailLayout layout = ThumbnailLayout::make(document, rect.size());
    painter.translate(rect.topLeft());
    QPainterPath edges;
    for (const QLineF& line : layout.edges) {
        edges.moveTo(line.p1());
        edges.lineTo(line.p2());
    }
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(withOpacity(brandCyan(), 0.5), 1.0));
    painter.drawPath(edges);
    for (const ThumbnailLayout::Node& node : layout.nodes) {
        QPainterPath shape;
        shape.addRoundedRect(node.rect, 2, 2);
        painter.fillPath(shape, withOpacity(node.color, 0.85));
        painter.strokePath(shape, QPen(withOpacity(node.color, 0.95), 0.5));
    }
    painter.restore();
}

WorkflowThumbnailCache::WorkflowThumbnailCache(qsizetype maxBytes) : m_cache(maxBytes) {}

QPixmap WorkflowThumbnailCache::pixmap(const WorkflowFile& file, QSize size, qreal devicePixelRatio) {
    const QString key = QStringLiteral("%1|%2|%3x%4@%5|%6/%7")
                            .arg(file.url)
                            .arg(file.modifiedAt.toMSecsSinceEpoch())
                            .arg(size.width())
                            .arg(size.height())
                            .arg(devicePixelRatio)
                            .arg(file.document.nodes.size())
                            .arg(file.document.edges.size());
    if (const QPixmap* kept = m_cache.object(key)) return *kept;
    QPixmap picture(size * devicePixelRatio);
    picture.setDevicePixelRatio(devicePixelRatio);
    picture.fill(Qt::transparent);
    {
        QPainter painter(&picture);
        paintWorkflowThumbnail(painter, file.document, QRectF(QPointF(0, 0), QSizeF(size)));
    }
    const qsizetype bytes = qsizetype(picture.width()) * picture.height() * 4;
    // A picture larger than the whole budget is handed out without being kept.
    m_cache.insert(key, new QPixmap(picture), std::max<qsizetype>(1, bytes));
    return picture;
}

std::shared_ptr<WorkflowThumbnailCache> WorkflowThumbnailCache::shared() {
    static const auto cache = std::make_shared<WorkflowThumbnailCache>();
    return cache;
}

WorkflowThumbnail::WorkflowThumbnail(WorkflowFile file, std::shared_ptr<WorkflowThumbnailCache> cache, QWidget* parent)
    : QWidget(parent), m_file(std::move(file)), m_cache(std::move(cache)) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void WorkflowThumbnail::setFile(WorkflowFile file) {
    m_file = std::move(file);
    update();
}

void WorkflowThumbnail::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (!m_cache) {
        paintWorkflowThumbnail(painter, m_file.document, rect());
        return;
    }
    painter.drawPixmap(QPointF(0, 0), m_cache->pixmap(m_file, size(), devicePixelRatioF()));
}

} // namespace ostrel
