#pragma once

#include "workflow/model/WorkflowDocument.h"
#include "workflow/model/WorkflowJson.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <gtest/gtest.h>

#include <ctime>

#include <fcntl.h>
#include <sys/stat.h>

namespace ostrel::test {

inline WorkflowDocument logDocument(int nodes) {
    WorkflowDocument doc;
    for (int i = 0; i < nodes; ++i)
        doc.nodes.append(WorkflowNode{QUuid::createUuid(), QPointF(100.0 * i, 0), WorkflowStepConfig(WorkflowStepKind::log)});
    return doc;
}

inline void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    f.write(bytes);
}

inline QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline void writeJsonWorkflow(const QString& path, const WorkflowDocument& doc) {
    auto bytes = encodeWorkflowDocument(doc, WorkflowJsonLayout::pretty);
    ASSERT_TRUE(bytes);
    writeFile(path, bytes.value());
}

// Makes the item (a link itself, not what it leads to) look last changed an hour ago, as if an
// earlier run of the program had left it.
inline void ageItem(const QString& path) {
    timespec times[2];
    ::clock_gettime(CLOCK_REALTIME, &times[0]);
    times[0].tv_sec -= 3600;
    times[1] = times[0];
    EXPECT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW), 0)
        << path.toStdString();
}

} // namespace ostrel::test
