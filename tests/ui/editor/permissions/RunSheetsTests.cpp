// The Run action's sheets over a host window: shown window-modal while the checks ask for them,
// closed by their own buttons, keys and the title bar, and rebuilt fresh for every Run.

#include "PermissionTestSupport.h"

#include "ui/editor/permissions/WorkflowPermissionSheet.h"
#include "ui/editor/permissions/WorkflowRunSheets.h"
#include "ui/inspector/LocationPermissionPrimerView.h"
#include "ui/kit/BrandSegmentedControl.h"

#include <QFile>
#include <QPushButton>
#include <QTest>

using namespace ostrel;
using namespace ostrel::test;
using namespace Qt::StringLiterals;

class RunSheets : public PermissionFixture {
protected:
    void SetUp() override {
        PermissionFixture::SetUp();
        host = std::make_unique<QWidget>();
        host->resize(900, 600);
        host->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(host.get()));
        sheets = new WorkflowRunSheets(makeChecks(), host.get());
    }
    void TearDown() override {
        host.reset();
        PermissionFixture::TearDown();
    }

    // Runs what is queued, then deletes what waits for deletion: a closed sheet is gone after this.
    static void settle() {
        processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    std::unique_ptr<QWidget> host;
    WorkflowRunSheets* sheets = nullptr;
};

TEST_F(RunSheets, TheReviewOpensOverTheFrameAndItsAnswersCloseItAndRun) {
    const WorkflowNode start = stepNode(K::start);
    const WorkflowNode web = httpTo(u"https://a.example/in"_s);
    const WorkflowNode csv = csvInto(u"a.csv"_s);
    load(chain({start, web, csv}));
    const auto key = saveAs(u"Poll"_s);

    // Escape: closed, nothing stored, nothing run.
    checks->runWorkflow();
    QPointer<WorkflowPermissionSheet> sheet = sheets->reviewSheet();
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_EQ(sheet->parentWidget(), host.get());
    EXPECT_EQ(sheet->items().size(), 2);
    QTest::keyClick(sheet, Qt::Key_Escape);
    settle();
    EXPECT_FALSE(sheet);
    EXPECT_FALSE(checks->showPermissionReview());
    EXPECT_FALSE(runs());

    // A new sheet starts from the items again; Skip on the request, then Return.
    checks->runWorkflow();
    sheet = sheets->reviewSheet();
    ASSERT_TRUE(sheet);
    BrandSegmentedControl* choice = sheet->choiceControl(0);
    QTest::mouseClick(choice, Qt::LeftButton, {}, choice->segmentRect(1).center().toPoint());
    QTest::keyClick(sheet, Qt::Key_Return);
    settle();
    EXPECT_FALSE(sheet);
    ASSERT_TRUE(waitForRunEnd());
    EXPECT_EQ(resultText(web), u"skipped (permission)"_s);
    EXPECT_TRUE(QFile::exists(folder.filePath(u"a.csv"_s)));
    EXPECT_EQ(store->decisions(key, document()).size(), 2);

    // Everything decided now: the next Run opens nothing.
    tab->executor->reset();
    checks->runWorkflow();
    EXPECT_FALSE(sheets->reviewSheet());
    ASSERT_TRUE(waitForRunEnd());
}

TEST_F(RunSheets, ThePrimerOpensForAnUndeterminedLocationAndItsButtonsAndCloseAnswerIt) {
    load(chain({stepNode(K::start), stepNode(K::gps)}));
    // The title bar's close is Not Now: nothing asked.
    checks->runWorkflow();
    QPointer<QDialog> primer = sheets->primerSheet();
    ASSERT_TRUE(primer);
    EXPECT_EQ(primer->windowModality(), Qt::WindowModal);
    auto* view = primer->findChild<LocationPermissionPrimerView*>();
    ASSERT_TRUE(view);
    primer->close();
    settle();
    EXPECT_FALSE(primer);
    EXPECT_FALSE(checks->showLocationPrimer());
    EXPECT_FALSE(QSettings().contains(LocationService::primedPreferenceKey));

    checks->runWorkflow();
    primer = sheets->primerSheet();
    ASSERT_TRUE(primer);
    view = primer->findChild<LocationPermissionPrimerView*>();
    QTest::mouseClick(view->allowButton(), Qt::LeftButton);
    settle();
    EXPECT_FALSE(primer);
    ASSERT_TRUE(toasts->current());
    EXPECT_EQ(toasts->current()->message, WorkflowRunChecks::primerToast);
    EXPECT_TRUE(QSettings().value(LocationService::primedPreferenceKey).toBool());
    EXPECT_FALSE(runs());
}
