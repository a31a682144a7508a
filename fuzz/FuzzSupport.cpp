/*
 * Turns fuzz input into records and back, describes a folder tree as a comparable picture, and
 * provides the temporary folders the targets work in. `RecordWriter` lays out what `RecordReader`
 * takes apart, so a change to one needs the same change in the other. A target empties the case
 * folder with `freshCase`, takes a picture of the root before and after the code it tries, and
 * hands both to `changedOnlyBelow` or `differences`. A picture maps each relative name to a text
 * giving its kind and content.
 */
#include "FuzzSupport.h"

#include "storage/LocalItems.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>

#include <set>
#include <vector>

#include <dirent.h>
#include <fcntl.h>

#include <sys/stat.h>
#include <unistd.h>

namespace ostrel::fuzz {

void ensureApplication() {
    if (QCoreApplication::instance()) return;
    // Static because `QCoreApplication` keeps references to `argc` and `argv`, which must stay
    // valid as long as it lives.
    static int argc = 1;
    static char name[] = "ostrel-fuzz";
    static char* argv[] = {name, nullptr};
    new QCoreApplication(argc, argv); // lives for the whole run
}

// The newline is consumed but not returned, and the end of the input ends a line too: "ab\ncd"
// gives "ab", then "cd", then empty lines.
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
    // A length beyond the input is cut to what is left: 5, 0, 'a', 'b' gives "ab". The inner `min`
    // keeps the unsigned subtraction from wrapping.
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
    // Low byte first: 0x0102 is written as 02 01.
    return byte(std::uint8_t(v & 0xFF)).byte(std::uint8_t(v >> 8));
}

// `text` must hold no newline, or the reader would end the line there and take the rest for the
// next field.
RecordWriter& RecordWriter::line(const QByteArray& text) {
    m_bytes += text;
    return byte('\n');
}

RecordWriter& RecordWriter::block(const QByteArray& bytes) {
    // Length and bytes are capped at the same 65535, so longer content is cut but the records
    // after it still line up.
    number16(std::uint16_t(std::min<qsizetype>(bytes.size(), 0xFFFF)));
    m_bytes += bytes.left(0xFFFF);
    return *this;
}

namespace {

// Walks `native` (the folder at `relative` below the root) by bytes, links not followed: Qt's
// listing passes over names that are not UTF-8, and a rule must see them. Names are kept in the
// picture as Latin-1, which maps every byte to one character and back.
void addToPicture(TreePicture& picture, const QByteArray& native, const QByteArray& relative) {
    DIR* dir = ::opendir(native.constData());
    if (!dir) {
        // Replaces the "folder" the caller has just noted. The root has no name of its own, so an
        // unreadable root gives an empty picture.
        if (!relative.isEmpty()) picture[QString::fromLatin1(relative)] = "folder unreadable";
        return;
    }
    // Names are gathered and the folder closed before any descent, so nesting does not keep one
    // open handle for each level.
    std::vector<QByteArray> names;
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(dir);
    for (const QByteArray& name : names) {
        const QByteArray path = native + '/' + name;
        const QByteArray below = relative.isEmpty() ? name : relative + '/' + name;
        const QString key = QString::fromLatin1(below);
        struct stat st {};
        // `lstat` describes a link itself, not what it points to, so a link that leads nowhere
        // still appears.
        if (::lstat(path.constData(), &st) != 0) {
            picture[key] = "gone";
            continue;
        }
        if (S_ISLNK(st.st_mode)) {
            char target[4096];
            const ssize_t n = ::readlink(path.constData(), target, sizeof target);
            // `readlink` adds no terminating zero, hence the explicit length; a failed call leaves
            // the target empty.
            picture[key] = "link " + QByteArray(target, n < 0 ? 0 : qsizetype(n));
        } else if (S_ISDIR(st.st_mode)) {
            picture[key] = "folder";
            addToPicture(picture, path, below);
        } else if (S_ISREG(st.st_mode)) {
            QCryptographicHash hash(QCryptographicHash::Sha1);
            const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
            bool readable = fd >= 0;
            char buffer[1 << 16];
            // Ends at a read of 0, the end of the file, or at an error, which clears `readable` so
            // that a partial hash is not used.
            for (ssize_t n; readable && (n = ::read(fd, buffer, sizeof buffer)) != 0;) {
                if (n < 0) readable = false;
                else hash.addData(QByteArrayView(buffer, n));
            }
            if (fd >= 0) ::close(fd);
            // Only content counts: a file rewritten with the same bytes compares equal, whatever
            // its times or permissions.
            picture[key] = "file " + (readable ? hash.result().toHex() : QByteArray("unreadable"));
        } else {
            // Pipes and the like are noted by type, in octal, and not opened, since opening a pipe
            // to read could wait for a writer.
            picture[key] = "other " + QByteArray::number(st.st_mode & S_IFMT, 8);
        }
    }
}

} // namespace

TreePicture pictureOf(const QString& root) {
    TreePicture picture;
    addToPicture(picture, QFile::encodeName(root), {});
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
    // The added slash keeps siblings out: "case/in.ostrel" covers "case/in.ostrel/assets" but not
    // "case/in.ostrel.new".
    auto inside = [&](const QString& name) { return name == allowed || name.startsWith(allowed + QLatin1Char('/')); };
    for (const auto& [name, what] : before) {
        if (inside(name)) continue;
        const auto a = after.find(name);
        if (a == after.end() || a->second != what) return false;
    }
    // The loop above finds what was removed or changed; names that are new need this second pass.
    for (const auto& [name, what] : after)
        if (!inside(name) && !before.count(name)) return false;
    return true;
}

Sandbox::Sandbox() : m_dir(std::make_unique<QTemporaryDir>()) {
    m_root = QFileInfo(m_dir->path()).canonicalFilePath();
    QDir(m_root).mkpath(QStringLiteral("case"));
    QFile outside(outsideFile());
    if (outside.open(QIODevice::WriteOnly)) outside.write("kept as it is\n");
    // A relative path used by the code being tried then lands below the root, where `pictureOf`
    // sees it.
    QDir::setCurrent(m_root);
}

QString Sandbox::freshCase() {
    const QString path = m_root + QStringLiteral("/case");
    // Whatever an earlier input left must go, or it would change what this one reads.
    const auto failure = itemExists(path) ? removeItem(path) : std::nullopt;
    OSTREL_FUZZ_CHECK(!failure && QDir(m_root).mkpath(QStringLiteral("case")),
                      QStringLiteral("the case folder could not be emptied: ") + failure.value_or(QString()));
    return path;
}

QString Sandbox::outsideFile() const { return m_root + QStringLiteral("/outside.txt"); }

// The variable is set once, before the application exists, so that settings paths derived from it
// lead into the sandbox and not the user's own configuration.
Sandbox& settingsSandbox() {
    static Sandbox sandbox;
    static const bool placed = [] {
        ::setenv("XDG_CONFIG_HOME", QFile::encodeName(sandbox.root() + QStringLiteral("/config")).constData(), 1);
        return true;
    }();
    (void)placed;
    ensureApplication();
    static const bool quiet = [] {
        QLoggingCategory::setFilterRules(QStringLiteral("default.warning=false"));
        return true;
    }();
    (void)quiet;
    QCoreApplication::setOrganizationName(QStringLiteral("OstrelFuzz"));
    QCoreApplication::setApplicationName(QStringLiteral("OstrelFuzz"));
    return sandbox;
}

// No value means the file could not be opened; an empty file gives an empty array.
std::optional<QByteArray> bytesAt(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    return f.readAll();
}

} // namespace ostrel::fuzz
