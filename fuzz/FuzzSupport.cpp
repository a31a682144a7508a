#include "FuzzSupport.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <set>

#include <sys/stat.h>
#include <unistd.h>

namespace ostrel::fuzz {

void ensureApplication() {
    if (QCoreApplication::instance()) return;
    static int argc = 1;
    static char name[] = "ostrel-fuzz";
    static char* argv[] = {name, nullptr};
    new QCoreApplication(argc, argv); // lives for the whole run
}

QByteArray RecordReader::line() {
    QByteArray out;
    while (!atEnd()) {
        const char c = char(m_data[m_at++]);
        if (c == '\n') break;
        out.append(c);
    }
    return out;
}

QByteArray RecordReader::block() {
    const std::size_t wanted = number16();
    const std::size_t n = std::min(wanted, m_size - std::min(m_at, m_size));
    QByteArray out(reinterpret_cast<const char*>(m_data + m_at), qsizetype(n));
    m_at += n;
    return out;
}

RecordWriter& RecordWriter::byte(std::uint8_t b) {
    m_bytes.append(char(b));
    return *this;
}

RecordWriter& RecordWriter::number16(std::uint16_t v) {
    return byte(std::uint8_t(v & 0xFF)).byte(std::uint8_t(v >> 8));
}

RecordWriter& RecordWriter::line(const QByteArray& text) {
    m_bytes += text;
    return byte('\n');
}

RecordWriter& RecordWriter::block(const QByteArray& bytes) {
    number16(std::uint16_t(std::min<qsizetype>(bytes.size(), 0xFFFF)));
    m_bytes += bytes.left(0xFFFF);
    return *this;
}

TreePicture pictureOf(const QString& root) {
    TreePicture picture;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories); // does not descend through links
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = path.mid(root.size() + 1);
        struct stat st {};
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0) {
            picture[relative] = "gone";
            continue;
        }
        QByteArray what;
        if (S_ISLNK(st.st_mode)) {
            char target[4096];
            const ssize_t n = ::readlink(QFile::encodeName(path).constData(), target, sizeof target);
            what = "link " + QByteArray(target, n < 0 ? 0 : qsizetype(n));
        } else if (S_ISDIR(st.st_mode)) {
            what = "folder";
        } else if (S_ISREG(st.st_mode)) {
            QFile f(path);
            what = "file " + (f.open(QIODevice::ReadOnly)
                                  ? QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha1).toHex()
                                  : QByteArray("unreadable"));
        } else {
            what = "other " + QByteArray::number(st.st_mode & S_IFMT, 8);
        }
        picture[relative] = what;
    }
    return picture;
}

QString differences(const TreePicture& before, const TreePicture& after) {
    std::set<QString> names;
    for (const auto& [k, v] : before) names.insert(k);
    for (const auto& [k, v] : after) names.insert(k);
    QString out;
    for (const QString& name : names) {
        const auto b = before.find(name);
        const auto a = after.find(name);
        if (b == before.end()) out += QStringLiteral("added   %1 (%2)\n").arg(name, QString::fromUtf8(a->second));
        else if (a == after.end()) out += QStringLiteral("removed %1\n").arg(name);
        else if (a->second != b->second) out += QStringLiteral("changed %1\n").arg(name);
    }
    return out;
}

bool changedOnlyBelow(const TreePicture& before, const TreePicture& after, const QString& allowed) {
    auto inside = [&](const QString& name) { return name == allowed || name.startsWith(allowed + QLatin1Char('/')); };
    for (const auto& [name, what] : before) {
        if (inside(name)) continue;
        const auto a = after.find(name);
        if (a == after.end() || a->second != what) return false;
    }
    for (const auto& [name, what] : after)
        if (!inside(name) && !before.count(name)) return false;
    return true;
}

Sandbox::Sandbox() : m_dir(std::make_unique<QTemporaryDir>()) {
    m_root = QFileInfo(m_dir->path()).canonicalFilePath();
    QDir(m_root).mkpath(QStringLiteral("case"));
    QFile outside(outsideFile());
    if (outside.open(QIODevice::WriteOnly)) outside.write("kept as it is\n");
    QDir::setCurrent(m_root);
}

QString Sandbox::freshCase() {
    const QString path = m_root + QStringLiteral("/case");
    QDir(path).removeRecursively();
    QDir(m_root).mkpath(QStringLiteral("case"));
    return path;
}

QString Sandbox::outsideFile() const { return m_root + QStringLiteral("/outside.txt"); }

} // namespace ostrel::fuzz
