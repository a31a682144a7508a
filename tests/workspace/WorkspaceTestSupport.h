/*
 * Small helpers for the workspace tests that build documents and write, read and list files.
 */
#pragma once

#include "workflow/model/WorkflowDocument.h"
#include "workflow/model/WorkflowJson.h"

#include "AgedItem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <gtest/gtest.h>

#include <ctime>

#include <fcntl.h>
#include <sys/stat.h>

namespace ostrel::test {

// Ids are random on each call, so two documents of the same size still differ; compare them by
// node count.
inline WorkflowDocument logDocument(int nodes) {
    WorkflowDocument doc;
    for (int i = 0; i < nodes; ++i)
        doc.nodes.append(WorkflowNode{QUuid::createUuid(), QPointF(100.0 * i, 0), WorkflowStepConfig(WorkflowStepKind::log)});
    return doc;
}

// Creates missing parent folders and replaces existing content. A failed open ends only this
// function, not the calling test.
inline void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    f.write(bytes);
}

// A file that cannot be opened reads as empty, just like an empty one.
inline QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline void writeJsonWorkflow(const QString& path, const WorkflowDocument& doc) {
    auto bytes = encodeWorkflowDocument(doc, WorkflowJsonLayout::pretty);
    ASSERT_TRUE(bytes);
    writeFile(path, bytes.value());
}

// The hidden items named after `target` beside it: what a write of it left there.
inline QStringList hiddenItemsBeside(const QString& target) {
    const QFileInfo info(target);
    // For "A.ostrel" the pattern is ".A.ostrel*".
    return QDir(info.path()).entryList({QLatin1Char('.') + info.fileName() + QLatin1Char('*')},
                                       QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

} // namespace ostrel::test
