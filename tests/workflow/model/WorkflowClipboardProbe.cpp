// A second running instance for the clipboard tests: "copy" puts a one-node fragment on the
// desktop clipboard through an editor and keeps serving it until its input closes; "paste"
// pastes through an editor and prints what arrived.

#include "workflow/model/WorkflowBloc.h"
#include "workflow/model/WorkflowPasteboardImpl.h"

#include <QGuiApplication>
#include <QSocketNotifier>
#include <QTextStream>

#include <cstdio>
#include <unistd.h>

using namespace ostrel;

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    const QString mode = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    WorkflowPasteboardImpl::installAsGeneral();
    WorkflowBloc bloc;
    QTextStream out(stdout);

    if (mode == QStringLiteral("copy")) {
        bloc.addNode(WorkflowStepKind::log, {10, 20});
        bloc.updateConfig(bloc.document.value().nodes[0].id,
                          [](WorkflowStepConfig& c) { c.logMessage = QStringLiteral("from another instance"); });
        bloc.selectNode(bloc.document.value().nodes[0].id);
        out << "copied " << bloc.copySelection() << Qt::endl;
        QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
        QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
            char buffer[64];
            if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0) app.quit();
        });
        return app.exec();
    }
    if (mode == QStringLiteral("paste")) {
        const auto outcome = bloc.pasteFromPasteboard();
        if (outcome.kind != WorkflowPasteOutcome::Kind::pasted) {
            out << "nothing" << Qt::endl;
            return 1;
        }
        const WorkflowNode node = bloc.document.value().nodes.last(); // a copy, as the document is
        out << "pasted " << outcome.ids.size() << ' ' << node.config->logMessage << ' ' << node.position.x() << ','
            << node.position.y() << Qt::endl;
        return 0;
    }
    return 2;
}
