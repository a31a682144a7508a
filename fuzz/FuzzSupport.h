#pragma once

// What every fuzz target shares: a check that stops the run with the failed rule, a reader and
// writer of the plain record format the structured targets take (so seeds can be written
// without libFuzzer's own encodings), and a picture of a folder tree for "nothing else on disk
// changed".

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QString>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>

namespace ostrel::fuzz {

// A broken rule is a finding: print it and abort, so libFuzzer keeps the input as a crash.
[[noreturn]] inline void ruleBroken(const char* rule, const char* file, int line, const QString& detail) {
    std::fprintf(stderr, "%s:%d: rule broken: %s\n%s\n", file, line, rule, detail.toLocal8Bit().constData());
    std::fflush(stderr);
    std::abort();
}

#define OSTREL_FUZZ_CHECK(cond, detail)                                                         \
    do {                                                                                        \
        if (!(cond)) ::ostrel::fuzz::ruleBroken(#cond, __FILE__, __LINE__, (detail));           \
    } while (0)

// One QCoreApplication for the whole run: Qt's file, text and XML classes want one.
void ensureApplication();

// The record format of the structured targets: bytes read from the front, each `take` giving
// what is left (or nothing) once the input runs out, so every input is some valid record list.
class RecordReader {
public:
    RecordReader(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}

    bool atEnd() const { return m_at >= m_size; }
    std::uint8_t byte() { return atEnd() ? 0 : m_data[m_at++]; }
    std::uint16_t number16() { return std::uint16_t(byte() | (byte() << 8)); }
    // Bytes up to the next "\n" (not included).
    QByteArray line();
    // A length (two bytes), then that many bytes or what is left.
    QByteArray block();

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_at = 0;
};

class RecordWriter {
public:
    RecordWriter& byte(std::uint8_t b);
    RecordWriter& number16(std::uint16_t v);
    RecordWriter& line(const QByteArray& text);
    RecordWriter& block(const QByteArray& bytes);
    const QByteArray& bytes() const { return m_bytes; }

private:
    QByteArray m_bytes;
};

// Every item below `root`, links not followed: relative path -> kind and content (a file's
// bytes' hash, a link's target). Two equal pictures mean nothing below `root` changed.
using TreePicture = std::map<QString, QByteArray>;
TreePicture pictureOf(const QString& root);
// The entries of `after` that differ from `before` (added, removed or changed), one a line.
QString differences(const TreePicture& before, const TreePicture& after);
// Whether every difference lies at `allowed` or below it (relative paths).
bool changedOnlyBelow(const TreePicture& before, const TreePicture& after, const QString& allowed);

// A private temporary folder for the run, which is also the working folder, so that anything
// written relative to the working folder (a name taken for one of Qt's resource paths, for
// instance) shows in its picture. Each input gets a fresh, empty "case" folder inside it.
class Sandbox {
public:
    Sandbox();
    const QString& root() const { return m_root; }
    // Empties the case folder and returns its path.
    QString freshCase();
    // A file beside the case folder that no target may change.
    QString outsideFile() const;

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_root;
};

// For the targets that read and write the program's settings, at the start of every input: the
// run's sandbox, with the settings below it (XDG_CONFIG_HOME, set before Qt first looks), the
// application made and named, and warnings left out of the log (each damaged input is logged as
// it is told, and the log is not what is checked).
Sandbox& settingsSandbox();

// The bytes of the file at `path`; nothing where it cannot be read, so that a missing file never
// passes for one holding what was expected (an empty input, for instance).
std::optional<QByteArray> bytesAt(const QString& path);

} // namespace ostrel::fuzz
