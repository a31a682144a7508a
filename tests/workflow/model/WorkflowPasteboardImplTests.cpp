#include "workflow/model/WorkflowPasteboardImpl.h"

#include "workflow/model/WorkflowBloc.h"

#include "EventLoop.h"

#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMimeData>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace ostrel;

TEST(WorkflowPasteboardImpl, PutsOneItemOfTheTypeOnTheClipboard) {
    WorkflowPasteboardImpl pasteboard;
    QGuiApplication::clipboard()->setText(QStringLiteral("earlier text"));
    EXPECT_FALSE(pasteboard.data(WorkflowBloc::fragmentPasteboardType()));

    pasteboard.clearAndSetData(WorkflowBloc::fragmentPasteboardType(), "{\"nodes\":[]}");
    EXPECT_EQ(pasteboard.data(WorkflowBloc::fragmentPasteboardType()), QByteArray("{\"nodes\":[]}"));
    const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
    ASSERT_TRUE(mime);
    EXPECT_EQ(mime->formats(), QStringList{QStringLiteral("com.ostrel.workflow.fragment")});
    EXPECT_FALSE(mime->hasText()); // the earlier contents are gone
}

TEST(WorkflowPasteboardImpl, CarriesAFragmentBetweenTwoEditors) {
    auto pasteboard = std::make_shared<WorkflowPasteboardImpl>();
    WorkflowBloc source(nullptr, pasteboard), target(nullptr, pasteboard);
    source.addNode(WorkflowStepKind::delay, {0, 0});
    source.addNode(WorkflowStepKind::log, {100, 0});
    const auto nodes = source.document.value().nodes;
    source.connect(nodes[0].id, HandlePosition::right, nodes[1].id, HandlePosition::left);
    source.selectNodes({nodes[0].id, nodes[1].id});
    ASSERT_EQ(source.copySelection(), 2);

    const auto outcome = target.pasteFromPasteboard();
    ASSERT_EQ(outcome.kind, WorkflowPasteOutcome::Kind::pasted);
    EXPECT_EQ(target.document.value().nodes.size(), 2);
    EXPECT_EQ(target.document.value().edges.size(), 1);

    QGuiApplication::clipboard()->setText(QStringLiteral("not a fragment"));
    EXPECT_EQ(target.pasteFromPasteboard(), WorkflowPasteOutcome::nothingToPaste());
}

namespace {

// A private X server for the cross-instance test, stopped with the fixture.
class XServer {
public:
    bool start() {
        const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        if (xvfb.isEmpty()) return false;
        for (int attempt = 0; attempt < 20; ++attempt) {
            const int number = 200 + (::getpid() + attempt * 7) % 600;
            const QString socket = QStringLiteral("/tmp/.X11-unix/X%1").arg(number);
            if (QFileInfo::exists(socket) || QFileInfo::exists(QStringLiteral("/tmp/.X%1-lock").arg(number))) continue;
            m_process.start(xvfb, {QStringLiteral(":%1").arg(number), QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                                   QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("640x480x24")});
            const bool up = test::waitUntil(
                [&] { return QFileInfo::exists(socket) || m_process.state() == QProcess::NotRunning; }, 20000);
            if (up && m_process.state() == QProcess::Running) {
                m_display = QStringLiteral(":%1").arg(number);
                return true;
            }
            m_process.kill();
            m_process.waitForFinished();
        }
        return false;
    }
    ~XServer() {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(5000)) m_process.kill();
            m_process.waitForFinished();
        }
    }
    const QString& display() const { return m_display; }

private:
    QProcess m_process;
    QString m_display;
};

void prepareProbe(QProcess& probe, const QString& display) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("DISPLAY"), display);
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    probe.setProcessEnvironment(env);
    probe.setProgram(QStringLiteral(OSTREL_CLIPBOARD_PROBE));
}

} // namespace

TEST(WorkflowPasteboardImpl, AFragmentCopiedInOneInstancePastesInAnotherOverX11) {
    XServer server;
    if (!server.start()) GTEST_SKIP() << "no X server (Xvfb) available";

    QProcess copier;
    prepareProbe(copier, server.display());
    copier.setArguments({QStringLiteral("copy")});
    copier.start();
    QByteArray copied;
    ASSERT_TRUE(test::waitUntil([&] {
        copied += copier.readAllStandardOutput();
        return copied.contains('\n') || copier.state() == QProcess::NotRunning;
    }, 60000));
    ASSERT_EQ(copied.trimmed(), QByteArray("copied 1")) << copier.readAllStandardError().toStdString();

    QProcess paster;
    prepareProbe(paster, server.display());
    paster.setArguments({QStringLiteral("paste")});
    paster.start();
    ASSERT_TRUE(test::waitUntil([&] { return paster.state() == QProcess::NotRunning; }, 60000));
    EXPECT_EQ(paster.readAllStandardOutput().trimmed(), QByteArray("pasted 1 from another instance 42,52"))
        << paster.readAllStandardError().toStdString();

    copier.closeWriteChannel();
    EXPECT_TRUE(test::waitUntil([&] { return copier.state() == QProcess::NotRunning; }, 60000));
    if (copier.state() != QProcess::NotRunning) copier.kill();
    copier.waitForFinished();
}
