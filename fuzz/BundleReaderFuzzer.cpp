// The bundle reader over a folder written from the input: files, folders, links (also to the
// file beside the case folder, written "@outside") and pipes at any path inside the bundle.
// Reading changes nothing on disk. A bundle that reads writes as a copy and, saved in place,
// keeps its document, its metadata and every asset file and link, and nothing outside the
// bundle changes.

#include "FuzzSupport.h"

#include "workflow/model/WorkflowBundle.h"

#include <QFile>

#include <cstddef>
#include <cstdint>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace ostrel;
using namespace ostrel::fuzz;

namespace {

enum class ItemKind : std::uint8_t { file, folder, link, pipe };

// Makes the folders above `path` (relative to `base`), then the item itself; an item that
// cannot be made is left out, as a packer would have.
void makeItem(const QByteArray& base, const QByteArray& path, ItemKind kind, const QByteArray& content,
              const QByteArray& outside) {
    if (path.isEmpty() || path.startsWith('/') || path.contains('\0')) return;
    const QList<QByteArray> parts = path.split('/');
    for (const QByteArray& part : parts)
        if (part == "..") return; // the folder is written inside the bundle; only links lead out
    QByteArray at = base;
    for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
        at += '/' + parts[i];
        ::mkdir(at.constData(), 0755);
    }
    const QByteArray full = base + '/' + path;
    switch (kind) {
    case ItemKind::file: {
        // Not blocking: an earlier item may have made a pipe at this path, and opening a pipe to
        // write waits for a reader (here for ever, or until libFuzzer's timer interrupts it).
        const int fd = ::open(full.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
        if (fd < 0) return;
        if (::write(fd, content.constData(), size_t(content.size())) < 0) { /* left short */ }
        ::close(fd);
        break;
    }
    case ItemKind::folder: ::mkdir(full.constData(), 0755); break;
    case ItemKind::link: {
        const QByteArray target = content.startsWith("@outside") ? outside + content.mid(8) : content;
        if (!target.isEmpty() && !target.contains('\0')) (void)::symlink(target.constData(), full.constData());
        break;
    }
    case ItemKind::pipe: ::mkfifo(full.constData(), 0644); break;
    }
}

QString describe(const TreePicture& picture) {
    QString out;
    for (const auto& [name, what] : picture) out += name + QStringLiteral(": ") + QString::fromUtf8(what) + u'\n';
    return out;
}

bool sameMetadata(const WorkflowBundleMetadata& read, const WorkflowBundleMetadata& reread) {
    return read.fileVersion == reread.fileVersion && read.appVersion == reread.appVersion &&
           read.author == reread.author && (read.displayName.isEmpty() || read.displayName == reread.displayName) &&
           (!read.createdAt.isValid() || read.createdAt == reread.createdAt);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ensureApplication();
    static Sandbox sandbox;
    const QString caseFolder = sandbox.freshCase();
    const QString bundle = caseFolder + QStringLiteral("/in.ostrel");
    const QString copy = caseFolder + QStringLiteral("/copy.ostrel");
    const QByteArray nativeBundle = QFile::encodeName(bundle);
    ::mkdir(nativeBundle.constData(), 0755);

    RecordReader input(data, size);
    for (int items = 0; !input.atEnd() && items < 16; ++items) {
        const auto kind = ItemKind(input.byte() % 4);
        const QByteArray path = input.line();
        const QByteArray content = input.block();
        makeItem(nativeBundle, path, kind, content, QFile::encodeName(sandbox.outsideFile()));
    }

    const TreePicture written = pictureOf(sandbox.root());
    const auto read = readBundle(bundle);
    const TreePicture afterRead = pictureOf(sandbox.root());
    OSTREL_FUZZ_CHECK(afterRead == written, QStringLiteral("reading changed the disk:\n") + differences(written, afterRead));
    if (!read) return 0;

    // A copy elsewhere: only the copy appears, and it reads back the same.
    const auto copied = writeBundle(read.value(), copy);
    OSTREL_FUZZ_CHECK(copied.hasValue(), copied.error().message + u'\n' + describe(written));
    const TreePicture afterCopy = pictureOf(sandbox.root());
    OSTREL_FUZZ_CHECK(changedOnlyBelow(afterRead, afterCopy, QStringLiteral("case/copy.ostrel")),
                      differences(afterRead, afterCopy));
    const auto reread = readBundle(copy);
    OSTREL_FUZZ_CHECK(reread.hasValue(), describe(afterCopy));
    OSTREL_FUZZ_CHECK(reread.value().document == read.value().document, describe(written));
    OSTREL_FUZZ_CHECK(sameMetadata(read.value().metadata, reread.value().metadata), describe(written));

    // Saved in place: only the bundle changes, and its asset files and links stay.
    const auto saved = writeBundle(read.value(), bundle);
    OSTREL_FUZZ_CHECK(saved.hasValue(), saved.error().message + u'\n' + describe(written));
    const TreePicture afterSave = pictureOf(sandbox.root());
    OSTREL_FUZZ_CHECK(changedOnlyBelow(afterCopy, afterSave, QStringLiteral("case/in.ostrel")),
                      differences(afterCopy, afterSave));
    const QString assets = QStringLiteral("case/in.ostrel/assets/");
    for (const auto& [name, what] : afterCopy) {
        if (!name.startsWith(assets) || name.indexOf(u'/', assets.size()) >= 0) continue;
        if (!what.startsWith("file ") && !what.startsWith("link ")) continue;
        const auto kept = afterSave.find(name);
        OSTREL_FUZZ_CHECK(kept != afterSave.end() && kept->second == what,
                          QStringLiteral("asset lost or changed on save: ") + name + u'\n' + differences(afterCopy, afterSave));
    }
    const auto reopened = readBundle(bundle);
    OSTREL_FUZZ_CHECK(reopened.hasValue() && reopened.value().document == read.value().document, describe(afterSave));
    return 0;
}
