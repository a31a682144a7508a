// ZIP install from an archive built entry by entry: names, contents, kinds (files, folders,
// links with their targets, pipes, devices), wrong checksums and lying sizes. Besides the rules
// of installAndCheck: an archive with an entry the archive rules forbid, or with two entries of
// one path ("a" and "./a") or an entry below a file, is refused whole, and an installed one holds
// exactly its files with their bytes.

#include "ArchiveInstallCheck.h"

#include "../tests/workspace/ZipTestArchive.h"

#include <QCryptographicHash>

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>

using namespace ostrel;
using namespace ostrel::fuzz;

namespace {

constexpr std::uint32_t kKinds[] = {0100644, 040755, 0120777, 010644, 020644, 0, 0140755, 0100755};

std::uint32_t kindOf(std::uint32_t mode) { return mode & 0170000; }

// Whether the archive rules refuse the entry: an empty name or part, "..", a backslash, a NUL,
// an absolute path, a kind other than file or folder, a file with no name left.
bool forbidden(const QByteArray& name, std::uint32_t mode) {
    if (name.isEmpty() || name.contains('\0') || name.contains('\\') || name.startsWith('/')) return true;
    const std::uint32_t kind = kindOf(mode);
    if (kind != 0 && kind != 0100000 && kind != 040000) return true;
    QList<QByteArray> parts = name.split('/');
    const bool folder = name.endsWith('/') || kind == 040000;
    if (name.endsWith('/')) parts.removeLast();
    int kept = 0;
    for (const QByteArray& part : parts) {
        if (part.isEmpty() || part == "..") return true;
        if (part != ".") ++kept;
    }
    return kept == 0 && !folder;
}

// The path the entry lands at, "." parts dropped.
QString cleaned(const QByteArray& name) {
    QStringList kept;
    for (const QByteArray& part : name.split('/'))
        if (!part.isEmpty() && part != ".") kept.append(QString::fromLatin1(part));
    return kept.join(u'/');
}

bool isFolderEntry(const test::ZipTestEntry& e) { return e.name.endsWith('/') || kindOf(e.unixMode) == 040000; }

// Whether two entries name one path once cleaned, or an entry lies below a file's path.
bool pathsConflict(const QList<test::ZipTestEntry>& entries) {
    std::map<QString, bool> named; // path -> a folder
    std::set<QString> needed;      // folders the paths pass through
    for (const test::ZipTestEntry& e : entries) {
        const QString path = cleaned(e.name);
        if (path.isEmpty()) continue;
        const bool folder = isFolderEntry(e);
        if (named.count(path) || (!folder && needed.count(path))) return true;
        for (qsizetype slash = path.indexOf(u'/'); slash >= 0; slash = path.indexOf(u'/', slash + 1)) {
            const auto it = named.find(path.left(slash));
            if (it != named.end() && !it->second) return true;
            needed.insert(path.left(slash));
        }
        named[path] = folder;
    }
    return false;
}

bool plainAscii(const QByteArray& name) {
    for (char c : name)
        if (c < 0x20 || c > 0x7E) return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ensureApplication();
    static Sandbox sandbox;

    RecordReader input(data, size);
    QList<test::ZipTestEntry> entries;
    bool mustRefuse = false;
    bool honest = true;      // checksums and sizes true
    bool asciiNames = true;  // names libzip hands back byte for byte
    while (!input.atEnd() && entries.size() < 12) {
        const std::uint8_t how = input.byte();
        test::ZipTestEntry entry(input.line(), input.block(), kKinds[how % 8]);
        if (how & 0x10) entry.crcOverride = test::crc32Of(entry.data) ^ 1u;
        if (how & 0x20) entry.sizeOverride = std::uint32_t(entry.data.size() + (how >> 6) + 1);
        mustRefuse = mustRefuse || forbidden(entry.name, entry.unixMode);
        honest = honest && !(how & 0x30);
        asciiNames = asciiNames && plainAscii(entry.name);
        entries.append(entry);
    }
    mustRefuse = mustRefuse || pathsConflict(entries);
    const InstallOutcome outcome = installAndCheck(sandbox, test::zipTestArchive(entries));
    if (mustRefuse) OSTREL_FUZZ_CHECK(!outcome.installed, QStringLiteral("a forbidden entry was installed"));
    if (!outcome.installed || !honest || !asciiNames) return 0;

    // What the entries leave: each path named once, a file's bytes at it.
    std::map<QString, std::optional<QByteArray>> expected; // path -> file bytes, or a folder
    for (const test::ZipTestEntry& e : entries) {
        const QString path = cleaned(e.name);
        if (path.isEmpty()) continue;
        if (isFolderEntry(e)) expected[path] = std::nullopt;
        else expected[path] = e.data;
    }
    TreePicture installedFiles;
    const QString prefix = QStringLiteral("case/target.ostrel/");
    for (const auto& [name, what] : outcome.after)
        if (name.startsWith(prefix) && what.startsWith("file ")) installedFiles[name.mid(prefix.size())] = what;
    TreePicture expectedFiles;
    for (const auto& [path, bytes] : expected)
        if (bytes) expectedFiles[path] = "file " + QCryptographicHash::hash(*bytes, QCryptographicHash::Sha1).toHex();
    OSTREL_FUZZ_CHECK(installedFiles == expectedFiles, differences(expectedFiles, installedFiles));
    return 0;
}
