/*
 * Turns a workflow's outline into a small picture and keeps finished pictures so that cards
 * needn't be repainted from scratch. Geometry is computed first, in coordinates starting at zero,
 * and painted afterwards; the same painting routine serves direct drawing, the cache and its
 * workers. A card asks for its picture when its size or file changes, and collects it in its paint
 * event. Between the two, a job waits in the pending table, and an atomic state decides whether
 * the worker or the GUI thread paints it. Finished jobs move into the byte-bounded cache whenever
 * the GUI thread next prepares, fetches or waits.
 */
#include "ui/workspace/WorkflowThumbnail.h"

#include "rx/ThreadHandOff.h"
#include "ui/kit/BrandFonts.h"
#include "ui/kit/BrandPalette.h"
#include "ui/kit/SymbolImage.h"
#include "workflow/model/WorkflowCanvasGeometry.h"
#include "workflow/model/WorkflowStepFamily.h"

#include <QFontMetricsF>
#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <atomic>

namespace ostrel {

QColor thumbnailColor(WorkflowStepKind kind) {
    using T = WorkflowThumbnailTint;
    // There is no default branch, so a compiler can warn when a tint is added without a colour.
    // Reaching the line after the switch is undefined behaviour, so the step table must hold only
    // the listed tints.
    switch (stepKindEntry(kind).thumbnailTint) {
    case T::teal: return systemTeal();
    case T::green: return brandGreen();
    case T::danger: return brandDanger();
    case T::cyan: return brandCyan();
    case T::warning: return brandWarning();
    case T::purple: return systemPurple();
    case T::yellow: return systemYellow();
    case T::red: return systemRed();
    }
    Q_UNREACHABLE();
    return systemTeal();
}

QRectF thumbnailBounds(const QList<WorkflowOutline::Node>& nodes) {
    // The extremes start from the first node instead of zero, so a graph lying far from the origin
    // gets no empty space towards it. A single node at (100, 50) gives a rectangle from (84, 34),
    // nodeWidth + 32 wide.
    qreal minX = nodes.first().position.x(), minY = nodes.first().position.y();
    qreal maxX = minX + nodeWidth, maxY = minY + nodeHeight(nodes.first().kind);
    for (const WorkflowOutline::Node& node : nodes) {
        minX = std::min(minX, node.position.x());
        minY = std::min(minY, node.position.y());
        maxX = std::max(maxX, node.position.x() + nodeWidth);
        maxY = std::max(maxY, node.position.y() + nodeHeight(node.kind));
    }
    return QRectF(minX - 16, minY - 16, maxX - minX + 32, maxY - minY + 32);
}

QRectF thumbnailBounds(const QList<WorkflowNode>& nodes) {
    QList<WorkflowOutline::Node> outline;
    outline.reserve(nodes.size());
    // The kind is read through config, so each node must have one.
    for (const WorkflowNode& node : nodes) outline.append({node.id, node.position, node.config->kind});
    return thumbnailBounds(outline);
}

ThumbnailLayout ThumbnailLayout::make(const WorkflowOutline& document, QSizeF size) {
    ThumbnailLayout layout;
    if (document.nodes.isEmpty()) return layout;
    // The floor of 1 keeps the scale positive when the thumbnail is smaller than its two insets: a
    // width of 20 would leave 20 - 24 = -4 and becomes 1.
    const qreal w = std::max<qreal>(1, size.width() - 2 * inset);
    const qreal h = std::max<qreal>(1, size.height() - 2 * inset);
    const QRectF bounds = thumbnailBounds(document.nodes);
    // The tighter direction sets the scale, and the spare room in the other is halved for
    // centring. With w = 200, h = 100 and bounds of 400 by 400, s is min(0.5, 0.25) = 0.25; the
    // drawing is 100 wide, so its offset is x = 12 + (200 - 100) / 2 = 62 and y = 12.
    const qreal s = std::min(w / bounds.width(), h / bounds.height());
    layout.scale = s;
    layout.offset = QPointF(inset + (w - bounds.width() * s) * 0.5, inset + (h - bounds.height() * s) * 0.5);
    auto map = [&](QPointF p) { return (p - bounds.topLeft()) * s + layout.offset; };

    // An id names its first node, as everywhere a document is drawn.
    QHash<QUuid, qsizetype> firstIndex;
    firstIndex.reserve(document.nodes.size());
    for (qsizetype i = 0; i < document.nodes.size(); ++i)
        if (!firstIndex.contains(document.nodes[i].id)) firstIndex.insert(document.nodes[i].id, i);
    auto centre = [&](const WorkflowOutline::Node& node) {
        return map(node.position + QPointF(nodeWidth / 2, nodeHeight(node.kind) / 2));
    };
    for (const WorkflowOutline::Edge& edge : document.edges) {
        const auto from = firstIndex.constFind(edge.fromNodeId);
        if (from == firstIndex.cend()) continue;
        const auto to = firstIndex.constFind(edge.toNodeId);
        if (to == firstIndex.cend()) continue;
        layout.edges.append(QLineF(centre(document.nodes[*from]), centre(document.nodes[*to])));
    }
    layout.nodes.reserve(document.nodes.size());
    for (const WorkflowOutline::Node& node : document.nodes) {
        // Strongly shrunk nodes stay visible at no less than 4 by 3. The top-left corner remains
        // the mapped one, so an enlarged node grows right and down while its edges still aim at
        // the centre of the unenlarged card.
        const QRectF rect(map(node.position),
                          QSizeF(std::max<qreal>(4, nodeWidth * s), std::max<qreal>(3, nodeHeight(node.kind) * s)));
        layout.nodes.append({rect, thumbnailColor(node.kind)});
    }
    return layout;
}

void paintWorkflowThumbnail(QPainter& painter, const WorkflowOutline& document, const QRectF& rect) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (document.nodes.isEmpty()) {
        // "rectangle.dashed" over "Empty workflow", centred in the whole area.
        const QFont font = systemFont(10);
        const qreal side = SymbolImage::sideFor(20);
        const QFontMetricsF metrics(font);
        // Symbol, a gap of 6 and one text line are measured as one block, so the pair is centred
        // together rather than the symbol alone.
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
    // The layout knows only the size of the area, so its origin has to be moved to the area's
    // corner before drawing.
    painter.translate(rect.topLeft());
    QPainterPath edges;
    for (const QLineF& line : layout.edges) {
        edges.moveTo(line.p1());
        edges.lineTo(line.p2());
    }
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(withOpacity(brandCyan(), 0.5), 1.0));
    // The edges run from centre to centre and are drawn first, so that the nodes cover their inner
    // ends.
    painter.drawPath(edges);
    for (const ThumbnailLayout::Node& node : layout.nodes) {
        QPainterPath shape;
        shape.addRoundedRect(node.rect, 2, 2);
        painter.fillPath(shape, withOpacity(node.color, 0.85));
        painter.strokePath(shape, QPen(withOpacity(node.color, 0.95), 0.5));
    }
    painter.restore();
}

namespace {

// A freshly painted picture of `document` at `size` and `devicePixelRatio` on a clear background.
QImage paintedThumbnail(const WorkflowOutline& document, QSize size, qreal devicePixelRatio) {
    // The image is allocated in device pixels, while the ratio set next lets the painting code
    // work in logical points: 120 by 80 at ratio 2 gives 240 by 160 pixels.
    QImage picture(size * devicePixelRatio, QImage::Format_ARGB32_Premultiplied);
    picture.setDevicePixelRatio(devicePixelRatio);
    // A new QImage holds uninitialised memory, and the painting leaves the background untouched.
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    paintWorkflowThumbnail(painter, document, QRectF(QPointF(0, 0), QSizeF(size)));
    return picture;
}

} // namespace

// One picture asked for ahead. The GUI thread and one worker share it: whichever moves `state`
// from queued to painting paints it; the worker publishes the picture by storing done.
struct WorkflowThumbnailCache::Job {
    // A job goes from queued either to painting and then done, when a worker takes it, or to
    // dropped. If the GUI thread claims it, it stays at painting, since that picture is returned
    // directly and never stored in the job.
    enum State : int { queued, painting, done, dropped };

    WorkflowOutline document;
    QSize size;
    qreal devicePixelRatio = 1;
    QImage picture; // written by the worker before done, read by the GUI thread after it
    std::atomic<int> state{queued};

    bool claim() {
        int expected = queued;
        // Only one thread can make this exchange succeed, so a picture is never painted by both
        // sides.
        return state.compare_exchange_strong(expected, painting, std::memory_order_acq_rel);
    }
    void runOnWorker() {
        if (!claim()) return; // taken back or dropped before its turn
        picture = paintedThumbnail(document, size, devicePixelRatio);
        // The release store comes after the picture is written and pairs with the acquire loads on
        // the GUI thread, which therefore see the complete image. The notification follows the
        // store, so a woken waiter finds the new state.
        state.store(done, std::memory_order_release);
        state.notify_all();
    }
    // The worker's picture once it is done.
    QImage awaitPicture() {
        // Waiting ends only at done, so this may be called only for a job that a worker has
        // claimed. A dropped job would block forever; forget avoids that by removing a job from
        // m_pending as soon as it drops it.
        for (int now = state.load(std::memory_order_acquire); now != done; now = state.load(std::memory_order_acquire))
            state.wait(now, std::memory_order_acquire);
        return picture;
    }
};

WorkflowThumbnailCache::WorkflowThumbnailCache(qsizetype maxBytes, Painting painting)
    : m_defaultMaxBytes(std::max<qsizetype>(1, maxBytes)), m_cache(m_defaultMaxBytes) {
    if (painting == Painting::ahead) {
        m_painters = std::make_unique<QThreadPool>();
        // Two beside the GUI thread keep a row of new cards ahead of a scroll without taking the
        // machine from everything else.
        m_painters->setMaxThreadCount(std::clamp(QThread::idealThreadCount() - 1, 1, 2));
    }
}

WorkflowThumbnailCache::~WorkflowThumbnailCache() {
    // Queued jobs are dropped before the wait, so closing takes only as long as the paintings
    // already begun. Their pool tasks still run, but fail to claim and return at once.
    for (const auto& job : std::as_const(m_pending)) {
        int expected = Job::queued;
        job->state.compare_exchange_strong(expected, Job::dropped, std::memory_order_acq_rel);
    }
    if (m_painters) m_painters->waitForDone();
}

QString WorkflowThumbnailCache::keyFor(const WorkflowFile& file, QSize size, qreal devicePixelRatio) {
    // A saved change moves the modification time and with it the key. The picture under the old
    // key isn't removed; it leaves when QCache needs the room.
    return QStringLiteral("%1|%2|%3x%4@%5|%6/%7")
        .arg(file.url)
        .arg(file.modifiedAt.toMSecsSinceEpoch())
        .arg(size.width())
        .arg(size.height())
        .arg(devicePixelRatio)
        .arg(file.document.nodes.size())
        .arg(file.document.edges.size());
}

qsizetype WorkflowThumbnailCache::bytesFor(QSize size, qreal devicePixelRatio) {
    const QSize pixels = size * devicePixelRatio;
    // Four bytes per pixel, as in the 32-bit image format used here; 120 by 80 at ratio 2 costs
    // 240 * 160 * 4 = 153,600. Widening the first factor keeps the product from overflowing int.
    return qsizetype(pixels.width()) * pixels.height() * 4;
}

QImage WorkflowThumbnailCache::image(const WorkflowFile& file, QSize size, qreal devicePixelRatio) {
    const QString key = keyFor(file, size, devicePixelRatio);
    if (const QImage* kept = m_cache.object(key)) return *kept;
    QImage picture;
    // Taking the job out of the table keeps adoptFinished from storing and counting the same
    // picture again. A successful claim means no worker has started it, so painting here is
    // quicker than waiting for its turn; otherwise the worker's picture is finished or about to
    // be.
    if (const std::shared_ptr<Job> job = m_pending.take(key)) {
        if (job->claim()) {
            picture = paintedThumbnail(file.document, size, devicePixelRatio);
            ++m_painted;
        } else {
            picture = job->awaitPicture();
            ++m_painted;
            ++m_paintedAhead;
        }
    } else {
        picture = paintedThumbnail(file.document, size, devicePixelRatio);
        ++m_painted;
    }
    keep(key, picture);
    adoptFinished();
    // The local picture is returned instead of the cached one, because the cache may have refused
    // it for its size or evicted it while adopting others.
    return picture;
}

void WorkflowThumbnailCache::prepare(const WorkflowFile& file, QSize size, qreal devicePixelRatio) {
    if (!m_painters || file.document.nodes.isEmpty() || size.isEmpty()) return;
    // Finished jobs are moved first so that the check below sees them as kept, and so that pending
    // jobs don't pile up while a grid only prepares.
    adoptFinished();
    const QString key = keyFor(file, size, devicePixelRatio);
    if (m_pending.contains(key) || m_cache.contains(key)) return;
    auto job = std::make_shared<Job>();
    // The worker reads this copy, so the card may change or lose its file while the painting runs.
    job->document = file.document;
    job->size = size;
    job->devicePixelRatio = devicePixelRatio;
    m_pending.insert(key, job);
    // The worker holds the job too, so neither side outlives what it reads.
    rx::startOnPool(*m_painters, [job] { job->runOnWorker(); });
}

void WorkflowThumbnailCache::forget(const QString& key) {
    const auto it = m_pending.find(key);
    if (it == m_pending.end()) return;
    // Only a job still queued can be dropped. If the exchange fails, the entry stays in the table
    // for image or adoptFinished to collect.
    int expected = Job::queued;
    // One being painted finishes and is kept like any other.
    if ((*it)->state.compare_exchange_strong(expected, Job::dropped, std::memory_order_acq_rel)) m_pending.erase(it);
}

void WorkflowThumbnailCache::waitForPainters() {
    if (m_painters) m_painters->waitForDone();
    adoptFinished();
}

void WorkflowThumbnailCache::adoptFinished() {
    for (auto it = m_pending.begin(); it != m_pending.end();) {
        if ((*it)->state.load(std::memory_order_acquire) == Job::done) {
            keep(it.key(), (*it)->picture);
            ++m_painted;
            ++m_paintedAhead;
            it = m_pending.erase(it);
        } else {
            ++it;
        }
    }
}

// picture.size() is already in device pixels, hence the ratio of 1 for its cost. QCache owns the
// new image and deletes it immediately if it costs more than the whole budget, so the pointer must
// not be used after the insert.
void WorkflowThumbnailCache::keep(const QString& key, const QImage& picture) {
    // A picture larger than the whole budget is handed out without being kept.
    m_cache.insert(key, new QImage(picture), std::max<qsizetype>(1, bytesFor(picture.size(), 1)));
}

void WorkflowThumbnailCache::setBudget(const void* owner, qsizetype bytes) {
    if (bytes > 0)
        m_budgets.insert(owner, bytes);
    else
        m_budgets.remove(owner);
    // Budgets of several grids add up: 3 MB and 2 MB allow 5 MB. Lowering the limit evicts
    // pictures at once, and removing the last budget brings back the construction default.
    qsizetype total = 0;
    for (qsizetype budget : std::as_const(m_budgets)) total += budget;
    m_cache.setMaxCost(m_budgets.isEmpty() ? m_defaultMaxBytes : std::max<qsizetype>(1, total));
}

std::shared_ptr<WorkflowThumbnailCache> WorkflowThumbnailCache::shared() {
    static const auto cache = std::make_shared<WorkflowThumbnailCache>(8 * 1024 * 1024, Painting::ahead);
    return cache;
}

WorkflowThumbnail::WorkflowThumbnail(WorkflowFile file, std::shared_ptr<WorkflowThumbnailCache> cache, QWidget* parent)
    : QWidget(parent), m_file(std::move(file)), m_cache(std::move(cache)) {
    // Clicks and hovering pass through to the card beneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

WorkflowThumbnail::~WorkflowThumbnail() { forgetPrepared(); }

void WorkflowThumbnail::setFile(WorkflowFile file) {
    m_file = std::move(file);
    prepare();
    update();
}

void WorkflowThumbnail::resizeEvent(QResizeEvent*) { prepare(); }

void WorkflowThumbnail::prepare() {
    // A widget without a size has no picture to ask for yet; resizeEvent tries again once it gets
    // one.
    if (!m_cache || size().isEmpty()) return;
    const qreal ratio = devicePixelRatioF();
    const QString key = WorkflowThumbnailCache::keyFor(m_file, size(), ratio);
    // This check must come before the forgetting, or a repeated call would drop its own queued
    // picture and queue it anew.
    if (key == m_preparedKey) return;
    forgetPrepared();
    m_cache->prepare(m_file, size(), ratio);
    m_preparedKey = key;
}

void WorkflowThumbnail::forgetPrepared() {
    // Harmless after the picture has been shown: its job has then left the pending table, and
    // forget doesn't touch kept pictures.
    if (m_cache && !m_preparedKey.isEmpty()) m_cache->forget(m_preparedKey);
    m_preparedKey.clear();
}

void WorkflowThumbnail::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (!m_cache) {
        paintWorkflowThumbnail(painter, m_file.document, rect());
        return;
    }
    // The size and ratio are read again here, so a picture prepared for a screen with another
    // pixel ratio is simply missed and the right one is fetched.
    painter.drawImage(QPointF(0, 0), m_cache->image(m_file, size(), devicePixelRatioF()));
}

} // namespace ostrel
