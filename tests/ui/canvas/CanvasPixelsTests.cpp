// The canvas as the window shows it through the states a user brings it to: idle, a selection, a
// marquee, a node and a handle mid-drag, a running card, two zooms and a scrolled view. In each
// the view shows what painting it whole shows (its kept picture, its pool threads and the bands
// they copy into the window change no pixel). With OSTREL_CANVAS_PIXELS_DIR set, each frame is
// also compared with the one of the same name kept there, or kept there when there is none: a
// change of the view's code that should change no pixel is checked so, at 1x and at 2x (the
// suite runs this case a second time at twice the scale).

#include "CanvasFixture.h"

#include "ui/kit/BrandAnimation.h"
#include "workflow/model/WorkflowCanvasGeometry.h"

#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>

#include <functional>
#include <string>
#include <vector>

namespace ostrel::test {
namespace {

class CanvasPixels : public CanvasFixture {};

TEST_F(CanvasPixels, EachStateShowsWhatPaintingItWholeShowsAndWhatItShowedBefore) {
    WorkflowNode a = makeNode(K::start, {40, 40}), b = makeNode(K::log, {340, 60}), c = makeNode(K::delay, {200, 300}),
                 retry = makeNode(K::retry, {560, 380}), tried = makeNode(K::delay, {620, 560}),
                 far = makeNode(K::counter, {1900, 1400});
    WorkflowDocument doc{{a, b, c, retry, tried, far},
                         {makeEdge(a, b), makeEdge(b, c, H::bottom, H::top), makeEdge(c, retry),
                          makeEdge(retry, tried, H::right, H::top), makeEdge(tried, far, H::bottom, H::left)},
                         {makeGroup({a.id, b.id}, QStringLiteral("Pair"))}};
    // Enough cards for the pool to take the painting.
    for (int i = 0; i < int(WorkflowCanvasView::poolPaintMinimumItems); ++i) {
        doc.nodes.append(makeNode(K::log, QPointF(40 + 260 * (i % 8), 760 + 160 * (i / 8))));
        if (i > 0) doc.edges.append(makeEdge(doc.nodes[doc.nodes.size() - 2], doc.nodes.last()));
    }
    load(doc);
    // The running card's ring stands still, so that two pictures of it agree.
    const bool animated = BrandAnimation::enabled();
    BrandAnimation::setEnabled(false);
    // Given back however the test ends: a failed assertion returns early.
    const auto restoreAnimation = qScopeGuard([animated] { BrandAnimation::setEnabled(animated); });

    const QString dir = qEnvironmentVariable("OSTREL_CANVAS_PIXELS_DIR");
    const int ratio = int(std::lround(viewport()->devicePixelRatioF() * 100));
    // The whole viewport with the overlays over it, at the screen's pixel ratio, as painting it
    // into a picture shows it (the screen may show only part of the window).
    auto rendered = [&] {
        const double scale = viewport()->devicePixelRatioF();
        QImage image(viewport()->size() * scale, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(scale);
        image.fill(Qt::transparent);
        viewport()->render(&image, QPoint(), QRegion(viewport()->rect()));
        return image.convertToFormat(QImage::Format_ARGB32);
    };
    auto compare = [&](const std::string& name, const QImage& shown) {
        const QString file = QDir(dir).filePath(QStringLiteral("%1-%2.png").arg(QString::fromStdString(name)).arg(ratio));
        if (!QFileInfo::exists(file)) {
            ASSERT_TRUE(QDir().mkpath(dir));
            ASSERT_TRUE(shown.save(file)) << file.toStdString();
            return;
        }
        const QImage kept = QImage(file).convertToFormat(QImage::Format_ARGB32);
        EXPECT_TRUE(kept == shown) << name << ": differs from " << file.toStdString();
    };
    auto check = [&](const std::string& state) {
        settle();
        const QImage shown = viewportAsShown();
        // A gesture under way draws over the canvas: the view paints it whole anyway.
        EXPECT_TRUE(shown == viewportPaintedWhole()) << state;
        if (dir.isEmpty()) return;
        compare(state, shown);
        compare(state + "-whole", rendered());
    };

    check("idle");
    bloc->selectNodes({b.id, c.id});
    check("selection");

    // Gestures still held: a marquee from the background, a node moved, a connection drawn out of
    // a handle with its rubber edge.
    const QPointF body = c.position + QPointF(nodeWidth / 2 - 40, 40);
    const QPointF handle = handlePoint(a, H::bottom);
    struct Held {
        std::string state;
        QPointF from, through, to;
    };
    for (const Held& g : std::vector<Held>{{"marquee", {900, 120}, {700, 200}, {180, 340}},
                                           {"move", body, body + QPointF(30, 10), body + QPointF(120, 60)},
                                           {"connection", handle, handle + QPointF(20, 30), handle + QPointF(90, 260)}}) {
        press(g.from);
        moveTo(g.through);
        moveTo(g.to);
        check(g.state);
        release(g.to);
        settle();
    }

    WorkflowCanvasView::RunState run;
    run.inProgress = true;
    run.activeNodeIds = {b.id};
    run.traversedEdgeIds = {doc.edges[0].id};
    canvas->setRunState(run);
    ASSERT_TRUE(waitUntil([&] { return !canvas->scene().hasPendingRunRepaint(); }));
    check("running");
    canvas->setRunState({});

    scrollTo(0.25, {0, 0});
    check("zoom-0.25");
    scrollTo(1, {0, 0});
    check("zoom-1");
    scrollTo(1, {313, 171});
    check("scrolled");
    scrollTo(0.75, {97, 43});
    check("scrolled-0.75");
}

} // namespace
} // namespace ostrel::test
