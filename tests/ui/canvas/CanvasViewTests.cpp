// The canvas view on screen (offscreen): content size, zoom steps and pinch, the visible
// rectangle, drops, clicks on empty canvas and on edges, the control bar and the overlays.

#include "CanvasFixture.h"
#include "ScreenshotLook.h"

#include "rx/ThreadHandOff.h"
#include "ui/canvas/CanvasControlBar.h"
#include "ui/canvas/CanvasFrame.h"
#include "ui/canvas/CanvasImageCache.h"
#include "ui/canvas/CanvasViewport.h"
#include "ui/canvas/MinimapView.h"
#include "ui/canvas/WorkflowNodeCard.h"
#include "ui/kit/BrandAnimation.h"
#include "ui/kit/BrandAppearance.h"
#include "ui/kit/BrandFonts.h"
#include "ui/render/RenderCache.h"
#include "workflow/model/WorkflowCanvasGeometry.h"

#include <QDropEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QNativeGestureEvent>
#include <QPaintEvent>
#include <QPointingDevice>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSemaphore>
#include <QTest>
#include <QThreadPool>

namespace ostrel::test {
namespace {

using CanvasView = CanvasFixture;

// ---- Content size and zoom -----------------------------------------------------------------------

TEST_F(CanvasView, ContentGrowsPastTheFurthestCardAndShrinksBack) {
    EXPECT_EQ(canvas->contentSize(), QSizeF(4000, 3000));
    EXPECT_TRUE(canvas->scene().frame().showsHint());
    WorkflowNode far = makeNode(K::start, {3500, 2500});
    load(WorkflowDocument{{far}, {}, {}});
    EXPECT_EQ(canvas->contentSize(), QSizeF(4300, 3174));
    EXPECT_FALSE(canvas->scene().frame().showsHint());
    EXPECT_EQ(canvas->horizontalScrollBar()->maximum(), 4300 - canvas->viewport()->width());

    WorkflowDocument moved = bloc->document.value();
    moved.nodes[0].position = {100, 100};
    bloc->commit(moved);
    settle();
    EXPECT_EQ(canvas->contentSize(), QSizeF(4000, 3000));
}

TEST_F(CanvasView, ZoomStepsStopAtTheLimitsAndKeepTheScrollValues) {
    canvas->horizontalScrollBar()->setValue(300);
    canvas->verticalScrollBar()->setValue(200);
    std::vector<double> reported;
    QObject::connect(canvas, &WorkflowCanvasView::zoomChanged, [&](double z) { reported.push_back(z); });

    canvas->setZoom(2.4);
    canvas->overlayWidgets().controlBar()->button(CanvasControlBar::zoomIn)->click();
    EXPECT_DOUBLE_EQ(canvas->zoom(), 2.5);
    EXPECT_FALSE(canvas->overlayWidgets().controlBar()->button(CanvasControlBar::zoomIn)->isEnabled());
    EXPECT_EQ(canvas->horizontalScrollBar()->value(), 300);
    EXPECT_EQ(canvas->verticalScrollBar()->value(), 200);

    canvas->setZoom(0.3);
    canvas->overlayWidgets().controlBar()->button(CanvasControlBar::zoomOut)->click();
    EXPECT_DOUBLE_EQ(canvas->zoom(), 0.25);
    EXPECT_FALSE(canvas->overlayWidgets().controlBar()->button(CanvasControlBar::zoomOut)->isEnabled());
    EXPECT_EQ(reported, (std::vector<double>{2.4, 2.5, 0.3, 0.25}));
}

void pinch(QWidget* viewport, Qt::NativeGestureType type, double value = 0) {
    QNativeGestureEvent event(type, QPointingDevice::primaryPointingDevice(), 2, QPointF(200, 200), QPointF(200, 200),
                              viewport->mapToGlobal(QPointF(200, 200)), value, QPointF(), 1);
    QApplication::sendEvent(viewport, &event);
}

TEST_F(CanvasView, PinchRendersClampedWhileItLastsAndCommitsAtTheEnd) {
    canvas->setZoom(2.0);
    pinch(viewport(), Qt::BeginNativeGesture);
    pinch(viewport(), Qt::ZoomNativeGesture, 0.5);
    pinch(viewport(), Qt::ZoomNativeGesture, 1.0 / 3.0); // 1.5 × 4/3 = 2
    EXPECT_NEAR(canvas->liveMagnify(), 2.0, 1e-9);
    EXPECT_DOUBLE_EQ(canvas->effectiveZoom(), 2.5);
    EXPECT_DOUBLE_EQ(canvas->zoom(), 2.0) << "nothing is committed before the end";
    pinch(viewport(), Qt::EndNativeGesture);
    EXPECT_DOUBLE_EQ(canvas->zoom(), 2.5);
    EXPECT_DOUBLE_EQ(canvas->liveMagnify(), 1.0);

    // At the limit the pinch still starts, but never renders past it.
    pinch(viewport(), Qt::BeginNativeGesture);
    pinch(viewport(), Qt::ZoomNativeGesture, 0.2);
    EXPECT_DOUBLE_EQ(canvas->effectiveZoom(), 2.5);
    pinch(viewport(), Qt::ZoomNativeGesture, -0.5); // 1.2 × 0.5 = 0.6
    EXPECT_DOUBLE_EQ(canvas->effectiveZoom(), 1.5);
    pinch(viewport(), Qt::EndNativeGesture);
    EXPECT_DOUBLE_EQ(canvas->zoom(), 1.5);
}

TEST_F(CanvasView, APinchBelowTheMinimumDeltaChangesNothing) {
    canvas->setZoom(1.0);
    pinch(viewport(), Qt::BeginNativeGesture);
    pinch(viewport(), Qt::ZoomNativeGesture, 0.005);
    EXPECT_DOUBLE_EQ(canvas->liveMagnify(), 1.0);
    pinch(viewport(), Qt::EndNativeGesture);
    EXPECT_DOUBLE_EQ(canvas->zoom(), 1.0);
}

// While a pinch is under way the canvas is drawn at the pinch's zoom, and points map both ways at
// that zoom: a canvas point goes to the viewport and back unchanged, the view's top left corner is
// the visible rectangle's, and a click at a card's mapped centre selects that card.
TEST_F(CanvasView, DuringAPinchPointsMapBothWaysAtTheZoomTheCanvasIsDrawnAt) {
    const WorkflowNode card = makeNode(K::log, {600, 400});
    load(WorkflowDocument{{card}, {}, {}});
    struct Case {
        double zoom;
        QPoint scroll;
        double magnify; // the pinch's delta
    };
    for (const Case& c : {Case{1.0, {200, 100}, 0.5}, Case{1.6, {500, 300}, -0.4}}) {
        const std::string view = scrollTo(c.zoom, c.scroll);
        bloc->clearSelection();
        settle();
        pinch(viewport(), Qt::BeginNativeGesture);
        pinch(viewport(), Qt::ZoomNativeGesture, c.magnify);
        settle();
        ASSERT_NE(canvas->effectiveZoom(), canvas->zoom()) << view << "a pinch under way";
        for (const QPointF p : {QPointF(0, 0), QPointF(700, 435), QPointF(1234.5, 987.25)}) {
            const QPointF back = canvas->canvasPointAt(canvas->viewportPointOf(p));
            EXPECT_NEAR(back.x(), p.x(), 1e-9) << view << p.x() << "," << p.y();
            EXPECT_NEAR(back.y(), p.y(), 1e-9) << view << p.x() << "," << p.y();
        }
        const QPointF corner = canvas->viewportPointOf(canvas->visibleCanvasRect().topLeft());
        EXPECT_NEAR(corner.x(), 0, 1e-9) << view;
        EXPECT_NEAR(corner.y(), 0, 1e-9) << view;
        const QPointF centre = card.position + QPointF(nodeWidth / 2, 20);
        ASSERT_TRUE(viewport()->rect().contains(at(centre).toPoint())) << view << "the card in view";
        click(centre);
        EXPECT_EQ(selectedNodes(), QSet<QUuid>{card.id}) << view;
        pinch(viewport(), Qt::EndNativeGesture);
        settle();
    }
}

TEST_F(CanvasView, VisibleRectangleFollowsScrollAndZoomAndFeedsTheMinimap) {
    canvas->setZoom(2.0);
    canvas->horizontalScrollBar()->setValue(400);
    canvas->verticalScrollBar()->setValue(200);
    processEvents();
    const QSizeF view(canvas->viewport()->size());
    const QRectF expected(200, 100, view.width() / 2, view.height() / 2);
    EXPECT_EQ(canvas->scrollOffset(), QPointF(400, 200));
    EXPECT_EQ(canvas->visibleCanvasRect(), expected);
    EXPECT_EQ(canvas->overlayWidgets().minimapArea()->map()->viewportRect(), expected);

    canvas->horizontalScrollBar()->setValue(0);
    canvas->verticalScrollBar()->setValue(0);
    canvas->setZoom(0.25);
    processEvents();
    const QSizeF seen = QSizeF(canvas->viewport()->size()) / 0.25;
    EXPECT_EQ(canvas->visibleCanvasRect(), QRectF(QPointF(0, 0), seen).intersected(QRectF(0, 0, 4000, 3000)));
}

// ---- Drops ---------------------------------------------------------------------------------------

struct DropOutcome {
    bool accepted = false;
    Qt::DropAction action = Qt::IgnoreAction;
};

DropOutcome dropText(QWidget* viewport, QPointF at, const QString& text, Qt::DropActions offered = Qt::CopyAction,
                     bool asText = true) {
    QMimeData mime;
    if (asText) mime.setText(text);
    else mime.setData(QStringLiteral("application/octet-stream"), text.toUtf8());
    QDragEnterEvent enter(at.toPoint(), offered, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &enter);
    QDropEvent drop(at, offered, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &drop);
    return {drop.isAccepted(), drop.dropAction()};
}

TEST_F(CanvasView, DropsAddACardCentredOnTheDropPointAtAnyZoomAndOffset) {
    struct Case {
        double zoom;
        QPoint scroll;
        QPointF viewportPoint;
        const char* kind;
        QPointF position;
    };
    const std::vector<Case> cases{
        {1.0, {0, 0}, {500, 400}, "start", {400, 363}},
        {1.0, {0, 0}, {50, 20}, "start", {0, 0}},
        {2.0, {0, 0}, {500, 400}, "connect", {150, 133}},   // canvas (250, 200)
        {2.0, {600, 300}, {500, 400}, "connect", {450, 283}}, // canvas (550, 350)
        {0.5, {100, 50}, {200, 100}, "log", {500, 253}},     // canvas (600, 300)
        {0.25, {0, 0}, {100, 100}, "gps", {300, 363}},       // canvas (400, 400)
    };
    for (const Case& c : cases) {
        load(WorkflowDocument{});
        canvas->setZoom(c.zoom);
        canvas->horizontalScrollBar()->setValue(c.scroll.x());
        canvas->verticalScrollBar()->setValue(c.scroll.y());
        processEvents();
        ASSERT_EQ(canvas->scrollOffset(), QPointF(c.scroll)) << c.zoom;
        const DropOutcome outcome = dropText(viewport(), c.viewportPoint, QString::fromLatin1(c.kind));
        settle();
        EXPECT_TRUE(outcome.accepted);
        EXPECT_EQ(outcome.action, Qt::CopyAction);
        const WorkflowDocument doc = bloc->document.value();
        ASSERT_EQ(doc.nodes.size(), 1) << c.kind << " at zoom " << c.zoom;
        EXPECT_EQ(toRaw(doc.nodes[0].config->kind), QString::fromLatin1(c.kind));
        EXPECT_EQ(doc.nodes[0].position, c.position) << c.kind << " at zoom " << c.zoom;
        EXPECT_EQ(selectedNodes(), QSet<QUuid>{doc.nodes[0].id});
        EXPECT_FALSE(canvas->tools().drop.isDropTargeted());
    }
}

TEST_F(CanvasView, DropsAreTakenOnlyAsACopyOfUnlockedTextThatNamesAKind) {
    struct Case {
        const char* name;
        QString text;
        Qt::DropActions offered;
        bool asText;
        bool manualLock;
        bool running;
    };
    const std::vector<Case> cases{
        {"unknown text", QStringLiteral("hello"), Qt::CopyAction | Qt::MoveAction, true, false, false},
        {"a kind with blanks", QStringLiteral(" start"), Qt::CopyAction, true, false, false},
        {"a kind in other capitals", QStringLiteral("Start"), Qt::CopyAction, true, false, false},
        {"not text", QStringLiteral("start"), Qt::CopyAction, false, false, false},
        {"a move only", QStringLiteral("start"), Qt::MoveAction, true, false, false},
        {"manual lock", QStringLiteral("start"), Qt::CopyAction, true, true, false},
        {"a run", QStringLiteral("start"), Qt::CopyAction, true, false, true},
    };
    for (const Case& c : cases) {
        canvas->setManualLock(c.manualLock);
        canvas->setRunState({c.running, {}, {}, std::nullopt, {}});
        const DropOutcome outcome = dropText(viewport(), {300, 300}, c.text, c.offered, c.asText);
        settle();
        EXPECT_FALSE(outcome.accepted) << c.name << ": a refused drop leaves the source's data alone";
        EXPECT_TRUE(bloc->document.value().nodes.isEmpty()) << c.name;
        EXPECT_FALSE(canvas->tools().drop.isDropTargeted()) << c.name;
    }
    // A drag that offers both is taken as a copy, so the other program keeps its text.
    canvas->setManualLock(false);
    canvas->setRunState({});
    const DropOutcome copy = dropText(viewport(), {300, 300}, QStringLiteral("delay"), Qt::CopyAction | Qt::MoveAction);
    EXPECT_TRUE(copy.accepted);
    EXPECT_EQ(copy.action, Qt::CopyAction);
}

TEST_F(CanvasView, HoveringAKindLightsTheCanvasAndLeavingPutsItOut) {
    QMimeData mime;
    mime.setText(QStringLiteral("log"));
    QDragEnterEvent enter(QPoint(100, 100), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    EXPECT_TRUE(canvas->tools().drop.isDropTargeted());
    QDragLeaveEvent leave;
    QApplication::sendEvent(viewport(), &leave);
    EXPECT_FALSE(canvas->tools().drop.isDropTargeted());
}

TEST_F(CanvasView, TheEmptyCanvasHintLetsClicksAndDropsThrough) {
    const QPointF hintCentre = CanvasFrame::hintRect().center();
    const WorkflowNode n = makeNode(K::log, {3000, 2000});
    load(WorkflowDocument{{n}, {}, {}});
    bloc->selectNode(n.id);
    // With a node there is no hint; remove it to bring the hint back.
    bloc->deleteSelection();
    settle();
    ASSERT_TRUE(canvas->scene().frame().showsHint());
    bloc->selectNodes({QUuid::createUuid()});
    click(hintCentre);
    EXPECT_TRUE(selectedNodes().isEmpty()) << "the click reached the background";
    dropText(viewport(), at(hintCentre), QStringLiteral("start"));
    settle();
    ASSERT_EQ(bloc->document.value().nodes.size(), 1);
    EXPECT_EQ(bloc->document.value().nodes[0].position, hintCentre - QPointF(100, 37));
    EXPECT_FALSE(canvas->scene().frame().showsHint());
}

// ---- Clicks on empty canvas and on edges ---------------------------------------------------------

TEST_F(CanvasView, AClickOnTheMinimapReachesNothingBeneathIt) {
    // A card lies under the minimap: clicks on the map go nowhere, clicks beside it still select.
    MinimapArea* minimap = canvas->overlayWidgets().minimapArea();
    ASSERT_TRUE(minimap && minimap->isVisible());
    const QRect mapRect(minimap->mapTo(window.get(), QPoint(0, 0)), minimap->size());
    // The card runs from left of the map to under its leading part.
    const QRect onViewport = minimap->geometry();
    const QPointF mapEdge = canvas->canvasPointAt(QPointF(onViewport.left(), onViewport.center().y()));
    const WorkflowNode node = makeNode(K::log, mapEdge - QPointF(150, 20));
    const QPoint onMapOverCard = mapRect.topLeft() + QPoint(25, onViewport.height() / 2);
    WorkflowDocument doc;
    doc.nodes = {node};
    load(doc);
    ASSERT_TRUE(selectedNodes().isEmpty());

    // As the platform delivers it: to the window, on the map where the card lies beneath.
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, Qt::NoModifier, onMapOverCard);
    QTest::mouseDClick(window->windowHandle(), Qt::LeftButton, Qt::NoModifier, onMapOverCard);
    settle();
    EXPECT_TRUE(selectedNodes().isEmpty()) << "the minimap takes no clicks, and lets none through";

    // The part of the card outside the map still answers.
    const QPoint beside = viewport()->mapTo(window.get(), at(node.position + QPointF(8, 8)).toPoint());
    ASSERT_FALSE(mapRect.contains(beside));
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, Qt::NoModifier, beside);
    settle();
    EXPECT_EQ(selectedNodes(), QSet<QUuid>{node.id});
}

TEST_F(CanvasView, EmptyCanvasClickClearsTheSelectionUnlessShiftAlsoWhenLocked) {
    const WorkflowNode a = makeNode(K::start, {0, 0});
    const WorkflowNode b = makeNode(K::log, {400, 0});
    const WorkflowEdge e = makeEdge(a, b);
    load(WorkflowDocument{{a, b}, {e}, {}});
    struct Case {
        bool locked;
        bool shift;
        bool clears;
    };
    const std::vector<Case> cases{{false, false, true}, {false, true, false}, {true, false, true}, {true, true, false}};
    for (const Case& c : cases) {
        canvas->setManualLock(c.locked);
        bloc->selectNodes({a.id, b.id});
        bloc->toggleEdgeSelection(e.id);
        modifiers = c.shift ? Qt::ShiftModifier : Qt::NoModifier;
        click({700, 500});
        EXPECT_EQ(selectedNodes().isEmpty(), c.clears) << c.locked << c.shift;
        EXPECT_EQ(selectedEdges().isEmpty(), c.clears) << c.locked << c.shift;
    }
}

TEST_F(CanvasView, EdgeClicksSelectAlsoWhenLockedAndShiftTogglesKeepingTheNodes) {
    const WorkflowNode a = makeNode(K::log, {100, 53});
    const WorkflowNode b = makeNode(K::log, {500, 53});
    const WorkflowEdge e = makeEdge(a, b); // a straight line at y = 100 from x 300 to 500
    load(WorkflowDocument{{a, b}, {e}, {}});

    bloc->selectNodes({a.id});
    click({400, 106}); // 6 points beside the curve
    EXPECT_EQ(selectedEdges(), QSet<QUuid>{e.id});
    EXPECT_TRUE(selectedNodes().isEmpty()) << "a plain edge click deselects the nodes";

    bloc->selectNodes({a.id, b.id});
    modifiers = Qt::ShiftModifier;
    click({400, 100});
    EXPECT_EQ(selectedEdges(), QSet<QUuid>{e.id});
    click({400, 100});
    EXPECT_TRUE(selectedEdges().isEmpty()) << "Shift-clicking a selected edge removes it";
    EXPECT_EQ(selectedNodes(), (QSet<QUuid>{a.id, b.id}));

    modifiers = Qt::NoModifier;
    canvas->setRunState({true, {}, {}, std::nullopt, {}});
    click({400, 100});
    EXPECT_EQ(selectedEdges(), QSet<QUuid>{e.id}) << "edges are selected during a run too";

    bloc->clearSelection();
    canvas->setRunState({});
    click({400, 109}); // 9 points beside: the background's
    EXPECT_TRUE(selectedEdges().isEmpty());
}

TEST_F(CanvasView, CardClicksSelectAndShiftToggleButNotWhileLocked) {
    const WorkflowNode a = makeNode(K::log, {100, 100});
    const WorkflowNode b = makeNode(K::log, {400, 100});
    load(WorkflowDocument{{a, b}, {}, {}});
    click({150, 150});
    EXPECT_EQ(selectedNodes(), QSet<QUuid>{a.id});
    modifiers = Qt::ShiftModifier;
    click({450, 150});
    EXPECT_EQ(selectedNodes(), (QSet<QUuid>{a.id, b.id}));
    click({150, 150});
    EXPECT_EQ(selectedNodes(), QSet<QUuid>{b.id});
    modifiers = Qt::NoModifier;
    canvas->setManualLock(true);
    click({150, 150});
    EXPECT_EQ(selectedNodes(), QSet<QUuid>{b.id});
}

// ---- Control bar ---------------------------------------------------------------------------------

TEST_F(CanvasView, ControlBarFollowsHistoryRunAndLock) {
    struct Case {
        const char* name;
        bool history;
        bool running;
        bool manualLock;
        bool undo;
        bool lockButton;
    };
    const std::vector<Case> cases{
        {"nothing to undo", false, false, false, false, true},
        {"steps to undo", true, false, false, true, true},
        {"a run", true, true, false, false, false},
        {"the user's lock", true, false, true, true, true},
        // A run reads the bloc's document: no undo under it, whichever lock is on.
        {"a run under the user's lock", true, true, true, false, true},
    };
    for (const Case& c : cases) {
        load(WorkflowDocument{});
        if (c.history) {
            bloc->addNode(K::log, {0, 0});
            bloc->addNode(K::log, {300, 0});
            bloc->undo();
        }
        canvas->setManualLock(c.manualLock);
        canvas->setRunState({c.running, {}, {}, std::nullopt, {}});
        settle();
        auto* bar = canvas->overlayWidgets().controlBar();
        EXPECT_EQ(bar->button(CanvasControlBar::undo)->isEnabled(), c.undo) << c.name;
        EXPECT_EQ(bar->button(CanvasControlBar::redo)->isEnabled(), c.undo) << c.name;
        EXPECT_EQ(bar->button(CanvasControlBar::undo)->opacity(), c.undo ? 1.0 : 0.4) << c.name;
        EXPECT_EQ(bar->button(CanvasControlBar::lock)->isEnabled(), c.lockButton) << c.name;
        EXPECT_TRUE(bar->button(CanvasControlBar::zoomIn)->isEnabled()) << c.name;
        EXPECT_TRUE(bar->button(CanvasControlBar::fullCanvas)->isEnabled()) << c.name;
        EXPECT_EQ(canvas->isLocked(), c.running || c.manualLock) << c.name;
    }
}

// The control bar shown from the pixels it left before is what painting it shows: at one and two
// device pixels a point, in both schemes, in another font, and with a palette of its own.
TEST_F(CanvasView, TheControlBarShownFromItsKeptLookIsWhatPaintingItShows) {
    settle();
    RenderCache::shared().forgetAll();
    qsizetype keptLooks = 0;
    CanvasControlBar* bar = canvas->overlayWidgets().controlBar();
    QWidget* screen = canvas->viewport();
    const auto shown = [&](qreal ratio, bool kept) {
        RenderCache::setEnabled(kept);
        QImage image(screen->size() * ratio, QImage::Format_RGB32);
        image.setDevicePixelRatio(ratio);
        image.fill(Qt::black);
        screen->render(&image);
        RenderCache::setEnabled(true);
        return image;
    };
    const auto expectAsPainted = [&](const char* step) {
        for (const qreal ratio : {1.0, 2.0}) {
            const qsizetype keptBefore = RenderCache::shared().count();
            shown(ratio, true);
            EXPECT_TRUE(shown(ratio, true) == shown(ratio, false)) << step << ", " << ratio << "x";
            keptLooks = std::max(keptLooks, RenderCache::shared().count() - keptBefore);
        }
    };
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        ScreenshotLook look(scheme);
        processEvents();
        expectAsPainted(scheme == ColorScheme::dark ? "dark" : "light");
        QApplication::setFont(systemFont(15));
        processEvents();
        expectAsPainted("another font");
        QPalette own = bar->palette();
        own.setColor(QPalette::Window, Qt::darkMagenta);
        own.setColor(QPalette::Base, Qt::darkMagenta);
        own.setColor(QPalette::WindowText, Qt::yellow);
        bar->setPalette(own);
        processEvents();
        expectAsPainted("a palette of its own");
        bar->setPalette(QPalette());
    }
    EXPECT_GT(keptLooks, 0) << "no look was kept";
}

TEST_F(CanvasView, UndoAndRedoButtonsStepTheBlocsHistory) {
    bloc->addNode(K::log, {0, 0});
    settle();
    canvas->overlayWidgets().controlBar()->button(CanvasControlBar::undo)->click();
    settle();
    EXPECT_TRUE(bloc->document.value().nodes.isEmpty());
    canvas->overlayWidgets().controlBar()->button(CanvasControlBar::redo)->click();
    settle();
    EXPECT_EQ(bloc->document.value().nodes.size(), 1);
}

TEST_F(CanvasView, LockAndFullCanvasButtonsToggleTheirFlagsIconsAndHelp) {
    auto* lock = canvas->overlayWidgets().controlBar()->button(CanvasControlBar::lock);
    auto* full = canvas->overlayWidgets().controlBar()->button(CanvasControlBar::fullCanvas);
    EXPECT_EQ(lock->toolTip(), "Lock canvas");
    EXPECT_FALSE(lock->isActive());
    lock->click();
    EXPECT_TRUE(canvas->manualLock());
    EXPECT_EQ(lock->symbol(), "lock.fill");
    EXPECT_TRUE(lock->isActive());
    EXPECT_EQ(lock->toolTip(), "Unlock canvas");
    canvas->setRunState({true, {}, {}, std::nullopt, {}});
    EXPECT_TRUE(lock->isEnabled()) << "the user's lock stays switchable during a run";
    lock->click();
    EXPECT_FALSE(canvas->manualLock());
    EXPECT_FALSE(lock->isEnabled()) << "now the run alone holds the canvas";
    canvas->setRunState({});

    EXPECT_EQ(full->symbol(), "arrow.up.left.and.arrow.down.right");
    full->click();
    EXPECT_TRUE(canvas->fullCanvas());
    EXPECT_EQ(full->symbol(), "arrow.down.right.and.arrow.up.left");
    EXPECT_EQ(full->toolTip(), "Exit full canvas");
    EXPECT_TRUE(full->isActive());
    EXPECT_EQ(canvas->overlayWidgets().controlBar()->button(CanvasControlBar::undo)->toolTip(), "Undo (Ctrl+Z)");
    EXPECT_EQ(canvas->overlayWidgets().controlBar()->button(CanvasControlBar::redo)->toolTip(), "Redo (Ctrl+Shift+Z)");
}

TEST_F(CanvasView, ControlBarAndOverlayRowSitTwelvePointsFromTheCorners) {
    const QRect view = viewport()->rect();
    const QRectF strip = canvas->overlayWidgets().controlBar()->stripRect().translated(canvas->overlayWidgets().controlBar()->pos());
    EXPECT_NEAR(strip.left(), 12, 1);
    EXPECT_NEAR(view.height() - strip.bottom(), 12, 1);
    const QRect map = canvas->overlayWidgets().minimapArea()->geometry();
    EXPECT_EQ(map.size(), QSize(220, 140));
    EXPECT_EQ(view.right() + 1 - (map.right() + 1), 12);
    EXPECT_EQ(view.bottom() + 1 - (map.bottom() + 1), 12);

    auto* panel = new QWidget;
    panel->setFixedSize(160, 60);
    canvas->overlayWidgets().setSimulatorPanel(panel);
    EXPECT_EQ(panel->parentWidget(), viewport());
    EXPECT_EQ(panel->geometry().right() + 1 + 8, map.left()) << "8 points before the minimap";
    EXPECT_EQ(panel->geometry().bottom(), map.bottom()) << "bottom-aligned";
}

TEST_F(CanvasView, ARowTooWideForTheCanvasPutsThePanelAboveTheMinimap) {
    // The editor's narrowest canvas, between the palette and the right-hand pane of the smallest
    // window, has no room for the panel beside the minimap.
    auto* panel = new QWidget;
    panel->setFixedSize(260, 140);
    canvas->overlayWidgets().setSimulatorPanel(panel);
    for (const int width : {1000, 520, 440}) {
        window->resize(width, 760);
        processEvents();
        const QRect view = viewport()->rect();
        const QRect map = canvas->overlayWidgets().minimapArea()->geometry();
        const QRect bar = canvas->overlayWidgets().controlBar()->stripRect().translated(canvas->overlayWidgets().controlBar()->pos()).toAlignedRect();
        const QRect shown = panel->geometry();
        EXPECT_TRUE(view.contains(shown)) << width;
        EXPECT_FALSE(shown.intersects(map)) << width;
        EXPECT_FALSE(shown.intersects(bar)) << width;
        if (width == 1000) {
            EXPECT_EQ(shown.right() + 1 + 8, map.left()) << "beside the minimap where it fits";
        } else {
            EXPECT_EQ(shown.right(), map.right()) << width;
            EXPECT_EQ(shown.bottom() + 1 + 8, map.top()) << width << ": 8 points above the minimap";
        }
    }
}

// ---- Overlays ------------------------------------------------------------------------------------

TEST_F(CanvasView, FullCanvasCollapsesTheOverlaysAndLeavingItRestoresNothing) {
    std::vector<bool> simulator;
    QObject::connect(canvas, &WorkflowCanvasView::simulatorMinimizedChanged, [&](bool m) { simulator.push_back(m); });
    canvas->setFullCanvas(true);
    EXPECT_TRUE(canvas->overlayWidgets().minimapMinimized());
    EXPECT_TRUE(canvas->simulatorMinimized());
    EXPECT_TRUE(canvas->overlayWidgets().minimapArea()->showButton()->isVisible());
    canvas->setFullCanvas(false);
    EXPECT_TRUE(canvas->overlayWidgets().minimapMinimized());
    EXPECT_TRUE(canvas->simulatorMinimized());
    EXPECT_EQ(simulator, std::vector<bool>{true});
}

TEST_F(CanvasView, MinimapCollapsesToItsButtonAndComesBack) {
    MinimapArea* area = canvas->overlayWidgets().minimapArea();
    EXPECT_EQ(area->minimizeButton()->toolTip(), "Minimize minimap");
    area->minimizeButton()->click();
    EXPECT_TRUE(canvas->overlayWidgets().minimapMinimized());
    EXPECT_FALSE(area->map()->isVisible());
    EXPECT_EQ(area->showButton()->size(), QSize(30, 26));
    EXPECT_EQ(area->showButton()->toolTip(), "Show minimap");
    EXPECT_EQ(area->geometry().bottomRight(), viewport()->rect().bottomRight() - QPoint(12, 12));
    area->showButton()->click();
    EXPECT_FALSE(canvas->overlayWidgets().minimapMinimized());
    EXPECT_TRUE(area->map()->isVisible());
}

TEST_F(CanvasView, PaintsInLightAndDarkWithTheHintOnAnEmptyCanvas) {
    for (ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        canvas->setPalette(BrandAppearance::paletteFor(scheme));
        const QImage shot = canvas->grab().toImage();
        const QPoint hint = at(CanvasFrame::hintRect().center() - QPointF(0, 30)).toPoint();
        const QColor background = shot.pixelColor(at({610, 410}).toPoint());
        EXPECT_NE(shot.pixelColor(hint), background);
        EXPECT_EQ(background.lightnessF() < 0.5, scheme == ColorScheme::dark);
    }
}

// Threads of `pool` held busy until the holder goes, or for a tenth of a second at most: the
// raster engine queues the GUI thread's large fills on the same pool, and they are to run.
struct PoolHeld {
    PoolHeld(QThreadPool& pool, int count) : m_count(count) {
        for (int i = 0; i < count; ++i)
            rx::startOnPool(pool, [begun = m_begun, release = m_release] {
                begun->release();
                release->tryAcquire(1, 100);
            });
        m_begun->acquire(count);
    }
    ~PoolHeld() { m_release->release(m_count); }

    int m_count;
    std::shared_ptr<QSemaphore> m_begun = std::make_shared<QSemaphore>();
    std::shared_ptr<QSemaphore> m_release = std::make_shared<QSemaphore>();
};

// The viewport painted by a pool thread and copied in shows exactly what it shows painted in
// place, at every zoom and scroll offset, during a run.
TEST_F(CanvasView, PaintedOnAPoolThreadTheViewportShowsExactlyWhatItShowsPaintedInPlace) {
    WorkflowNode a = makeNode(K::start, {40, 40}), b = makeNode(K::log, {340, 60}), c = makeNode(K::delay, {200, 300}),
                 far = makeNode(K::counter, {1900, 1400});
    WorkflowEdge ab = makeEdge(a, b), bc = makeEdge(b, c, H::bottom, H::top), cFar = makeEdge(c, far);
    WorkflowDocument doc{{a, b, c, far}, {ab, bc, cFar}, {makeGroup({a.id, b.id}, QStringLiteral("Pair"))}};
    // Enough cards for the pool to take the painting: a chain of them below the first ones.
    for (int i = 0; i < int(WorkflowCanvasView::poolPaintMinimumItems); ++i) {
        doc.nodes.append(makeNode(K::log, QPointF(40 + 230 * (i % 8), 520 + 150 * (i / 8))));
        if (i > 0) doc.edges.append(makeEdge(doc.nodes[doc.nodes.size() - 2], doc.nodes.last()));
    }
    load(doc);
    bloc->selectNodes({b.id});
    WorkflowCanvasView::RunState run;
    run.inProgress = true;
    run.traversedEdgeIds = {ab.id};
    run.nodeResults.insert(b.id, WorkflowNodeResult{WorkflowNodeResult::Kind::text(QStringLiteral("sent")), QDateTime()});
    canvas->setRunState(run);
    settle();
    struct Case {
        double zoom;
        QPoint scroll;
    };
    const std::vector<Case> cases{{1.0, {0, 0}}, {0.25, {0, 0}}, {0.5, {37, 11}}, {0.75, {20, 5}}, {1.0, {131, 77}}, {2.5, {900, 400}}};
    // Both shots paint, rather than copy what the view keeps.
    canvas->painter().setKeepsPicture(false);
    for (const Case& k : cases) {
        canvas->setZoom(k.zoom);
        canvas->horizontalScrollBar()->setValue(k.scroll.x());
        canvas->verticalScrollBar()->setValue(k.scroll.y());
        settle();
        const QRect part = viewport()->rect();
        // The viewport alone, without the overlays above it.
        auto shot = [&](bool onPool) {
            canvas->painter().setPaintsOnPoolThread(onPool);
            // At the screen's own pixel ratio, as the window's backing store is.
            const double ratio = viewport()->devicePixelRatioF();
            QImage image(part.size() * ratio, QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(ratio);
            image.fill(Qt::transparent);
            viewport()->render(&image, QPoint(), QRegion(part), QWidget::RenderFlags());
            return image;
        };
        const QImage inPlace = shot(false);
        EXPECT_TRUE(shot(true) == inPlace) << "zoom " << k.zoom << " scroll " << k.scroll.x() << "," << k.scroll.y();
        // The pool busy with other work: the GUI thread paints every band no free thread took,
        // all of them or those one free thread leaves, into the same picture.
        QThreadPool& pool = *QThreadPool::globalInstance();
        for (const int free : {0, 1}) {
            PoolHeld held(pool, pool.maxThreadCount() - free);
            EXPECT_TRUE(shot(true) == inPlace)
                << "zoom " << k.zoom << " scroll " << k.scroll.x() << "," << k.scroll.y() << ", threads free " << free;
        }
    }
    canvas->painter().setPaintsOnPoolThread(true);
    canvas->painter().setKeepsPicture(true);
}


// Made ready for a run while idle, the canvas keeps the pictures it had and paints nothing; the
// run's first frame then shows what it shows with every picture made afresh.
TEST_F(CanvasView, PreparedForARunItKeepsItsPicturesAndTheRunShowsWhatItShowsUnprepared) {
    WorkflowNode a = makeNode(K::start, {40, 40}), b = makeNode(K::delay, {340, 60}),
                 c = makeNode(K::readCharacteristic, {200, 300});
    load(WorkflowDocument{{a, b, c}, {makeEdge(a, b), makeEdge(b, c, H::bottom, H::top)}, {}});
    struct PaintCount : QObject {
        int paints = 0;
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::Paint) ++paints;
            return false;
        }
    } counted;
    // The running card's ring and spinner at rest, so that two shots show the same moment.
    const bool animated = BrandAnimation::enabled();
    BrandAnimation::setEnabled(false);
    for (const double zoom : {1.0, 0.5, 1.3}) {
        const std::string view = scrollTo(zoom, {0, 0});
        canvas->setRunState({});
        settle();
        const qsizetype pictures = canvas->scene().imageCache().count();
        const qint64 bytes = canvas->scene().imageCache().bytes();
        ASSERT_GT(pictures, 0) << view;
        viewport()->installEventFilter(&counted);
        canvas->scene().prepareRun();
        settle();
        viewport()->removeEventFilter(&counted);
        EXPECT_EQ(counted.paints, 0) << view;
        EXPECT_EQ(canvas->scene().imageCache().count(), pictures) << view;
        EXPECT_EQ(canvas->scene().imageCache().bytes(), bytes) << view;

        WorkflowCanvasView::RunState run;
        run.inProgress = true;
        run.activeNodeIds = {b.id};
        canvas->setRunState(run);
        settle();
        auto shot = [&] {
            QImage image(viewport()->size(), QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            viewport()->render(&image, QPoint(), QRegion(viewport()->rect()), QWidget::RenderFlags());
            return image;
        };
        const QImage prepared = shot();
        canvas->scene().imageCache().clear();
        canvas->painter().setKeepsPicture(false);
        EXPECT_TRUE(shot() == prepared) << view;
        canvas->painter().setKeepsPicture(true);
    }
    canvas->setRunState({});
    BrandAnimation::setEnabled(animated);
}

// A run changes what cards show at every visit (a value read, a check's operands, a failure);
// each card keeps the picture of what it shows now, not one per value it ever showed.
TEST_F(CanvasView, CardsFollowingARunKeepOnePictureEach) {
    using Kind = WorkflowNodeResult::Kind;
    WorkflowNode read = makeNode(K::readCharacteristic, {100, 100});
    WorkflowNode check = makeNode(K::assertion, {100, 400});
    WorkflowNode wait = makeNode(K::delay, {500, 100});
    load(WorkflowDocument{{read, check, wait}, {}, {}});
    auto showVisit = [&](int i) {
        WorkflowCanvasView::RunState run;
        run.inProgress = true;
        run.activeNodeIds = {i % 2 ? read.id : check.id};
        const QDateTime at = QDateTime::currentDateTimeUtc();
        run.nodeResults.insert(read.id, {Kind::readBytes(QByteArray::number(i)), at});
        run.nodeResults.insert(check.id, {Kind::text(QStringLiteral("ok \u00B7 %1 > 0").arg(i)), at});
        if (i % 3 == 0) run.nodeResults.insert(wait.id, {Kind::error(QStringLiteral("failed at %1").arg(i)), at});
        canvas->setRunState(run);
        canvas->viewport()->repaint();
    };
    for (int i = 1; i <= 6; ++i) showVisit(i);
    const qsizetype pictures = canvas->scene().imageCache().count();
    const qint64 bytes = canvas->scene().imageCache().bytes();
    for (int i = 7; i <= 60; ++i) showVisit(i);
    EXPECT_EQ(canvas->scene().imageCache().count(), pictures);
    EXPECT_EQ(canvas->scene().imageCache().bytes(), bytes);
}

// A card shows its step's new settings after an edit, as a canvas made afresh shows them, while
// the card beside it is drawn as before.
TEST_F(CanvasView, ACardShowsItsEditedSettingsAsAFreshCanvasDoes) {
    load(WorkflowDocument{{makeNode(K::delay, {100, 100}), makeNode(K::delay, {400, 100})}, {}, {}});
    auto shot = [](QWidget* view) {
        QImage image(view->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        view->render(&image, QPoint(), QRegion(view->rect()), QWidget::RenderFlags());
        return image;
    };
    const QImage before = shot(viewport());
    WorkflowDocument edited = bloc->document.value();
    edited.nodes[0].config.edit().delaySec = 42;
    bloc->commit(edited);
    settle();
    const QImage after = shot(viewport());
    EXPECT_FALSE(after == before);
    WorkflowCanvasView fresh(canvas->services());
    fresh.setHorizontalScrollBarPolicy(canvas->horizontalScrollBarPolicy());
    fresh.setVerticalScrollBarPolicy(canvas->verticalScrollBarPolicy());
    fresh.resize(canvas->size());
    fresh.show();
    settle();
    ASSERT_EQ(fresh.viewport()->size(), viewport()->size());
    EXPECT_TRUE(shot(fresh.viewport()) == after);
}

// Edges that reach moving cards change on every move of a drag: none of them is kept as a picture,
// and the pictures of the rest serve the whole drag.
TEST_F(CanvasView, ADragKeepsNoPicturesOfTheEdgesItMoves) {
    WorkflowDocument doc;
    for (int i = 0; i < 12; ++i) doc.nodes.append(makeNode(K::log, QPointF(40 + 230 * (i % 4), 40 + 160 * (i / 4))));
    for (int i = 1; i < 12; ++i) doc.edges.append(makeEdge(doc.nodes[i - 1], doc.nodes[i]));
    // A long edge across the document, from a card that moves.
    WorkflowNode far = makeNode(K::counter, {2600, 1900});
    doc.nodes.append(far);
    doc.edges.append(makeEdge(doc.nodes[5], far));
    load(doc);
    bloc->selectNodes({doc.nodes[5].id, doc.nodes[6].id});
    settle();
    const QPointF grip = doc.nodes[5].position + QPointF(60, 40);
    press(grip);
    moveTo(grip + QPointF(12, 5));
    settle();
    const qsizetype pictures = canvas->scene().imageCache().count();
    for (int step = 2; step <= 30; ++step) {
        moveTo(grip + QPointF(12 + 3.5 * step, 5 + 1.25 * step));
        settle();
    }
    EXPECT_EQ(canvas->scene().imageCache().count(), pictures);
    release(grip + QPointF(12 + 3.5 * 30, 5 + 1.25 * 30));
    settle();
}

// The regions of the paint events a widget receives while it is watched.
struct PaintRegions : QObject {
    QList<QRegion> regions;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) regions << static_cast<QPaintEvent*>(event)->region();
        return false;
    }
};

// A move asks to be painted again where the moved card and its edges were and are, and along the
// outlines of the group and the retry scope whose frames it moves: not inside those frames, where
// nothing else changed. What the window shows after each move is what a paint of the whole view
// shows, at one and two device pixels a point (the suite runs a second time at twice the scale).
TEST_F(CanvasView, ADragRepaintsTheMovedCardAndItsEdgesNotTheFramesAroundThem) {
    WorkflowNode retry = makeNode(K::retry, {40, 200}), a = makeNode(K::log, {300, 60}), b = makeNode(K::log, {600, 60}),
                 c = makeNode(K::log, {600, 400}), d = makeNode(K::log, {300, 400});
    // The retry covers a to d; the group b and c. The moved card c spans both frames' corners.
    load(WorkflowDocument{{retry, a, b, c, d},
                          {makeEdge(retry, a), makeEdge(a, b), makeEdge(b, c, H::bottom, H::top),
                           makeEdge(c, d, H::left, H::right)},
                          {makeGroup({b.id, c.id}, QStringLiteral("Pair"))}});
    ASSERT_EQ(canvas->scene().frame().retryScopes().size(), 1u);
    const QRectF scopeBefore = canvas->scene().frame().retryScopes().front().frame;
    const QRectF groupBefore = canvas->scene().frame().groups().front().frame;
    // Inside both frames, far from every card and edge.
    const QPointF inside(450, 280);
    ASSERT_TRUE(scopeBefore.adjusted(60, 60, -60, -60).contains(inside));

    PaintRegions paints;
    const QPointF grip = c.position + QPointF(60, 40);
    press(grip);
    for (int step = 1; step <= 6; ++step) {
        viewport()->installEventFilter(&paints);
        const QPointF to = grip + QPointF(10 + 7.5 * step, 6 + 3.25 * step);
        moveTo(to);
        settle();
        viewport()->removeEventFilter(&paints);
        const std::string move = "move " + std::to_string(step);
        ASSERT_FALSE(paints.regions.isEmpty()) << move;
        QRegion asked;
        for (const QRegion& region : paints.regions) asked += region;
        paints.regions.clear();
        EXPECT_TRUE(asked.contains(at(to).toPoint())) << move;
        EXPECT_FALSE(asked.contains(at(inside).toPoint())) << move;
        EXPECT_TRUE(showsAWholePaint()) << move;
    }
    release(grip + QPointF(55, 25.5));
    settle();
    EXPECT_NE(canvas->scene().frame().retryScopes().front().frame, scopeBefore);
    EXPECT_NE(canvas->scene().frame().groups().front().frame, groupBefore);
    EXPECT_TRUE(showsAWholePaint());
}

// The view painted whole into a picture of its own at `ratio` device pixels a point, not copied
// from the picture the view keeps.
QImage viewPaintedAt(WorkflowCanvasView& canvas, double ratio) {
    QWidget* viewport = canvas.viewport();
    QImage image(viewport->size() * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    canvas.painter().setKeepsPicture(false);
    viewport->render(&image, QPoint(), QRegion(viewport->rect()), QWidget::RenderFlags());
    canvas.painter().setKeepsPicture(true);
    return image;
}

// The device pixels where two pictures of the view differ that `painted` (viewport points) leaves
// out, as "x,y" texts (the first few).
QStringList changedPixelsOutside(const QImage& before, const QImage& after, const QRegion& painted, double ratio) {
    QStringList missed;
    for (int y = 0; y < after.height(); ++y) {
        const auto* a = reinterpret_cast<const QRgb*>(before.constScanLine(y));
        const auto* b = reinterpret_cast<const QRgb*>(after.constScanLine(y));
        for (int x = 0; x < after.width(); ++x) {
            if (a[x] == b[x] || painted.contains(QPoint(int(std::floor(x / ratio)), int(std::floor(y / ratio)))))
                continue;
            if (missed.size() < 8) missed << QStringLiteral("%1,%2").arg(x).arg(y);
            else return missed << QStringLiteral("...");
        }
    }
    return missed;
}

// A card moved or changed leaves no trace of what it showed before: where the view painted whole
// before and after the change differs, to the last device pixel of a card's outline, shadow, ring
// and handles, at one and two device pixels a point, lies within what the change has painted again.
TEST_F(CanvasView, WhatAChangedCardReachedBeforeAndAfterIsPaintedAgain) {
    WorkflowNode a = makeNode(K::start, {40, 40}), b = makeNode(K::log, {340, 60}), c = makeNode(K::delay, {200, 300});
    load(WorkflowDocument{{a, b, c}, {makeEdge(a, b), makeEdge(b, c, H::bottom, H::top)}, {}});
    const bool animated = BrandAnimation::enabled();
    BrandAnimation::setEnabled(false); // a running card's ring stands still between two pictures
    const auto restore = qScopeGuard([&] {
        canvas->setRunState({});
        BrandAnimation::setEnabled(animated);
    });
    // A run under way throughout: its start and end change every card, its steps a few.
    WorkflowCanvasView::RunState elsewhere;
    elsewhere.inProgress = true;
    elsewhere.activeNodeIds = {a.id};
    WorkflowCanvasView::RunState running = elsewhere;
    running.activeNodeIds = {a.id, c.id};
    WorkflowCanvasView::RunState failed = elsewhere;
    failed.nodeResults.insert(c.id, WorkflowNodeResult{WorkflowNodeResult::Kind::error(QStringLiteral("gave up")), QDateTime()});
    canvas->setRunState(elsewhere);
    struct Change {
        const char* name;
        std::function<void()> make;
    };
    const std::vector<Change> changes{
        {"selected", [&] { bloc->selectNodes({c.id}); }},
        {"moved by a fraction of a point", [&] { bloc->moveNode(c.id, c.position + QPointF(0.4, 0.35)); }},
        {"moved by its own width", [&] { bloc->moveNode(c.id, c.position + QPointF(230.4, 120.35)); }},
        {"running", [&] { canvas->setRunState(running); }},
        {"failed", [&] { canvas->setRunState(failed); }},
        {"deselected", [&] { bloc->selectNodes({}); }},
        {"its result cleared", [&] { canvas->setRunState(elsewhere); }},
    };
    struct View {
        double zoom;
        QPoint scroll;
    };
    for (const View& v : {View{1.0, {0, 0}}, View{0.85, {0, 0}}, View{1.5, {37, 11}}}) {
        bloc->moveNode(c.id, c.position);
        const double zoom = v.zoom;
        scrollTo(v.zoom, v.scroll);
        for (const Change& change : changes) {
            const std::string step = "zoom " + std::to_string(zoom) + ", " + change.name;
            const QImage before[] = {viewPaintedAt(*canvas, 1), viewPaintedAt(*canvas, 2)};
            PaintRegions paints;
            viewport()->installEventFilter(&paints);
            change.make();
            ASSERT_TRUE(waitUntil([&] { return !canvas->scene().hasPendingRunRepaint(); })) << step;
            settle();
            viewport()->removeEventFilter(&paints);
            QRegion painted;
            for (const QRegion& region : paints.regions) painted += region;
            EXPECT_NE(painted, QRegion(viewport()->rect())) << step << ": the change alone is painted";
            for (const int ratio : {1, 2}) {
                const QImage after = viewPaintedAt(*canvas, ratio);
                EXPECT_NE(after, before[ratio - 1]) << step;
                EXPECT_EQ(changedPixelsOutside(before[ratio - 1], after, painted, ratio).join(u' ').toStdString(), "")
                    << step << " at " << ratio << " device pixels a point";
            }
        }
    }
}

// Two changes of the document before the view paints (a card moved, the pointer passing over the
// view in between, another card far from it moved): the window shows the newest document, not the
// one in between, as a paint of the whole view shows it; and so after both are undone.
TEST_F(CanvasView, TwoDocumentChangesBeforeOnePaintShowTheNewest) {
    // Two cards alone, far apart: what one's move changes is nowhere near the other's.
    WorkflowNode west = makeNode(K::log, {40, 60}), east = makeNode(K::delay, {640, 420});
    load(WorkflowDocument{{west, east}, {}, {}});
    for (const double zoom : {1.0, 0.85}) {
        const std::string view = scrollTo(zoom, {0, 0});
        ASSERT_TRUE(showsAWholePaint()) << view << "shown";
        // Painted whole once more the way the view keeps its picture, which the next paint updates.
        viewport()->repaint();
        bloc->moveNode(west.id, west.position + QPointF(60.5, 30.25));
        send(QEvent::MouseMove, QPointF(500, 300), Qt::NoButton, Qt::NoButton);
        bloc->moveNode(east.id, east.position + QPointF(-50.25, 40.5));
        settle();
        EXPECT_TRUE(showsAWholePaint()) << view << "both moved";
        viewport()->repaint();
        bloc->undo();
        bloc->undo();
        settle();
        EXPECT_TRUE(showsAWholePaint()) << view << "both undone";
    }
}

// Two updates of a run before the view paints, something reading the canvas in between (a tooltip
// asked for over empty canvas): the first card's change is still on screen to be replaced, so the
// window shows both cards as the run now has them, as a paint of the whole view shows them, not
// the first in the state the view last painted.
TEST_F(CanvasView, TwoRunUpdatesBeforeOnePaintShowTheNewest) {
    const bool animated = BrandAnimation::enabled();
    BrandAnimation::setEnabled(false); // no clock repainting the running cards in between
    const auto restore = qScopeGuard([animated] { BrandAnimation::setEnabled(animated); });
    WorkflowNode a = makeNode(K::delay, {40, 60}), b = makeNode(K::log, {640, 420});
    load(WorkflowDocument{{a, b}, {}, {}});
    for (const double zoom : {1.0, 0.85}) {
        const std::string view = scrollTo(zoom, {0, 0});
        WorkflowCanvasView::RunState run;
        run.inProgress = true;
        canvas->setRunState(run);
        ASSERT_TRUE(waitUntil([&] { return !canvas->scene().hasPendingRunRepaint(); }));
        settle();
        ASSERT_TRUE(showsAWholePaint()) << view << "running, nothing active";
        viewport()->repaint();

        run.activeNodeIds = {a.id};
        canvas->setRunState(run);
        QHelpEvent help(QEvent::ToolTip, at({400, 300}).toPoint(), viewport()->mapToGlobal(at({400, 300}).toPoint()));
        QApplication::sendEvent(viewport(), &help);
        run.activeNodeIds = {a.id, b.id};
        canvas->setRunState(run);
        ASSERT_TRUE(waitUntil([&] { return !canvas->scene().hasPendingRunRepaint(); }));
        settle();
        EXPECT_TRUE(showsAWholePaint()) << view << "both cards running";

        canvas->setRunState({});
        ASSERT_TRUE(waitUntil([&] { return !canvas->scene().hasPendingRunRepaint(); }));
        settle();
    }
}

// While a card runs, its ring turns with the clock and paints between the run's changes: what a
// change changed still goes alone, never the whole view.
TEST_F(CanvasView, ARunRepaintsOnlyWhatItChangesWhileTheRunningCardTurns) {
    WorkflowNode a = makeNode(K::delay, {40, 40}), b = makeNode(K::delay, {400, 40}), c = makeNode(K::log, {40, 400});
    load(WorkflowDocument{{a, b, c}, {makeEdge(a, b)}, {}});
    const bool animated = BrandAnimation::enabled();
    BrandAnimation::setEnabled(true);
    WorkflowCanvasView::RunState run;
    run.inProgress = true;
    run.activeNodeIds = {a.id};
    canvas->setRunState(run);
    ASSERT_TRUE(waitUntil([&] { return !canvas->scene().hasPendingRunRepaint(); }));
    settle();

    PaintRegions paints;
    viewport()->installEventFilter(&paints);
    for (int i = 0; i < 12; ++i) {
        run.activeNodeIds = {i % 2 ? a.id : b.id};
        canvas->setRunState(run);
        ASSERT_TRUE(waitUntil([&] { return !canvas->scene().hasPendingRunRepaint(); }));
        settle();
    }
    viewport()->removeEventFilter(&paints);
    BrandAnimation::setEnabled(animated);
    ASSERT_FALSE(paints.regions.isEmpty());
    for (const QRegion& region : paints.regions) EXPECT_NE(region, QRegion(viewport()->rect()));
}

// The view fills its backdrop only where the grid's opaque copy does not cover it: what it paints,
// whole or in a part, at any zoom and scroll, at one and two device pixels a point, is the backdrop
// filled everywhere with the grid blended over it and the frame above.
TEST_F(CanvasView, ThePaintedViewIsTheBackdropWithTheGridBlendedOverIt) {
    WorkflowNode a = makeNode(K::start, {40, 40}), b = makeNode(K::log, {340, 60}), far = makeNode(K::counter, {2600, 1900});
    load(WorkflowDocument{{a, b, far}, {makeEdge(a, b), makeEdge(b, far)}, {makeGroup({a.id, b.id}, QStringLiteral("Pair"))}});
    // Wide enough that at a quarter the content ends inside the view, where the backdrop shows bare.
    window->resize(1300, 900);
    settle();
    const QSize size = viewport()->size();
    WorkflowNodeCardPainter cards;
    struct Case {
        double zoom;
        QPoint scroll;
    };
    for (const Case& k : {Case{1.0, {37, 11}}, Case{0.5, {121, 53}}, Case{0.25, {3, 1}}, Case{1.5, {0, 0}}}) {
        canvas->setZoom(k.zoom);
        settle();
        canvas->horizontalScrollBar()->setValue(k.scroll.x());
        canvas->verticalScrollBar()->setValue(k.scroll.y());
        settle();
        const double z = canvas->effectiveZoom();
        const QPointF scroll = canvas->scrollOffset();
        for (int ratio : {1, 2})
            for (std::optional<QRect> part : {std::optional<QRect>(), std::optional<QRect>(QRect(53, 41, 333, 207))}) {
                auto image = [&] {
                    QImage out(size * ratio, QImage::Format_ARGB32_Premultiplied);
                    out.setDevicePixelRatio(ratio);
                    out.fill(Qt::red);
                    return out;
                };
                QImage painted = image();
                {
                    QPainter p(&painted);
                    if (part) p.setClipRect(*part);
                    canvas->scene().paintContent(p, size, part ? std::optional<QRect>(part->adjusted(-1, -1, 1, 1)) : std::nullopt);
                }
                QImage reference = image();
                {
                    QPainter p(&reference);
                    if (part) p.setClipRect(*part);
                    p.fillRect(QRect(QPoint(0, 0), size), canvas->backdropColor());
                    p.translate(-scroll);
                    p.scale(z, z);
                    const QRectF view(scroll / z, QSizeF(size) / z);
                    const QRectF visible =
                        part ? view.intersected(QRectF((QPointF(part->adjusted(-1, -1, 1, 1).topLeft()) + scroll) / z,
                                                       QSizeF(part->adjusted(-1, -1, 1, 1).size()) / z))
                             : view;
                    CanvasImageCache cache;
                    CanvasFramePainter::paint(p, canvas->scene().frame(), canvas->scene().overlays(), visible, ColorScheme::light, cache,
                                              cards, view);
                }
                EXPECT_TRUE(painted == reference) << "zoom " << k.zoom << " ratio " << ratio << (part ? " part" : "");
            }
    }
}

// The canvas paints again only what a change changed, and keeps what long edges show. What the
// window shows after each step of a drag, a selection, run changes, an undo, scrolls and a zoom is
// what a fresh paint of the whole window shows.
// A map's whole picture, as it paints itself into a picture of its own size.
QImage mapPicture(MinimapView& map) {
    QImage image(MinimapView::mapWidth, MinimapView::mapHeight, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    map.paintMap(p);
    return image;
}

// The picture of a map made afresh for `doc`, over the canvas size and visible rectangle `shown` has.
QImage freshMapPicture(const MinimapView& shown, const WorkflowDocument& doc) {
    MinimapView fresh;
    fresh.setDocument(std::make_shared<const CanvasDocumentDrawing>(doc), shown.canvasSize());
    fresh.setViewportRect(shown.viewportRect());
    return mapPicture(fresh);
}

TEST_F(CanvasView, WhatTheWindowShowsAfterEachChangeIsWhatAFreshPaintShows) {
    WorkflowNode a = makeNode(K::start, {40, 40}), b = makeNode(K::log, {340, 60}), c = makeNode(K::delay, {200, 300}),
                 d = makeNode(K::retry, {560, 300}), far = makeNode(K::counter, {2600, 1900});
    WorkflowDocument doc{{a, b, c, d, far},
                         {makeEdge(a, b), makeEdge(b, c, H::bottom, H::top), makeEdge(c, d), makeEdge(a, far),
                          makeEdge(d, far, H::bottom, H::left)},
                         {makeGroup({a.id, b.id}, QStringLiteral("Pair"))}};
    // Enough cards for the pool to take the painting.
    for (int i = 0; i < int(WorkflowCanvasView::poolPaintMinimumItems); ++i) {
        doc.nodes.append(makeNode(K::log, QPointF(40 + 230 * (i % 8), 520 + 150 * (i / 8))));
        if (i > 0) doc.edges.append(makeEdge(doc.nodes[doc.nodes.size() - 2], doc.nodes.last()));
    }
    load(doc);
    const QRect part(viewport()->mapTo(window.get(), QPoint(0, 0)), viewport()->size());
    auto showsAFreshPaint = [&](const char* step) {
        const QImage shown = QGuiApplication::primaryScreen()->grabWindow(window->winId()).toImage().copy(part);
        // Painted, not copied from the picture the view keeps of what it shows.
        canvas->painter().setKeepsPicture(false);
        const QImage fresh = window->grab().toImage().copy(part);
        canvas->painter().setKeepsPicture(true);
        EXPECT_TRUE(shown.convertToFormat(QImage::Format_ARGB32) == fresh.convertToFormat(QImage::Format_ARGB32))
            << step;
    };
    // The minimap's picture as the window shows it (its document layer made on a pool thread while
    // the canvas paints, or when it paints), and as a map made afresh for the document draws it.
    auto mapShowsAFreshMap = [&](const char* step) {
        MinimapView* shownMap = canvas->overlayWidgets().minimapArea()->map();
        ASSERT_TRUE(shownMap->isVisible());
        EXPECT_TRUE(mapPicture(*shownMap) == freshMapPicture(*shownMap, bloc->document.value())) << step;
    };
    showsAFreshPaint("loaded");
    mapShowsAFreshMap("loaded");
    // A part painted again on its own, across the group's dashed frame whose corners lie outside it.
    const QRectF pairFrame = canvas->scene().frame().groups().front().frame;
    viewport()->repaint(QRectF(at(QPointF(pairFrame.center().x() - 80, pairFrame.bottom() - 70)), QSizeF(160, 140)).toRect());
    showsAFreshPaint("part painted again");

    bloc->selectNodes({b.id, c.id});
    settle();
    showsAFreshPaint("selected");
    // A drag of the selection: every move is painted by the event loop before the next.
    const QPointF grip = c.position + QPointF(60, 40);
    press(grip);
    for (int step = 1; step <= 6; ++step) {
        moveTo(grip + QPointF(7.5 * step, 3.25 * step));
        settle();
        showsAFreshPaint("moved");
        mapShowsAFreshMap("moved");
    }
    release(grip + QPointF(45, 19.5));
    settle();
    showsAFreshPaint("dropped");
    mapShowsAFreshMap("dropped");

    // The running card's ring and spinner stand still, so that two pictures of it can agree.
    const bool animated = BrandAnimation::enabled();
    BrandAnimation::setEnabled(false);
    WorkflowCanvasView::RunState run;
    run.inProgress = true;
    run.activeNodeIds = {d.id};
    run.traversedEdgeIds = {doc.edges[2].id, doc.edges[4].id};
    canvas->setRunState(run);
    ASSERT_TRUE(waitUntil([&] { return !canvas->scene().hasPendingRunRepaint(); }));
    settle();
    showsAFreshPaint("running");
    run.activeNodeIds = {far.id};
    run.nodeResults.insert(d.id, WorkflowNodeResult{WorkflowNodeResult::Kind::error(QStringLiteral("gave up")), QDateTime()});
    canvas->setRunState(run);
    ASSERT_TRUE(waitUntil([&] { return !canvas->scene().hasPendingRunRepaint(); }));
    settle();
    showsAFreshPaint("failed");
    canvas->setRunState({});
    BrandAnimation::setEnabled(animated);
    ASSERT_TRUE(waitUntil([&] { return !canvas->scene().hasPendingRunRepaint(); }));
    bloc->undo();
    settle();
    showsAFreshPaint("undone");
    // Long edges keep what they show across scrolls and zooms.
    for (const QPoint scroll : {QPoint(37, 11), QPoint(500, 300), QPoint(0, 0)}) {
        canvas->horizontalScrollBar()->setValue(scroll.x());
        canvas->verticalScrollBar()->setValue(scroll.y());
        settle();
        showsAFreshPaint("scrolled");
    }
    canvas->setZoom(0.5);
    settle();
    showsAFreshPaint("zoomed");
}

// A shown map's layer of each document of a drag is made on the pool beside the canvas's bands
// (started once they have their threads, whatever the pool's size), or, when the canvas paints
// its frame in place (a few cards), by the map's own paint: either way, on every move, the map
// shows what a map made afresh for the document shows.
TEST_F(CanvasView, AShownMapFollowsADragWhereverItsLayerIsMade) {
    QThreadPool& pool = *QThreadPool::globalInstance();
    const int threads = pool.maxThreadCount();
    const auto restore = qScopeGuard([&] { pool.setMaxThreadCount(threads); });
    const struct {
        int poolThreads;
        int cards;
    } cases[] = {{2, int(WorkflowCanvasView::poolPaintMinimumItems)}, {4, int(WorkflowCanvasView::poolPaintMinimumItems)}, {4, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "a pool of " << c.poolThreads << " threads, " << c.cards + 3 << " cards");
        pool.setMaxThreadCount(c.poolThreads);
        WorkflowNode a = makeNode(K::start, {40, 40}), b = makeNode(K::log, {340, 60}), d = makeNode(K::delay, {200, 300});
        WorkflowDocument doc{{a, b, d}, {makeEdge(a, b), makeEdge(b, d, H::bottom, H::top)}, {}};
        for (int i = 0; i < c.cards; ++i) {
            doc.nodes.append(makeNode(K::log, QPointF(40 + 230 * (i % 8), 520 + 150 * (i / 8))));
            doc.edges.append(makeEdge(doc.nodes[doc.nodes.size() - 2], doc.nodes.last()));
        }
        load(doc);
        MinimapView* map = canvas->overlayWidgets().minimapArea()->map();
        ASSERT_TRUE(map->isVisible());
        bloc->selectNodes({b.id, d.id});
        settle();
        const QPointF grip = d.position + QPointF(60, 40);
        press(grip);
        for (int step = 1; step <= 4; ++step) {
            // Towards the canvas's far corner: the last moves grow the canvas, and the map's scale.
            moveTo(grip + QPointF(900 * step, 700 * step));
            settle();
            EXPECT_TRUE(mapPicture(*map) == freshMapPicture(*map, bloc->document.value())) << "move " << step;
        }
        release(grip + QPointF(3600, 2800));
        settle();
        EXPECT_TRUE(mapPicture(*map) == freshMapPicture(*map, bloc->document.value())) << "dropped";
    }
}

// The picture the view keeps of what it shows, copied on every paint, shows what painting the
// whole view shows: at small zooms and odd scroll offsets, at the screen's scale (the suite runs a
// second time at twice the scale), after each change of what is drawn. A change the picture missed
// would leave its old pixels in the window.
TEST_F(CanvasView, TheKeptPictureOfTheViewShowsWhatPaintingItShowsAfterEachChange) {
    WorkflowNode a = makeNode(K::start, {40, 40}), b = makeNode(K::log, {340, 60}), c = makeNode(K::delay, {200, 300}),
                 d = makeNode(K::retry, {560, 300}), far = makeNode(K::counter, {6100, 4300});
    WorkflowDocument doc{{a, b, c, d, far},
                         {makeEdge(a, b), makeEdge(b, c, H::bottom, H::top), makeEdge(c, d), makeEdge(a, far)},
                         {makeGroup({a.id, b.id}, QStringLiteral("Pair"))}};
    // Enough cards for the pool to take whole paints, spread over the view.
    for (int i = 0; i < int(WorkflowCanvasView::poolPaintMinimumItems); ++i) {
        doc.nodes.append(makeNode(K::log, QPointF(40 + 530 * (i % 10), 620 + 480 * (i / 10))));
        if (i > 0) doc.edges.append(makeEdge(doc.nodes[doc.nodes.size() - 2], doc.nodes.last()));
    }
    load(doc);
    const double ratio = viewport()->devicePixelRatioF();
    EXPECT_EQ(ratio, qEnvironmentVariable("QT_SCALE_FACTOR", QStringLiteral("1")).toDouble());
    // Animations stand still, so that two pictures of a running card can agree.
    const bool animated = BrandAnimation::enabled();
    BrandAnimation::setEnabled(false);

    auto showsAPaint = [&](const std::string& step) {
        // What the event loop painted, then the whole view painted again from the picture.
        const QImage updated = viewportAsShown();
        viewport()->repaint();
        const QImage copied = viewportAsShown();
        EXPECT_EQ(canvas->painter().pictureBytes(), qint64(viewport()->width() * ratio) * qint64(viewport()->height() * ratio) * 4)
            << step;
        const QImage painted = viewportPaintedWhole();
        EXPECT_TRUE(updated == painted) << step << ": as the event loop painted it";
        EXPECT_TRUE(copied == painted) << step << ": copied whole";
    };

    struct View {
        double zoom;
        QPoint scroll;
    };
    for (const View& v : {View{0.25, {37, 11}}, View{0.3, {101, 53}}, View{0.25, {0, 0}}}) {
        const std::string view = scrollTo(v.zoom, v.scroll);
        ASSERT_EQ(canvas->scrollOffset(), QPointF(v.scroll)) << view;
        showsAPaint(view + "shown");

        struct Change {
            const char* name;
            std::function<void()> make;
        };
        const std::vector<Change> changes{
            {"card moved",
             [&] {
                 WorkflowDocument moved = bloc->document.value();
                 moved.nodes[2].position += QPointF(37, 19);
                 bloc->commit(moved);
             }},
            // A card of the chain in the middle of the view, in no group (no other change covers
            // the middle of where it was), moved out of the view and back; and one moved to lie
            // beyond the view's edge but for the shadow it paints beyond its frame.
            {"card moved out of the view",
             [&] {
                 WorkflowDocument moved = bloc->document.value();
                 moved.nodes[16].position.setY(canvas->visibleCanvasRect().bottom() + 400);
                 bloc->commit(moved);
             }},
            {"card back in view", [&] { bloc->undo(); }},
            {"card moved to the view's edge",
             [&] {
                 WorkflowDocument moved = bloc->document.value();
                 moved.nodes[16].position.setY(canvas->visibleCanvasRect().bottom() + 2);
                 bloc->commit(moved);
             }},
            {"card back in view", [&] { bloc->undo(); }},
            {"edge added",
             [&] {
                 WorkflowDocument more = bloc->document.value();
                 more.edges.append(makeEdge(more.nodes[1], more.nodes[3], H::bottom, H::top));
                 bloc->commit(more);
             }},
            {"selected", [&] { bloc->selectNodes({b.id, d.id}); }},
            {"running",
             [&] {
                 WorkflowCanvasView::RunState run;
                 run.inProgress = true;
                 run.activeNodeIds = {d.id};
                 run.traversedEdgeIds = {doc.edges[0].id, doc.edges[2].id};
                 canvas->setRunState(run);
             }},
            {"failed",
             [&] {
                 WorkflowCanvasView::RunState run;
                 run.inProgress = true;
                 run.traversedEdgeIds = {doc.edges[0].id, doc.edges[1].id};
                 run.failedNodeId = c.id;
                 run.nodeResults.insert(c.id, WorkflowNodeResult{WorkflowNodeResult::Kind::error(QStringLiteral("gave up")),
                                                                 QDateTime()});
                 canvas->setRunState(run);
             }},
            {"run over", [&] { canvas->setRunState({}); }},
            {"undone", [&] { bloc->undo(); }},
            {"dark", [&] { canvas->setPalette(BrandAppearance::paletteFor(ColorScheme::dark)); }},
            {"light", [&] { canvas->setPalette(BrandAppearance::paletteFor(ColorScheme::light)); }},
        };
        for (const Change& change : changes) {
            change.make();
            ASSERT_TRUE(waitUntil([&] { return !canvas->scene().hasPendingRunRepaint(); }));
            settle();
            showsAPaint(view + change.name);
        }
        bloc->undo();
        settle();
    }
    BrandAnimation::setEnabled(animated);
}

// A drag at a zoom between the scales the cards' pictures are made at: the cards are scaled to
// their places, and each move paints again only the moving cards, their edges and what lies
// around them, cutting through the cards beside them and those whose handles the moving edges
// reach. What the window shows after each move and after the drop is what a paint of the whole
// view shows, at one and two device pixels a point (the suite runs a second time at twice the
// scale), with a few cards (painted on the GUI thread) and with many (painted on the pool).
TEST_F(CanvasView, ADragAtAFractionalZoomShowsWhatAFreshPaintShowsAfterEachMoveAndTheDrop) {
    struct Case {
        double zoom;
        QPoint scroll;
        bool many; // enough cards for the pool to paint
    };
    const std::vector<Case> cases{{0.75, {0, 0}, false}, {0.75, {13, 7}, true},   {0.6, {0, 0}, false},
                                  {0.6, {21, 3}, true},   {0.85, {0, 0}, false}, {0.85, {9, 17}, true},
                                  {1.25, {0, 0}, false},  {1.25, {31, 11}, true},
                                  // Cards whose scaled pictures at twice the screen's scale are
                                  // larger than what a painting thread keeps for them.
                                  {2.3, {40, 25}, false}};
    EXPECT_EQ(viewport()->devicePixelRatioF(), qEnvironmentVariable("QT_SCALE_FACTOR", QStringLiteral("1")).toDouble());
    auto showsAFreshPaint = [&](const std::string& step) {
        const QImage shown = viewportAsShown();
        EXPECT_TRUE(shown == viewportPaintedWhole()) << step;
    };
    for (const Case& k : cases) {
        // Cards side by side, joined handle to handle, one of them close below a neighbour's
        // bottom handle; the dragged pair moves past them by steps of fractions of a point.
        WorkflowNode a = makeNode(K::start, {40, 40}), b = makeNode(K::log, {290, 60}), c = makeNode(K::delay, {130, 250}),
                     d = makeNode(K::retry, {400, 262}), e = makeNode(K::log, {60, 430});
        WorkflowDocument doc{{a, b, c, d, e},
                             {makeEdge(a, b), makeEdge(b, c, H::bottom, H::top), makeEdge(c, d), makeEdge(c, e, H::bottom, H::top),
                              makeEdge(a, e, H::left, H::left)},
                             {}};
        if (k.many)
            for (int i = 0; i < int(WorkflowCanvasView::poolPaintMinimumItems); ++i) {
                doc.nodes.append(makeNode(K::log, QPointF(700 + 230 * (i % 6), 40 + 150 * (i / 6))));
                if (i > 0) doc.edges.append(makeEdge(doc.nodes[doc.nodes.size() - 2], doc.nodes.last()));
            }
        load(doc);
        const std::string view = scrollTo(k.zoom, k.scroll) + (k.many ? "many cards, " : "a few cards, ");
        ASSERT_EQ(canvas->scrollOffset(), QPointF(k.scroll)) << view;
        showsAFreshPaint(view + "shown");
        bloc->selectNodes({b.id, c.id});
        settle();
        showsAFreshPaint(view + "selected");
        // A move is painted by the event loop before the next.
        const QPointF grip = c.position + QPointF(60, 40);
        press(grip);
        const QPointF steps[] = {{11.3, 2.7}, {17.9, 5.15}, {23.45, 9.6}, {31.1, 7.35}, {36.65, 4.1}};
        for (const QPointF& step : steps) {
            moveTo(grip + step);
            settle();
            showsAFreshPaint(view + "moved by " + std::to_string(step.x()) + "," + std::to_string(step.y()));
        }
        release(grip + steps[std::size(steps) - 1]);
        settle();
        showsAFreshPaint(view + "dropped");
        bloc->selectNodes({});
        settle();
        showsAFreshPaint(view + "deselected");
    }
}

// The canvas hangs from its view's top-left corner, so a view that changes size (a banner shown
// above it, a drawer sliding in below it, the window made narrower) keeps the pixels it shows and
// paints only what it shows anew or otherwise. What the window shows after each change of size is
// what a paint of the whole view at that size shows: dashed frames, retry scopes, a running card
// and edges that cross the view's far edges, at zooms whose grid is tiled and one whose grid is
// stroked, at odd scroll offsets, and at the screen's scale (the suite runs a second time at twice
// the scale).
TEST_F(CanvasView, AViewThatChangesSizeShowsWhatPaintingItWholeAtItsNewSizeShows) {
    WorkflowNode a = makeNode(K::start, {40, 40}), b = makeNode(K::log, {340, 60}), retry = makeNode(K::retry, {560, 380}),
                 tried = makeNode(K::delay, {620, 560}), far = makeNode(K::counter, {6100, 4300}),
                 west = makeNode(K::log, {60, 300}), east = makeNode(K::log, {760, 300});
    // A long edge bending down between two cards of one row: wholly in view at zoom 1 until the
    // banner or the drawer takes the rows of its bend.
    WorkflowDocument doc{{a, b, retry, tried, far, west, east},
                         {makeEdge(a, b), makeEdge(b, retry, H::bottom, H::top), makeEdge(retry, tried, H::right, H::top),
                          makeEdge(a, far), makeEdge(tried, far, H::bottom, H::left),
                          makeEdge(west, east, H::bottom, H::bottom)},
                         {}};
    // Cards over the whole view and beyond, with groups at the heights the view's bottom edge
    // crosses at each zoom.
    for (int i = 0; i < int(WorkflowCanvasView::poolPaintMinimumItems); ++i) {
        doc.nodes.append(makeNode(K::log, QPointF(40 + 530 * (i % 10), 620 + 480 * (i / 10))));
        if (i > 0) doc.edges.append(makeEdge(doc.nodes[doc.nodes.size() - 2], doc.nodes.last(), H::bottom, H::top));
    }
    const auto chain = [&](int i) { return doc.nodes[7 + i].id; };
    doc.groups = {makeGroup({chain(0), chain(1)}, QStringLiteral("Top")), makeGroup({chain(10), chain(20)}),
                  makeGroup({chain(30), chain(31)}, QStringLiteral("Low"))};
    load(doc);
    // The running card's ring stands still, so that two pictures of it can agree.
    const bool animated = BrandAnimation::enabled();
    BrandAnimation::setEnabled(false);
    WorkflowCanvasView::RunState run;
    run.inProgress = true;
    run.activeNodeIds = {chain(1)};
    run.traversedEdgeIds = {doc.edges[1].id, doc.edges[3].id};
    canvas->setRunState(run);
    ASSERT_TRUE(waitUntil([&] { return !canvas->scene().hasPendingRunRepaint(); }));

    auto* layout = static_cast<QVBoxLayout*>(window->layout());
    auto* banner = new QWidget(window.get());
    auto* drawer = new QWidget(window.get());
    layout->insertWidget(1, banner);
    layout->addWidget(drawer);
    banner->setFixedHeight(0);
    drawer->setFixedHeight(0);
    settle();
    auto showsAPaint = [&](const std::string& step) {
        const QImage updated = viewportAsShown();
        EXPECT_TRUE(updated == viewportPaintedWhole()) << step;
    };

    struct View {
        double zoom;
        QPoint scroll;
    };
    const QSize wide = window->size();
    for (const View& v : {View{1.0, {37, 11}}, View{0.25, {0, 0}}, View{0.5, {101, 53}}, View{0.8, {13, 7}},
                          View{0.512, {20, 5}}}) {
        const std::string view = scrollTo(v.zoom, v.scroll);
        ASSERT_EQ(canvas->scrollOffset(), QPointF(v.scroll)) << view;
        showsAPaint(view + "shown");

        struct Change {
            std::string name;
            std::function<void()> make;
        };
        std::vector<Change> changes{
            {"banner shown", [&] { banner->setFixedHeight(39); }},
            {"banner of two lines", [&] { banner->setFixedHeight(58); }},
            {"banner gone", [&] { banner->setFixedHeight(0); }},
        };
        // The banner comes and goes in the very turn the run changes the cards: a run ending or
        // starting changes every card's look, its next step two cards', and the view's one paint
        // shows both the new rows and the changed cards.
        WorkflowCanvasView::RunState nextStep = run;
        nextStep.activeNodeIds = {chain(2)};
        auto resizedAsTheRunChanges = [&](int height, const WorkflowCanvasView::RunState& state) {
            return [&, height, state] {
                banner->setFixedHeight(height);
                canvas->setRunState(state);
            };
        };
        changes.push_back({"banner shown as the run ends", resizedAsTheRunChanges(39, {})});
        changes.push_back({"banner gone as a run starts", resizedAsTheRunChanges(0, run)});
        changes.push_back({"banner of two lines as the next step runs", resizedAsTheRunChanges(58, nextStep)});
        changes.push_back({"banner gone as the step before runs again", resizedAsTheRunChanges(0, run)});
        // A drawer sliding in and out, a frame of its slide at a time.
        for (const int height : {6, 31, 77, 130, 181, 214, 236, 245, 181, 77, 6, 0})
            changes.push_back({"drawer at " + std::to_string(height), [&, height] { drawer->setFixedHeight(height); }});
        changes.push_back({"narrower", [&] { window->resize(wide - QSize(173, 0)); }});
        changes.push_back({"narrower with the drawer", [&] { drawer->setFixedHeight(120); }});
        changes.push_back({"wide again", [&] { window->resize(wide); }});
        changes.push_back({"drawer gone", [&] { drawer->setFixedHeight(0); }});
        for (const Change& change : changes) {
            change.make();
            settle();
            ASSERT_EQ(canvas->scrollOffset(), QPointF(v.scroll)) << view << change.name;
            showsAPaint(view + change.name);
        }
    }
    canvas->setRunState({});
    BrandAnimation::setEnabled(animated);
}

// The bands of a paint copied into the window by the threads that painted them show exactly what
// the picture copied whole once they are done shows: the whole view painted again after a scroll,
// a paint of the whole view of which the bands paint only what changed and the rest is copied from
// the kept picture, an exposure that copies only, the pool's own picture while the view keeps
// none, and bands left to the GUI thread by a busy pool. At the screen's scale (the suite runs a
// second time at twice the scale).
TEST_F(CanvasView, BandsCopiedIntoTheWindowByTheirThreadsShowWhatTheWholePictureCopiedShows) {
    WorkflowNode a = makeNode(K::start, {40, 40}), b = makeNode(K::log, {340, 60}), retry = makeNode(K::retry, {560, 300}),
                 far = makeNode(K::counter, {6100, 4300});
    WorkflowDocument doc{{a, b, retry, far},
                         {makeEdge(a, b), makeEdge(b, retry, H::bottom, H::top), makeEdge(a, far)},
                         {makeGroup({a.id, b.id}, QStringLiteral("Pair"))}};
    // Enough cards for the pool to take whole paints, over the view and beyond.
    for (int i = 0; i < int(WorkflowCanvasView::poolPaintMinimumItems); ++i) {
        doc.nodes.append(makeNode(K::log, QPointF(40 + 530 * (i % 10), 620 + 480 * (i / 10))));
        if (i > 0) doc.edges.append(makeEdge(doc.nodes[doc.nodes.size() - 2], doc.nodes.last()));
    }
    load(doc);
    std::vector<QUuid> column;
    for (int i = 0; i < int(WorkflowCanvasView::poolPaintMinimumItems); i += 10) column.push_back(doc.nodes[4 + i].id);
    struct Paint {
        std::string name;
        std::function<void(QPoint scroll)> make;
    };
    QThreadPool& pool = *QThreadPool::globalInstance();
    const std::vector<Paint> paints{
        {"scrolled",
         [&](QPoint scroll) {
             canvas->horizontalScrollBar()->setValue(scroll.x() + 1);
             settle();
             canvas->horizontalScrollBar()->setValue(scroll.x());
             settle();
         }},
        {"a change painted with the rest copied",
         [&](QPoint) {
             bloc->selectNodes(QSet<QUuid>(column.begin(), column.end()));
             viewport()->repaint();
             settle();
         }},
        {"exposed", [&](QPoint) { viewport()->repaint(QRect(QPoint(31, 17), viewport()->size() / 2)); }},
        {"on the pool's picture",
         [&](QPoint) {
             canvas->painter().setKeepsPicture(false);
             viewport()->repaint();
             canvas->painter().setKeepsPicture(true);
         }},
        {"the pool busy",
         [&](QPoint scroll) {
             PoolHeld held(pool, pool.maxThreadCount());
             canvas->horizontalScrollBar()->setValue(scroll.x() + 1);
             viewport()->repaint();
             canvas->horizontalScrollBar()->setValue(scroll.x());
             viewport()->repaint();
         }},
    };
    struct View {
        double zoom;
        QPoint scroll;
    };
    for (const View& v : {View{1.0, {37, 11}}, View{0.25, {0, 0}}, View{0.3, {101, 53}}}) {
        const std::string view = scrollTo(v.zoom, v.scroll);
        for (const Paint& paint : paints) {
            auto shot = [&](bool bands) {
                // Another view shown first, copied whole, so that a pixel left uncopied shows.
                canvas->painter().setBandsCopyToWindow(false);
                bloc->selectNodes({});
                scrollTo(v.zoom * 2, v.scroll + QPoint(211, 97));
                canvas->painter().setBandsCopyToWindow(bands);
                scrollTo(v.zoom, v.scroll);
                paint.make(v.scroll);
                return viewportAsShown();
            };
            const QImage copiedWhole = shot(false);
            EXPECT_TRUE(shot(true) == copiedWhole) << view << paint.name;
        }
    }
    canvas->painter().setBandsCopyToWindow(true);
}

// The view keeps one picture of its pixels at any zoom; a marquee, painted apart on the pool's
// picture, adds a second only while it is drawn; a hidden view keeps none.
TEST_F(CanvasView, TheKeptPictureIsOneViewOfPixelsAndGoesWhileHidden) {
    WorkflowDocument doc;
    // Enough cards for the pool to paint the marquee's frames.
    for (int i = 0; i < int(WorkflowCanvasView::poolPaintMinimumItems); ++i)
        doc.nodes.append(makeNode(K::log, QPointF(40 + 230 * (i % 8), 520 + 150 * (i / 8))));
    load(doc);
    viewport()->repaint();
    const double ratio = viewport()->devicePixelRatioF();
    const qint64 view = qint64(viewport()->width() * ratio) * qint64(viewport()->height() * ratio) * 4;
    EXPECT_EQ(canvas->painter().pictureBytes(), view);
    for (const double zoom : {0.25, 0.3, 1.0, 2.5}) {
        canvas->setZoom(zoom);
        viewport()->repaint();
        EXPECT_EQ(canvas->painter().pictureBytes(), view) << zoom;
    }
    canvas->setZoom(1.0);
    press({10, 10});
    moveTo({300, 300});
    viewport()->repaint();
    ASSERT_TRUE(canvas->tools().marquee.marquee().has_value());
    EXPECT_EQ(canvas->painter().pictureBytes(), 2 * view) << "while the marquee is drawn";
    release({300, 300});
    settle();
    viewport()->repaint();
    EXPECT_EQ(canvas->painter().pictureBytes(), view) << "after it";
    canvas->hide();
    EXPECT_EQ(canvas->painter().pictureBytes(), 0);
    canvas->show();
    settle();
    EXPECT_EQ(canvas->painter().pictureBytes(), view);
}

} // namespace
} // namespace ostrel::test

