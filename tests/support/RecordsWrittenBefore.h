#pragma once

// Records the program wrote before its JSON library changed, kept as fixtures: each reads back as
// the record it was written from, and that record is written as the same bytes again.

#include <QByteArray>
#include <QFile>
#include <QString>

#include <gtest/gtest.h>

namespace ostrel::test {

inline QByteArray fixtureBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

template <class Record>
struct RecordWrittenBefore {
    const char* file; // in the fixtures folder
    Record record;
};

// `decode` takes the bytes to an optional record, `encode` the record to its bytes.
template <class Record, std::size_t N, class Decode, class Encode>
void expectReadAndWrittenTheSame(const QString& folder, const RecordWrittenBefore<Record> (&rows)[N], Decode decode,
                                 Encode encode) {
    for (const auto& row : rows) {
        SCOPED_TRACE(row.file);
        const QByteArray stored = fixtureBytes(folder + QLatin1Char('/') + QLatin1String(row.file));
        EXPECT_EQ(decode(stored), row.record);
        EXPECT_EQ(encode(row.record), stored);
    }
}

} // namespace ostrel::test
