#include "ui/canvas/WorkflowCanvasSnapshot.h"

#include "ui/canvas/CanvasBackground.h"
#include "ui/canvas/CanvasPainting.h"
#include "ui/kit/BrandPainting.h"
#include "ui/kit/SymbolImage.h"
#include "ui/render/PaintBands.h"
#include "ui/render/RenderCache.h"
#include "workflow/executor/WorkflowRunLogTexts.h"

#include <QFontMetricsF>
#include <QPainterPathStroker>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <thread>

#ifdef Q_OS_LINUX
#include <sys/mman.h>
#endif

namespace ostrel {

std::optional<QString> snapshotResultText(const WorkflowNode& node, const WorkflowNodeResults& results) {
    const auto found = results.constFind(node.id);
    if (found == results.constEnd()) return std::nullopt;
    using C = WorkflowNodeResult::Kind::Case;
    const WorkflowNodeResult::Kind& kind = found->kind;
    switch (kind.kind()) {
    case C::readBytes: return QStringLiteral("← ") + resultTextOf(*found, &*node.config).value_or(QString());
    case C::text: return QStringLiteral("→ ") + kind.text();
    case C::error: return QStringLiteral("⚠ ") + kind.text();
    case C::writeProgress: return QStringLiteral("→ ") + resultTextOf(*found, &*node.config).value_or(QString());
    case C::ok: return std::nullopt;
    }
    return std::nullopt;
}

namespace {

// The card's measures, in points.
constexpr double cardPadding = 10;
constexpr double snapshotCardRadius = 10;
constexpr double rowSpacing = 4;
constexpr double headerSpacing = 10;
constexpr double titleSpacing = 2;
constexpr double paddedRowTop = 2;
constexpr double cardContentWidth = nodeWidth - 2 * cardPadding;
constexpr double titleLeft = cardPadding + kindIconTileSide + headerSpacing;
constexpr double titleWidth = nodeWidth - cardPadding - titleLeft;
// How far a card's border, glow and badge reach beyond its frame.
constexpr double cardOverhang = 12;
constexpr double commentSymbolSize = 10;
constexpr double commentBadgePadding = 4;
constexpr double commentBadgeInset = 6;
// What a painter keeps of card pictures at most; past it, it starts again.
constexpr qint64 cardPictureBudget = 128 * 1024 * 1024;
// How far an edge's head and label chip may lie outside the box of its curve.
constexpr double edgeOverhang = 80;

QFont fontFor(SnapshotCardLine::Role role) {
    using R = SnapshotCardLine::Role;
    switch (role) {
    case R::title: return canvasFont(12, QFont::DemiBold);
    case R::kindName: return canvasFont(10);
    case R::summary: return canvasFont(10);
    case R::chip: return canvasFont(9, QFont::Normal, true);
    case R::result: return canvasFont(10, QFont::DemiBold);
    }
    return canvasFont(10);
}

SnapshotCardLine lineAt(SnapshotCardLine::Role role, const QString& text, Qt::TextElideMode elide, double left,
                        double top, double width) {
    const QFontMetricsF metrics(fontFor(role));
    return {role, metrics.elidedText(text, elide, width), QRectF(left, top, width, metrics.height()), false};
}

// The glow around an active card of `height`: its outline stroked 6 wide in yellow at 0.45 and
// blurred by 4, on a picture reaching `cardOverhang` beyond the card. The same for every card of
// a height, so it is blurred once per height and resolution, not once per frame, and kept by the
// process's render cache, which makes a missing glow with none of its locks held: a thread that
// paints while holding a lock may wait for Qt's thread pool to fill its spans while the pool's
// threads wait for that lock.
struct ActiveGlowLook {
    double height;
    double ratio;
};

QImage activeGlow(double height, double ratio) {
    return RenderCache::shared().picture(ActiveGlowLook{height, ratio}, [&] {
        const QSizeF points(nodeWidth + 2 * cardOverhang, height + 2 * cardOverhang);
        QImage glow((points * ratio).toSize() + QSize(1, 1), QImage::Format_ARGB32_Premultiplied);
        glow.setDevicePixelRatio(ratio);
        glow.fill(Qt::transparent);
        {
            QPainter p(&glow);
            p.setRenderHint(QPainter::Antialiasing);
            p.translate(cardOverhang, cardOverhang);
            QPainterPathStroker stroker;
            stroker.setWidth(6);
            const QPainterPath outline =
                stroker.createStroke(roundedRectPath(QRectF(0, 0, nodeWidth, height), snapshotCardRadius));
            paintShadow(p, outline, withOpacity(brandWarning(), 0.45), 4, QPointF(0, 0));
        }
        return glow;
    });
}

} // namespace

SnapshotCardLayout SnapshotCardLayout::of(const WorkflowNode& node) {
    using R = SnapshotCardLine::Role;
    const WorkflowStepConfig& config = *node.config;
    const QString kindName = displayName(config.kind);
    SnapshotCardLayout layout;
    layout.card = QRectF(0, 0, nodeWidth, nodeHeight(config.kind));

    // Header: the icon tile beside the title over the kind's name, centred on each other.
    const double titleHeight = QFontMetricsF(fontFor(R::title)).height();
    const double textHeight = titleHeight + titleSpacing + QFontMetricsF(fontFor(R::kindName)).height();
    const double headerHeight = std::max(kindIconTileSide, textHeight);
    const double headerMid = cardPadding + headerHeight / 2;
    layout.iconTile = QPointF(cardPadding, headerMid - kindIconTileSide / 2);
    const double textTop = headerMid - textHeight / 2;
    layout.lines << lineAt(R::title, config.label.isEmpty() ? kindName : config.label, Qt::ElideRight, titleLeft,
                           textTop, titleWidth);
    layout.lines << lineAt(R::kindName, kindName, Qt::ElideRight, titleLeft, textTop + titleHeight + titleSpacing,
                           titleWidth);

    layout.headerBottom = cardPadding + headerHeight;
    double y = layout.headerBottom;
    const QString summary = config.summary();
    if (!summary.isEmpty() && summary != kindName) {
        layout.lines << lineAt(R::summary, summary, Qt::ElideMiddle, cardPadding, y + rowSpacing + paddedRowTop,
                               cardContentWidth);
        y = layout.lines.last().box.bottom();
    }
    for (const QString& chip : config.detailChips()) {
        layout.lines << lineAt(R::chip, chip, Qt::ElideRight, cardPadding, y + rowSpacing, cardContentWidth);
        y = layout.lines.last().box.bottom();
    }
    layout.resultTop = y + rowSpacing + paddedRowTop;

    if (!config.comment.isEmpty() || !config.commentImages.isEmpty()) {
        const double diameter = SymbolImage::sideFor(commentSymbolSize) + 2 * commentBadgePadding;
        layout.commentBadge = QRectF(nodeWidth - commentBadgeInset - diameter, commentBadgeInset, diameter, diameter);
    }
    return layout;
}

SnapshotCardLayout SnapshotCardLayout::of(const WorkflowNode& node, const WorkflowNodeResults& results) {
    SnapshotCardLayout layout = of(node);
    if (const auto text = snapshotResultText(node, results))
        layout.addResultLine(*text, results.value(node.id).kind.is(WorkflowNodeResult::Kind::Case::error));
    return layout;
}

void SnapshotCardLayout::addResultLine(const QString& text, bool failed) {
    using R = SnapshotCardLine::Role;
    const double height = QFontMetricsF(fontFor(R::result)).height();
    // The summary and the chips follow the header; the lowest of them give way to the line.
    while (resultTop + height > card.bottom() && (lines.last().role == R::summary || lines.last().role == R::chip)) {
        lines.removeLast();
        const bool rowsLeft = lines.last().role == R::summary || lines.last().role == R::chip;
        resultTop = (rowsLeft ? lines.last().box.bottom() : headerBottom) + rowSpacing + paddedRowTop;
    }
    SnapshotCardLine line = lineAt(R::result, text, Qt::ElideMiddle, cardPadding, resultTop, cardContentWidth);
    line.failed = failed;
    lines << line;
}

WorkflowCanvasSnapshotPainter::WorkflowCanvasSnapshotPainter(WorkflowDocument document, ColorScheme scheme)
    : m_drawing(std::move(document)), m_scheme(scheme) {
    const auto& nodes = m_drawing.document().nodes;
    m_cards.reserve(size_t(nodes.size()));
    for (const WorkflowNode& node : nodes) m_cards.push_back(SnapshotCardLayout::of(node));
    // The dashes are laid along each frame once: a painter lays them out afresh for the part of a
    // frame its device shows, so the bands of a large picture would each start them elsewhere.
    const QPainterPathStroker dashes(dashedPen(withOpacity(brandCyan(), 0.55), 1, {5, 4}));
    for (const std::optional<QRectF>& frame : m_drawing.geometry().groupFrames())
        m_groupOutlines.push_back(frame ? dashes.createStroke(roundedRectPath(*frame, 14)) : QPainterPath());
    // Every edge's outline is made now rather than on first use, so that painting only reads
    // what the painter holds and several threads may paint with it at once.
    const auto& edges = m_drawing.geometry().edges();
    for (size_t i = 0; i < edges.size(); ++i)
        if (edges[i].shape) m_drawing.strokeOutline(qsizetype(i), EdgeStyleKind::plain);
}

void WorkflowCanvasSnapshotPainter::paint(QPainter& painter, const QRectF& bounds, const WorkflowNodeResults& results,
                                          const QSet<QUuid>& activeNodeIds) const {
    paintPart(painter, bounds, bounds, results, activeNodeIds);
}

void WorkflowCanvasSnapshotPainter::paintPart(QPainter& painter, const QRectF& bounds, const QRectF& visible,
                                              const WorkflowNodeResults& results,
                                              const QSet<QUuid>& activeNodeIds) const {
    const QSizeF size = bounds.size();
    painter.save();
    // Opaque to the last pixel: where the bounds end inside a device pixel, that pixel is still
    // covered, never blended with whatever the image held.
    painter.fillRect(QRectF(QPointF(-1, -1), size + QSizeF(2, 2)), textBackgroundColor(m_scheme));
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    // The grid starts at the picture's corner, not at the canvas origin.
    CanvasBackground::paint(painter, size, visible.translated(-bounds.topLeft()));

    painter.translate(-bounds.topLeft());
    paintGroups(painter, visible);
    paintEdges(painter, bounds, visible);
    paintCards(painter, visible, results, activeNodeIds);
    painter.restore();
}

void WorkflowCanvasSnapshotPainter::paintGroups(QPainter& painter, const QRectF& visible) const {
    const WorkflowDocument& doc = m_drawing.document();
    const QFont chipFont = groupChipFont();
    const QFontMetricsF chipMetrics(chipFont);
    const auto& groupFrames = m_drawing.geometry().groupFrames();
    for (qsizetype i = 0; i < doc.groups.size(); ++i) {
        const std::optional<QRectF>& frame = groupFrames[size_t(i)];
        if (!frame) continue;
        const QString& label = doc.groups[i].label;
        const QRectF chip = label.isEmpty() ? QRectF() : groupChipRect(*frame, chipMetrics.horizontalAdvance(label));
        if (!frame->adjusted(-1, -1, 1, 1).united(chip).intersects(visible)) continue;
        painter.fillPath(ownCopy(m_groupOutlines[size_t(i)]), withOpacity(brandCyan(), 0.55));
        if (!label.isEmpty()) paintGroupChip(painter, chip, GroupChipLook::label, label, m_scheme);
    }
}

void WorkflowCanvasSnapshotPainter::paintEdges(QPainter& painter, const QRectF& bounds, const QRectF& visible) const {
    // Every edge alike: 1.8 wide as the live canvas's plain edges, whose outlines it shares.
    const EdgeStyle edge{withOpacity(brandMuted(), 0.7), edgeStyle(EdgeStyleKind::plain, m_scheme).width};
    const QRectF strokeArea = bounds.adjusted(-4, -4, 4, 4);
    const auto& edges = m_drawing.geometry().edges();
    for (size_t i = 0; i < edges.size(); ++i) {
        const WorkflowCanvasGeometry::Edge& e = edges[i];
        if (!e.shape) continue;
        if (!e.bounds.adjusted(-edgeOverhang, -edgeOverhang, edgeOverhang, edgeOverhang).intersects(visible)) continue;
        const CanvasDocumentDrawing::Edge& d = m_drawing.edges()[i];
        if (strokeArea.contains(d.paintBounds)) {
            painter.fillPath(ownCopy(m_drawing.strokeOutline(qsizetype(i), EdgeStyleKind::plain)), edge.color);
        } else {
            const QPainterPath part = m_drawing.visibleCurve(qsizetype(i), strokeArea);
            if (!part.isEmpty()) paintEdge(painter, part, QPainterPath(), edge);
        }
        painter.fillPath(ownCopy(d.arrow), edge.color);
        if (e.label) paintEdgeLabelChip(painter, d.labelChip, *e.label, m_scheme);
    }
}

void WorkflowCanvasSnapshotPainter::paintCards(QPainter& painter, const QRectF& visible,
                                               const WorkflowNodeResults& results,
                                               const QSet<QUuid>& activeNodeIds) const {
    // Where the painter only scales and moves, each card is drawn once into a picture of its own
    // at the device's resolution and placed on whole device pixels; the pictures are kept, so a
    // card that looks the same in the next frame is not drawn again. The first frame goes the same
    // way, so a kept painter and a new one give the same pixels.
    const QTransform device = painter.deviceTransform();
    const double scale = device.m11();
    const bool byPicture = device.type() <= QTransform::TxScale && scale > 0 && std::abs(device.m22() - scale) < 1e-9;
    const double ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const WorkflowDocument& doc = m_drawing.document();
    const auto& frames = m_drawing.geometry().nodeFrames();
    for (qsizetype i = 0; i < doc.nodes.size(); ++i) {
        const QRectF& frame = frames[size_t(i)];
        const QRectF reach = frame.adjusted(-cardOverhang, -cardOverhang, cardOverhang, cardOverhang);
        if (!reach.intersects(visible)) continue;
        const bool active = activeNodeIds.contains(doc.nodes[i].id);
        if (!byPicture) {
            painter.save();
            painter.translate(frame.topLeft());
            paintCard(painter, i, results, active);
            painter.restore();
            continue;
        }
        const QImage card = cardPicture(i, results, active, scale); // at ratio 1: drawn pixel for pixel
        const QPointF at = device.map(reach.topLeft());
        painter.save();
        painter.resetTransform();
        painter.scale(1 / ratio, 1 / ratio); // device pixels
        // Halves go down the page and to the right wherever the card lies, so a band of the
        // picture, moved by whole pixels, puts it on the same pixels.
        painter.drawImage(QPoint(int(std::floor(at.x() + 0.5)), int(std::floor(at.y() + 0.5))), card);
        painter.restore();
    }
}

void WorkflowCanvasSnapshotPainter::paintImage(QImage& image, const QRectF& bounds, const WorkflowNodeResults& results,
                                               const QSet<QUuid>& activeNodeIds) const {
    const double scale = image.devicePixelRatio();
    const int height = image.height();
    // Bands of whole pixel rows, each moved up by a whole number of pixels, paint exactly what one
    // painter over the image paints there. The move is made in points, so a band starts only
    // where its row divided by the scale and multiplied back is that row exactly (always at
    // scale 2); at other scales the image is painted in one piece.
    constexpr qint64 bandPixels = 1024 * 1024;
    const int threads = std::max(1, int(std::thread::hardware_concurrency()));
    const int rowsPerBand = std::max(64, int(bandPixels / std::max(1, image.width())));
    std::vector<int> starts;
    for (int y = 0; y < height; y += rowsPerBand) starts.push_back(y);
    const bool exactMoves = std::all_of(starts.begin(), starts.end(), [scale](int y) { return y / scale * scale == y; });
    if (starts.size() < 2 || threads < 2 || !exactMoves) {
        QPainter painter(&image);
        paint(painter, bounds, results, activeNodeIds);
        return;
    }

    uchar* const bits = image.bits(); // detaches now, before the threads share the pixels
    const qsizetype bytesPerLine = image.bytesPerLine();
    // A band draws the items that reach its rows or come within this many points of them.
    constexpr double bandMargin = 16;
    auto paintBand = [&](int band) {
        const int top = starts[band];
        const int rows = std::min(rowsPerBand, height - top);
        QImage strip(bits + top * bytesPerLine, image.width(), rows, bytesPerLine, image.format());
        strip.setDevicePixelRatio(scale);
        const QRectF visible(bounds.left(), bounds.top() + top / scale - bandMargin, bounds.width(),
                             rows / scale + 2 * bandMargin);
        QPainter painter(&strip);
        painter.translate(0, -top / scale);
        paintPart(painter, bounds, visible.intersected(bounds.adjusted(-bandMargin, -bandMargin, bandMargin, bandMargin)),
                  results, activeNodeIds);
    };
    // Helpers are threads of the global pool: Qt's raster engine fills large spans on the pool's
    // threads when it paints on any other thread, and eight band threads each handing their
    // fills to the pool spend more time waking each other than filling. Only threads free at
    // once are taken, so a render started on a busy pool (or from one of its threads) never
    // waits for a helper queued behind other work; the calling thread paints whatever is left.
    const int helperCount = int(std::min<size_t>(size_t(threads), starts.size())) - 1;
    PaintBands::paint(int(starts.size()), helperCount, paintBand, std::chrono::microseconds(0));
}

QImage WorkflowCanvasSnapshotPainter::cardPicture(qsizetype index, const WorkflowNodeResults& results, bool active,
                                                  double scale) const {
    const WorkflowNode& node = m_drawing.document().nodes[index];
    const auto result = snapshotResultText(node, results);
    QByteArray key = QByteArray::number(qlonglong(index)) + (active ? "|a|" : "|-|") + QByteArray::number(scale, 'g', 12);
    if (result) {
        key += results.value(node.id).kind.is(WorkflowNodeResult::Kind::Case::error) ? "|e|" : "|r|";
        key += result->toUtf8();
    }
    {
        const std::lock_guard<std::mutex> guard(m_cardLock);
        if (auto found = m_cardPictures.constFind(key); found != m_cardPictures.constEnd()) return found.value();
    }
    const QSizeF points(nodeWidth + 2 * cardOverhang, nodeHeight(node.config->kind) + 2 * cardOverhang);
    QImage picture((points * scale).toSize() + QSize(1, 1), QImage::Format_ARGB32_Premultiplied);
    picture.setDevicePixelRatio(scale);
    picture.fill(Qt::transparent);
    {
        QPainter p(&picture);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        p.translate(cardOverhang, cardOverhang);
        paintCard(p, index, results, active);
    }
    // Kept at ratio 1, so a draw needs no copy of its own: changing the ratio of a shared
    // picture copies its pixels.
    picture.setDevicePixelRatio(1);
    const std::lock_guard<std::mutex> guard(m_cardLock);
    const qint64 bytes = picture.sizeInBytes();
    if (m_cardBytes + bytes > cardPictureBudget) {
        m_cardPictures.clear();
        m_cardBytes = 0;
    }
    m_cardPictures.insert(key, picture);
    m_cardBytes += bytes;
    return picture;
}

void WorkflowCanvasSnapshotPainter::paintCard(QPainter& painter, qsizetype index, const WorkflowNodeResults& results,
                                              bool active) const {
    using R = SnapshotCardLine::Role;
    const WorkflowNode& node = m_drawing.document().nodes[index];
    const SnapshotCardLayout* layout = &m_cards[size_t(index)];
    SnapshotCardLayout withResult;
    if (const auto text = snapshotResultText(node, results)) {
        withResult = *layout;
        withResult.addResultLine(*text, results.value(node.id).kind.is(WorkflowNodeResult::Kind::Case::error));
        layout = &withResult;
    }

    const QPainterPath shape = roundedRectPath(layout->card, snapshotCardRadius);
    painter.fillPath(shape, textBackgroundColor(m_scheme));

    painter.save();
    painter.setClipRect(layout->card, Qt::IntersectClip);
    kindIconTile(painter, layout->iconTile, node.config->kind);
    const QColor primary = primaryLabelColor(m_scheme);
    for (const SnapshotCardLine& line : layout->lines) {
        if (line.box.top() >= layout->card.bottom()) break; // cut off by the card's edge
        const QFont font = fontFor(line.role);
        QColor color = primary;
        if (line.role == R::kindName || line.role == R::chip) color = brandMuted();
        if (line.role == R::result) color = line.failed ? brandDanger() : brandGreen();
        painter.setFont(font);
        painter.setPen(color);
        painter.drawText(QPointF(line.box.left(), line.box.top() + QFontMetricsF(font).ascent()), line.text);
    }
    painter.restore();

    if (active) {
        painter.strokePath(shape, QPen(brandWarning(), 2.4));
        const double ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
        painter.drawImage(QPointF(-cardOverhang, -cardOverhang), activeGlow(layout->card.height(), ratio));
    } else {
        painter.strokePath(shape, QPen(withOpacity(brandBorder(), 0.5), 0.6));
    }

    if (layout->commentBadge) paintCommentBadge(painter, *layout->commentBadge, commentSymbolSize, m_scheme);
}

void WorkflowCanvasSnapshot::paint(QPainter& painter) const {
    WorkflowCanvasSnapshotPainter(document, colorScheme).paint(painter, bounds, nodeResults, activeNodeIds);
}

QSize WorkflowCanvasSnapshot::pixelSize(QSizeF size, double scale) {
    auto side = [scale](double points) -> int {
        const double pixels = std::ceil(points * scale - 1e-9);
        if (!(pixels > 0)) return 0;
        return pixels > double(std::numeric_limits<int>::max()) ? std::numeric_limits<int>::max() : int(pixels);
    };
    return {side(size.width()), side(size.height())};
}

QImage WorkflowCanvasSnapshot::makeImage(QSizeF size, double scale) {
    const QSize pixels = pixelSize(size, scale);
    // QImage refuses more than its own allocation limit and returns a null image then.
    if (pixels.isEmpty() || pixels.width() > 32767 || pixels.height() > 32767) return {};
#ifdef Q_OS_LINUX
    // Pictures from 16 MiB on lie in memory aligned to the kernel's large pages and marked for
    // them, so that it is mapped 2 MiB at a time.
    constexpr size_t largePage = 2 * 1024 * 1024;
    const size_t bytes = size_t(pixels.width()) * 4 * size_t(pixels.height());
    if (bytes >= 8 * largePage) {
        void* memory = nullptr;
        const size_t rounded = (bytes + largePage - 1) / largePage * largePage;
        if (posix_memalign(&memory, largePage, rounded) == 0) {
            madvise(memory, rounded, MADV_HUGEPAGE); // only advice: without it the picture still works
            QImage image(static_cast<uchar*>(memory), pixels.width(), pixels.height(), qsizetype(pixels.width()) * 4,
                         QImage::Format_ARGB32_Premultiplied, [](void* data) { std::free(data); }, memory);
            if (image.isNull()) {
                std::free(memory);
                return {};
            }
            image.setDevicePixelRatio(scale);
            return image;
        }
    }
#endif
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) return {};
    image.setDevicePixelRatio(scale);
    return image;
}

QImage WorkflowCanvasSnapshot::render(double scale) const {
    QImage image = makeImage(bounds.size(), scale);
    if (image.isNull()) return image;
    WorkflowCanvasSnapshotPainter(document, colorScheme).paintImage(image, bounds, nodeResults, activeNodeIds);
    return image;
}

} // namespace ostrel
