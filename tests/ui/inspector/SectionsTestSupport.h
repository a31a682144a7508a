#pragma once

// The inspector panel over a real bloc, for the tests of the step sections: a node of a kind
// (with settings of the test's choosing, loaded without history) selected in a shown panel, and
// the user's gestures on its rows: choosing in a picker or a segmented control, ticking a box,
// flipping a switch, typing into a field and leaving it.

#include "InspectorTestSupport.h"

#include "ui/inspector/InspectorRowView.h"
#include "ui/inspector/InspectorStepper.h"
#include "ui/inspector/WorkflowInspectorView.h"
#include "ui/inspector/WorkflowStepForm.h"
#include "ui/kit/BrandCheckbox.h"
#include "ui/kit/BrandSegmentedControl.h"
#include "ui/kit/BrandSwitch.h"

#include <QApplication>
#include <QBoxLayout>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

namespace ostrel::test {

class SectionsFixture : public InspectorFixture {
protected:
    void TearDown() override {
        window.reset();
        InspectorFixture::TearDown();
    }

    // Loads one node of `kind`, set up by `setup`, and shows it in a panel 320 points wide.
    void open(K kind, const std::function<void(C&)>& setup = {}) {
        WorkflowNode n = makeNode(kind, QPointF(200, 100));
        if (setup) setup(n.config.edit());
        WorkflowDocument doc;
        doc.nodes.append(n);
        bloc->load(doc);
        window = std::make_unique<QWidget>();
        auto* layout = new QHBoxLayout(window.get());
        elsewhere = new QLineEdit(window.get());
        elsewhere->setMaximumWidth(40);
        layout->addWidget(elsewhere);
        panel = new WorkflowInspectorView(bloc, nullptr, nullptr, services, window.get());
        panel->setFixedWidth(320);
        layout->addWidget(panel);
        window->resize(380, 900);
        window->show();
        QApplication::setActiveWindow(window.get());
        bloc->selectNode(n.id);
        settle();
    }

    // Runs the loop until the panel has settled, the widgets of a replaced section gone.
    static void settle() {
        processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        processEvents();
    }

    template <class W = QWidget>
    W* find(const QString& name) const {
        return panel->findChild<W*>(name);
    }

    // The keys of the rows shown, top to bottom.
    QStringList shownKeys() const {
        QStringList keys;
        for (InspectorRowView* view : panel->rowViews()) keys << view->row().key;
        return keys;
    }

    QString textOf(const QString& labelName) const {
        auto* label = find<QLabel>(labelName);
        return label ? label->text() : QStringLiteral("<none>");
    }

    void choose(const QString& key, int value) {
        if (auto* combo = find<QComboBox>(QStringLiteral("field.") + key)) {
            const int index = combo->findData(value);
            ASSERT_GE(index, 0);
            combo->setCurrentIndex(index);
            emit combo->activated(index);
        } else {
            auto* segments = find<BrandSegmentedControl>(QStringLiteral("field.") + key);
            ASSERT_NE(segments, nullptr) << key.toStdString();
            // Segments stand in the enumeration's order, so a case's value is its segment's place.
            const int index = value;
            QTest::mouseClick(segments, Qt::LeftButton, {}, segments->segmentRect(index).center().toPoint());
        }
        settle();
    }

    void click(const QString& name) {
        auto* button = find<QAbstractButton>(name);
        ASSERT_NE(button, nullptr) << name.toStdString();
        QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(button->width() / 2, button->height() / 2));
        settle();
    }

    void typeAndLeave(const QString& name, const QString& text) {
        auto* edit = find<QLineEdit>(name);
        ASSERT_NE(edit, nullptr) << name.toStdString();
        edit->setFocus();
        edit->selectAll();
        QTest::keyClicks(edit, text);
        elsewhere->setFocus();
        settle();
    }

    QString fieldText(const QString& key) const {
        auto* edit = find<QLineEdit>(QStringLiteral("field.") + key);
        return edit ? edit->text() : QStringLiteral("<none>");
    }

    WorkflowInspectorServices services;
    std::unique_ptr<QWidget> window;
    QLineEdit* elsewhere = nullptr;
    WorkflowInspectorView* panel = nullptr;
};

} // namespace ostrel::test
