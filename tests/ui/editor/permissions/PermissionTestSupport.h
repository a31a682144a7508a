#pragma once

// Real parts for the pre-run checks: one editor tab (its bloc and executor over a scripted
// Bluetooth stand-in), a permission store over this test program's temporary settings, a
// location service over an NMEA line that starts undetermined (installed as the shared one), a
// toast centre on virtual time, and helpers that build documents of outside-reaching steps.

#include "EventLoop.h"
#include "NmeaLine.h"
#include "ScriptedBLEDevice.h"
#include "WorkflowParts.h"

#include "ui/editor/permissions/WorkflowRunChecks.h"
#include "ui/kit/BrandSegmentedControl.h"
#include "ui/kit/ToastCenter.h"
#include "workspace/WorkflowEditorTab.h"

#include <QNmeaPositionInfoSource>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QUuid& id, std::ostream* os) { *os << id.toString().toStdString(); }
QT_END_NAMESPACE

namespace ostrel::test {

using K = WorkflowStepKind;
using P = WorkflowNodePermission;
using Status = LocationAuthorizationStatus;

inline WorkflowNode stepNode(K kind, const std::function<void(WorkflowStepConfig&)>& configure = {}) {
    WorkflowNode node = workflowNode(kind);
    if (configure) configure(node.config.edit());
    return node;
}

// The nodes in a chain from the first to the last, laid out left to right.
inline WorkflowDocument chain(QList<WorkflowNode> nodes) {
    WorkflowDocument doc;
    for (qsizetype i = 0; i < nodes.size(); ++i) nodes[i].position = QPointF(40 + 260 * i, 80);
    doc.nodes = nodes;
    for (qsizetype i = 1; i < nodes.size(); ++i) doc.edges.append(edgeBetween(nodes[i - 1], nodes[i]));
    return doc;
}

// Picks a segment as the user does: a click at its centre.
inline void clickSegment(BrandSegmentedControl* control, int index) {
    ASSERT_TRUE(control);
    QTest::mouseClick(control, Qt::LeftButton, {}, control->segmentRect(index).center().toPoint());
}

inline QString idText(const WorkflowNode& node) { return WorkflowPermissionStore::nodeIdText(node.id); }

class PermissionFixture : public ::testing::Test {
public:
    void SetUp() override {
        clearSettings();
        ASSERT_TRUE(folder.isValid());
        tab = std::make_shared<WorkflowEditorTab>(std::make_shared<ScriptedBLEDevice>());
        store = std::make_unique<WorkflowPermissionStore>();
        toasts = ToastCenter::create(toastClock);
        auto* source = new QNmeaPositionInfoSource(QNmeaPositionInfoSource::RealTimeMode);
        source->setDevice(&nmea);
        location = std::make_shared<LocationService>(source, locationClock, LocationService::primedPreferenceKey);
        LocationService::setShared(location);
    }

    void TearDown() override {
        checks.reset();
        tab->executor->stop();
        processEvents();
        LocationService::setShared(nullptr);
        location.reset();
        clearSettings();
    }

    static void clearSettings() {
        QSettings().remove(WorkflowPermissionStore::settingsKey);
        QSettings().remove(LocationService::primedPreferenceKey);
    }

    // The checks of this tab over the fixture's store and toasts; the location service is the
    // shared one, as in the application.
    WorkflowRunChecks& makeChecks() {
        WorkflowRunChecks::Services s;
        s.bloc = tab->bloc;
        s.executor = tab->executor;
        s.store = store.get();
        s.toasts = toasts;
        checks = std::make_unique<WorkflowRunChecks>(s);
        return *checks;
    }

    void load(const WorkflowDocument& doc) {
        tab->bloc->load(doc);
        processEvents();
    }

    // Gives the tab a file (without writing one): decisions can then be kept for it.
    std::optional<QString> saveAs(const QString& name) {
        tab->bloc->setCurrentFileURL(folder.filePath(name + QStringLiteral(".ostrel")));
        processEvents();
        return WorkflowPermissionStore::fileKey(tab->bloc->currentFileURL.value());
    }

    WorkflowDocument document() const { return tab->bloc->document.value(); }
    std::optional<QString> fileKey() const { return WorkflowPermissionStore::fileKey(tab->bloc->currentFileURL.value()); }
    bool runs() const { return !tab->executor->state.value().is(WorkflowExecutionState::Case::idle); }

    bool waitForRunEnd() {
        return waitUntil([this] {
            const auto c = tab->executor->state.value().kind();
            return c != WorkflowExecutionState::Case::idle && c != WorkflowExecutionState::Case::running;
        });
    }

    std::optional<QString> resultText(const WorkflowNode& node) const {
        const auto results = tab->executor->nodeResults.value();
        auto it = results.constFind(node.id);
        if (it == results.cend() || !it->kind.is(WorkflowNodeResult::Kind::Case::text)) return std::nullopt;
        return it->kind.text();
    }

    // Steps that run here without reaching anything but the temporary folder.
    WorkflowNode csvInto(const QString& file) {
        return stepNode(K::appendCSV, [&](WorkflowStepConfig& c) {
            c.filePath = folder.filePath(file);
            c.csvColumns = QStringLiteral("temp");
        });
    }
    static WorkflowNode manualGps() {
        return stepNode(K::gps, [](WorkflowStepConfig& c) {
            c.gpsMode = WorkflowGPSMode::manualInput;
            c.gpsManualLatitude = QStringLiteral("47.5");
            c.gpsManualLongitude = QStringLiteral("19.04");
        });
    }
    static WorkflowNode httpTo(const QString& url, WorkflowHttpMethod method = WorkflowHttpMethod::post) {
        return stepNode(K::httpRequest, [&](WorkflowStepConfig& c) {
            c.httpUrl = url;
            c.httpMethod = method;
        });
    }

    QTemporaryDir folder;
    WorkflowEditorTabPtr tab;
    std::unique_ptr<WorkflowPermissionStore> store;
    std::shared_ptr<rx::VirtualScheduler> toastClock = std::make_shared<rx::VirtualScheduler>();
    std::shared_ptr<rx::VirtualScheduler> locationClock = std::make_shared<rx::VirtualScheduler>();
    std::shared_ptr<ToastCenter> toasts;
    NmeaLine nmea;
    std::shared_ptr<LocationService> location;
    std::unique_ptr<WorkflowRunChecks> checks;
};

} // namespace ostrel::test
