#pragma once

// A canvas over a real WorkflowBloc in a shown window, with Shift under the test's control and
// pointer input delivered to the viewport as the platform would deliver it. Points are given in
// canvas coordinates and converted at the canvas's current zoom and scroll offset.

#include "EventLoop.h"

#include "ui/canvas/WorkflowCanvasView.h"
#include "workflow/model/WorkflowBloc.h"

#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QScreen>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <string>

QT_BEGIN_NAMESPACE
inline void PrintTo(const QRectF& r, std::ostream* os) {
    *os << "(" << r.x() << ", " << r.y() << ", " << r.width() << " x " << r.height() << ")";
}
inline void PrintTo(const QPointF& p, std::ostream* os) { *os << "(" << p.x() << ", " << p.y() << ")"; }
inline void PrintTo(const QSizeF& s, std::ostream* os) { *os << s.width() << " x " << s.height(); }
inline void PrintTo(const QUuid& id, std::ostream* os) { *os << id.toString().toStdString(); }
QT_END_NAMESPACE

namespace ostrel::test {

using K = WorkflowStepKind;
using H = HandlePosition;
using C = WorkflowStepCategory;

inline WorkflowNode makeNode(K kind, QPointF at, QUuid id = QUuid::createUuid()) {
    return WorkflowNode{id, at, WorkflowStepConfig(kind)};
}

inline WorkflowEdge makeEdge(const WorkflowNode& a, const WorkflowNode& b, H from = H::right, H to = H::left) {
    return WorkflowEdge{QUuid::createUuid(), a.id, from, b.id, to};
}

inline WorkflowGroup makeGroup(QSet<QUuid> ids, QString label = {}) {
    return WorkflowGroup{QUuid::createUuid(), std::move(ids), std::move(label)};
}

class CanvasFixture : public ::testing::Test {
public:
    void SetUp() override {
        window = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        elsewhere = new QLineEdit(window.get());
        layout->addWidget(elsewhere);
        canvas = new WorkflowCanvasView({bloc, nullptr, nullptr, nullptr}, window.get());
        canvas->tools().pointer.setModifierSource([this] { return modifiers; });
        layout->addWidget(canvas, 1);
        window->resize(1000, 760);
        window->show();
        QApplication::setActiveWindow(window.get());
        processEvents();
    }

    void TearDown() override { window.reset(); }

    void load(const WorkflowDocument& doc) {
        bloc->load(doc);
        settle();
    }

    // Lets what the bloc published reach the canvas.
    void settle() {
        processEvents();
        processEvents();
    }

    // Zooms the canvas to `zoom` and scrolls it by `scroll`, and lets it settle there; the view's
    // name, for messages.
    std::string scrollTo(double zoom, QPoint scroll) {
        canvas->setZoom(zoom);
        canvas->horizontalScrollBar()->setValue(scroll.x());
        canvas->verticalScrollBar()->setValue(scroll.y());
        settle();
        return "zoom " + std::to_string(zoom) + " scroll " + std::to_string(scroll.x()) + "," +
               std::to_string(scroll.y()) + ": ";
    }

    QWidget* viewport() const { return canvas->viewport(); }

    // The viewport's device pixels as the window shows them.
    QImage viewportAsShown() const {
        const double ratio = viewport()->devicePixelRatioF();
        const QRect part(viewport()->mapTo(window.get(), QPoint(0, 0)) * ratio, viewport()->size() * ratio);
        return QGuiApplication::primaryScreen()->grabWindow(window->winId()).toImage().copy(part).convertToFormat(
            QImage::Format_ARGB32);
    }
    // The same after the whole view is painted afresh, not copied from the picture it keeps.
    QImage viewportPaintedWhole() {
        canvas->painter().setKeepsPicture(false);
        viewport()->repaint();
        const QImage painted = viewportAsShown();
        canvas->painter().setKeepsPicture(true);
        return painted;
    }
    // Whether the window shows what a paint of the whole view shows. What it shows is read first:
    // the whole paint puts its own pixels in the window, and the two sides of a comparison are
    // read in no set order.
    bool showsAWholePaint() {
        const QImage shown = viewportAsShown();
        return shown == viewportPaintedWhole();
    }
    QPointF at(QPointF canvasPoint) const { return canvas->viewportPointOf(canvasPoint); }

    void send(QEvent::Type type, QPointF canvasPoint, Qt::MouseButton button, Qt::MouseButtons held) {
        const QPointF local = at(canvasPoint);
        QMouseEvent event(type, local, viewport()->mapToGlobal(local), button, held, modifiers);
        QApplication::sendEvent(viewport(), &event);
    }
    void press(QPointF p) { send(QEvent::MouseButtonPress, p, Qt::LeftButton, Qt::LeftButton); }
    void moveTo(QPointF p) { send(QEvent::MouseMove, p, Qt::NoButton, Qt::LeftButton); }
    void release(QPointF p) { send(QEvent::MouseButtonRelease, p, Qt::LeftButton, Qt::NoButton); }
    void click(QPointF p) {
        press(p);
        release(p);
        settle();
    }
    void doubleClick(QPointF p) {
        press(p);
        release(p);
        send(QEvent::MouseButtonDblClick, p, Qt::LeftButton, Qt::LeftButton);
        release(p);
        settle();
    }
    void drag(QPointF from, QPointF to) {
        press(from);
        moveTo((from + to) / 2);
        moveTo(to);
        release(to);
        settle();
    }

    QSet<QUuid> selectedNodes() const { return bloc->selectedNodeIds.value(); }
    QSet<QUuid> selectedEdges() const { return bloc->selectedEdgeIds.value(); }

    std::shared_ptr<WorkflowBloc> bloc = std::make_shared<WorkflowBloc>();
    std::unique_ptr<QWidget> window;
    QLineEdit* elsewhere = nullptr;
    WorkflowCanvasView* canvas = nullptr;
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;
};

} // namespace ostrel::test
