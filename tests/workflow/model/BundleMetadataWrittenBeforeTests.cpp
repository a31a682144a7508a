// "metadata.json" files written by the program before read the same, and a bundle written with the
// same record lays it out the same (only the modification date, set by every write, differs).

#include "workflow/model/WorkflowBundle.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace ostrel {
namespace {

QByteArray metadataBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// The lines of a metadata file without its "modifiedAt" line.
QList<QByteArray> withoutModified(const QByteArray& text) {
    QList<QByteArray> lines = text.split('\n');
    lines.removeIf([](const QByteArray& line) { return line.contains("\"modifiedAt\""); });
    return lines;
}

QDateTime at(int y, int mo, int d, int h, int mi, int s, int ms) { return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::UTC); }

TEST(BundleMetadataWrittenBefore, ReadsTheSameAndIsWrittenTheSame) {
    const struct {
        const char* file;
        WorkflowBundleMetadata metadata;
    } cases[] = {
        {"metadata-before.json",
         {1, QStringLiteral("0.1.0"), QString::fromUtf8("Sensor \u00c4 Log"), QStringLiteral("Ada \"Lab\" Lovelace"),
          at(2026, 12, 1, 10, 20, 30, 456), at(2026, 12, 15, 23, 0, 0, 1)}},
        {"metadata-old-dates-before.json",
         {3, QStringLiteral("unknown"), QString(), QString(), at(1999, 12, 31, 23, 59, 59, 999), at(2001, 1, 1, 0, 0, 0, 0)}},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.file);
        QTemporaryDir folder;
        const QString bundle = folder.filePath(QStringLiteral("Sensor Log.ostrel"));
        ASSERT_TRUE(QDir().mkpath(bundle));
        {
            QFile workflow(bundle + QStringLiteral("/workflow.json"));
            ASSERT_TRUE(workflow.open(QIODevice::WriteOnly));
            workflow.write("{}");
        }
        const QString fixture = QStringLiteral(OSTREL_WORKFLOW_MODEL_FIXTURES "/") + QLatin1String(row.file);
        ASSERT_TRUE(QFile::copy(fixture, bundle + QStringLiteral("/metadata.json")));
        const auto files = readBundleFiles(bundle);
        ASSERT_TRUE(files);
        EXPECT_EQ(files.value().metadata, row.metadata);

        if (row.metadata.displayName.isEmpty()) continue; // a write fills an empty name from the folder
        const QString written = folder.filePath(QStringLiteral("Written.ostrel"));
        ASSERT_TRUE(writeBundleFiles(written, QByteArray("{}"), row.metadata, {}));
        EXPECT_EQ(withoutModified(metadataBytes(written + QStringLiteral("/metadata.json"))),
                  withoutModified(metadataBytes(fixture)));
    }
}

} // namespace
} // namespace ostrel
