// Append CSV and Save File: text written to a file named by the node's path (resolved by the
// output-path rule), atomically when a file is made or replaced, appended in place otherwise (a
// failed append leaves the file as it was).

#include "workflow/executor/WorkflowOutsideSteps.h"

#include "storage/SafeFileWriter.h"
#include "text/TextRules.h"
#include "workflow/executor/WorkflowOutputPaths.h"
#include "workflow/executor/WorkflowStepHandlers.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

namespace ostrel {

using StepOperation = WorkflowExecutor::StepOperation;
using DispatchedStep = WorkflowExecutor::DispatchedStep;

namespace {

// Empty on success, else the system's reason. A row cut part-way is taken back, so the file
// keeps the rows it had.
QString appendBytes(const QString& path, const QByteArray& bytes) {
    return appendToFile(path, bytes).value_or(QString());
}

QString makeParentFolder(const QString& path) {
    const QString parent = QFileInfo(path).absolutePath();
    if (QFileInfo(parent).isDir()) return {};
    if (QDir().mkpath(parent)) return {};
    return QStringLiteral("Could not create the folder ") + parent;
}

} // namespace

QString csvField(const QString& value) {
    // A carriage return is quoted too: bare, it would end the row for most CSV readers.
    if (!value.contains(QLatin1Char(',')) && !value.contains(QLatin1Char('"')) && !value.contains(QLatin1Char('\n')) &&
        !value.contains(QLatin1Char('\r')))
        return value;
    QString doubled = value;
    doubled.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + doubled + QLatin1Char('"');
}

QStringList csvColumnNames(const QString& columns) {
    QStringList names;
    for (const QString& piece : columns.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QString name = trimBlanks(piece);
        if (!name.isEmpty()) names.append(name);
    }
    return names;
}

DispatchedStep executeAppendCSV(WorkflowStepContext& run, const WorkflowNode& node) {
    const QString path = resolveWorkflowOutputURL(node.config->filePath);
    const QStringList columns = csvColumnNames(node.config->csvColumns);
    if (columns.isEmpty()) return failStep(QStringLiteral("Append CSV needs at least one column name."));
    const bool existed = QFileInfo::exists(path);
    const WorkflowStepContext::RunGuard guard = run.runGuard();
    const QUuid nodeId = node.id;

    return StepOperation::create([guard, nodeId, path, columns, existed](const StepOperation::Callback& done) {
        const auto ex = guard.lock();
        QStringList row{QDateTime::currentDateTimeUtc().toString(Qt::ISODate)};
        for (const QString& column : columns) row.append(csvField(ex ? ex->variable(column) : QString()));
        const QByteArray rowLine = (row.join(QLatin1Char(',')) + QLatin1Char('\n')).toUtf8();

        QString error;
        if (existed) {
            // No header: the file is someone's already, header or not.
            error = appendBytes(path, rowLine);
        } else {
            error = makeParentFolder(path);
            if (error.isEmpty()) {
                const QByteArray header =
                    (QStringLiteral("timestamp,") + columns.join(QLatin1Char(',')) + QLatin1Char('\n')).toUtf8();
                error = safeWrite(path, header + rowLine).value_or(QString());
            }
        }
        if (!error.isEmpty()) {
            done(WorkflowExecutionError{QStringLiteral("Append CSV: ") + error}.toError());
            return rx::Disposable();
        }
        if (auto current = guard.lock())
            current->recordNodeResult(nodeId, WorkflowNodeResult::Kind::text(QStringLiteral("wrote ") +
                                                                             QString::number(columns.size()) +
                                                                             QStringLiteral(" cols")));
        done(rx::Unit{});
        return rx::Disposable();
    });
}

DispatchedStep executeSaveToFile(WorkflowStepContext& run, const WorkflowNode& node) {
    const WorkflowStepConfig& c = *node.config;
    const QString path = resolveWorkflowOutputURL(c.filePath);
    const QString text = c.saveVariableName.isEmpty() ? run.interpolateVariables(c.httpBody)
                                                      : run.variable(c.saveVariableName);
    const bool append = c.saveAppend;
    const WorkflowStepContext::RunGuard guard = run.runGuard();
    const QUuid nodeId = node.id;

    return StepOperation::create([guard, nodeId, path, text, append](const StepOperation::Callback& done) {
        auto fail = [&done](const QString& error) {
            done(WorkflowExecutionError{QStringLiteral("Save File: ") + error}.toError());
            return rx::Disposable();
        };
        if (const QString error = makeParentFolder(path); !error.isEmpty()) return fail(error);
        const QByteArray bytes = text.toUtf8();
        // A new or replaced file goes through safeWrite, so a failure leaves an earlier one as it was.
        const QString error = append && QFileInfo::exists(path) ? appendBytes(path, bytes)
                                                                : safeWrite(path, bytes).value_or(QString());
        if (!error.isEmpty()) return fail(error);
        if (auto ex = guard.lock())
            ex->recordNodeResult(nodeId, WorkflowNodeResult::Kind::text(QStringLiteral("wrote ") +
                                                                        QString::number(bytes.size()) +
                                                                        QStringLiteral(" bytes")));
        done(rx::Unit{});
        return rx::Disposable();
    });
}

} // namespace ostrel
