#pragma once

// Writes that fail part-way, as a full disk or a quota makes them fail, for the tests of every
// writer: a file-size limit on the whole process (writes past the limit fail with "File too
// large", and the signal the system sends for it is ignored while the limit holds), and a small
// file system of its own that the test fills (writes fail with "No space left on device").

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

namespace ostrel::test {

// For its lifetime, no file of the process can grow past `bytes`.
class FileSizeLimit {
public:
    explicit FileSizeLimit(qint64 bytes) {
        EXPECT_EQ(::getrlimit(RLIMIT_FSIZE, &m_before), 0);
        m_handler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limited = m_before;
        limited.rlim_cur = rlim_t(bytes);
        EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &m_before);
        std::signal(SIGXFSZ, m_handler);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit m_before{};
    void (*m_handler)(int) = SIG_DFL;
};

// Where a write is cut in the tables of the writers' tests: nothing written, one byte, within the
// first block, at the edge of a block, and past it.
inline const qint64 kCutOffsets[] = {0, 1, 256, 4095, 4096, 10000};

// A file system of `kilobytes` mounted on a temporary folder, removed again at the end. Mounting
// takes the right to; where the machine does not give it, mounted() is false and the test skips.
class SmallFileSystem {
public:
    explicit SmallFileSystem(int kilobytes) {
        if (!m_folder.isValid()) return;
        const QByteArray options = "size=" + QByteArray::number(kilobytes) + "k";
        m_mounted = ::mount("tmpfs", QFile::encodeName(m_folder.path()).constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                            options.constData()) == 0;
    }
    ~SmallFileSystem() {
        if (m_mounted) ::umount2(QFile::encodeName(m_folder.path()).constData(), MNT_DETACH);
    }
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;

    bool mounted() const { return m_mounted; }
    QString path() const { return m_folder.path(); }
    QString file(const QString& name) const { return m_folder.path() + QLatin1Char('/') + name; }

    // Fills the file system with a file of its own, then gives back `bytes` (rounded up to whole
    // pages, the unit a file system hands out), so the next writes run out part-way.
    void fillLeaving(qint64 bytes) {
        const QString filler = file(QStringLiteral(".filler"));
        QFile f(filler);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        const QByteArray block(4096, 'f');
        while (f.write(block) == block.size() && f.flush()) {
        }
        f.close();
        const qint64 page = 4096;
        const qint64 size = QFile(filler).size();
        const qint64 freed = (bytes + page - 1) / page * page;
        ASSERT_TRUE(QFile::resize(filler, size > freed ? size - freed : 0));
    }
    // Gives all the space back.
    void empty() { QFile::remove(file(QStringLiteral(".filler"))); }
    // What the test put there itself, the filler left out.
    QStringList entries() const {
        QStringList names = QDir(m_folder.path())
                                .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
        names.removeAll(QStringLiteral(".filler"));
        return names;
    }

private:
    QTemporaryDir m_folder;
    bool m_mounted = false;
};

} // namespace ostrel::test
