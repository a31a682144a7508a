#pragma once

// An editor frame over real parts: a workspace in a temporary folder with one open tab (its own
// bloc and executor), the peripheral simulator, a toast centre on virtual time, and prompts the
// test answers (where to save, and every alert shown).

#include "EventLoop.h"
#include "WorkflowParts.h"

#include "ble/BLESimulator.h"
#include "ble/RandomResponder.h"
#include "ui/editor/WorkflowView.h"
#include "ui/editor/WorkflowViewModel.h"
#include "ui/kit/BrandAnimation.h"
#include "ui/kit/ToastCenter.h"
#include "workflow/model/WorkflowPasteboardImpl.h"
#include "workspace/WorkflowWorkspace.h"

#include <QApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>

QT_BEGIN_NAMESPACE
inline void PrintTo(const QUuid& id, std::ostream* os) { *os << id.toString().toStdString(); }
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QRectF& r, std::ostream* os) {
    *os << "(" << r.x() << ", " << r.y() << ", " << r.width() << " x " << r.height() << ")";
}
QT_END_NAMESPACE

namespace ostrel::test {

using K = WorkflowStepKind;

class ScriptedPrompts final : public WorkflowEditorPrompts {
public:
    struct Alert {
        QString title;
        QString message;
        friend bool operator==(const Alert&, const Alert&) = default;
    };

    std::optional<QString> chooseSaveFile(const SaveRequest& request) override {
        requests.append(request);
        if (whileChoosing) whileChoosing();
        return answer;
    }
    void showErrorAlert(const QString& title, const QString& message) override { alerts.append({title, message}); }

    // What the next save dialog answers; none: cancelled.
    std::optional<QString> answer;
    // Runs while the save dialog is open, as the user's time in a real one.
    std::function<void()> whileChoosing;
    QList<SaveRequest> requests;
    QList<Alert> alerts;
};

class EditorFixture : public ::testing::Test {
public:
    void SetUp() override {
        BrandAnimation::setEnabled(false);
        // Copies go through the desktop clipboard, as in the application.
        WorkflowPasteboard::setGeneral(std::make_shared<WorkflowPasteboardImpl>());
        ASSERT_TRUE(folder.isValid());
        WorkflowWorkspace::Services services;
        services.workspaceFolder = folder.path() + QStringLiteral("/Workflows");
        services.bleDevice = bleDevice;
        workspace = WorkflowWorkspace::create(services);
        tab = workspace->newTab();
        simulator = std::make_shared<BLESimulator>(std::make_shared<RandomResponder>(4, 1.0), simulatorClock);
        toasts = ToastCenter::create(toastClock);
        prompts = std::make_shared<ScriptedPrompts>();
        processEvents();
    }

    void TearDown() override {
        tab->executor->stop();
        processEvents();
        BrandAnimation::setEnabled(true);
    }

    WorkflowViewServices services() const {
        WorkflowViewServices s;
        s.bloc = tab->bloc;
        s.executor = tab->executor;
        s.workspace = workspace;
        s.simulator = simulator;
        s.toasts = toasts;
        return s;
    }

    std::unique_ptr<WorkflowViewModel> makeModel() {
        auto model = std::make_unique<WorkflowViewModel>(services(), prompts);
        processEvents();
        return model;
    }

    void load(const WorkflowDocument& doc) {
        tab->bloc->load(doc);
        processEvents();
    }

    std::optional<QString> toastMessage() const {
        const auto t = toasts->current();
        return t ? std::optional<QString>(t->message) : std::nullopt;
    }

    QTemporaryDir folder;
    // The Bluetooth layer of the tab's executor; a fixture that runs Bluetooth steps sets it
    // before SetUp.
    std::shared_ptr<BLEDevice> bleDevice;
    WorkflowWorkspacePtr workspace;
    WorkflowEditorTabPtr tab;
    std::shared_ptr<rx::VirtualScheduler> simulatorClock = std::make_shared<rx::VirtualScheduler>();
    std::shared_ptr<rx::VirtualScheduler> toastClock = std::make_shared<rx::VirtualScheduler>();
    std::shared_ptr<BLESimulator> simulator;
    std::shared_ptr<ToastCenter> toasts;
    std::shared_ptr<ScriptedPrompts> prompts;
};

} // namespace ostrel::test
