#pragma once

// The rules both archive targets hold an install to: a refused archive leaves the disk as it
// was; an installed one changes nothing but the target bundle, which then holds only files and
// folders, and which packs and installs again to the same files.

#include "FuzzSupport.h"

#include "workspace/BundleArchive.h"

#include <QFile>

namespace ostrel::fuzz {

// The installs' size cap: small, so that an archive claiming more is refused quickly.
inline constexpr std::int64_t kFuzzUnpackedCap = 1 << 20;

// The visible files below `folder` in a picture (names relative to it), as packing sees them:
// names with a hidden part and folders are not packed.
inline TreePicture packedFiles(const TreePicture& picture, const QString& folder) {
    TreePicture files;
    const QString prefix = folder + u'/';
    for (const auto& [name, what] : picture) {
        if (!name.startsWith(prefix) || !what.startsWith("file ")) continue;
        const QString relative = name.mid(prefix.size());
        if (relative.startsWith(u'.') || relative.contains(QStringLiteral("/."))) continue;
        files[relative] = what;
    }
    return files;
}

// Installs `archive` over an existing bundle in a fresh case folder and checks the rules. The
// install's result and the picture after it, for rules of the caller's own.
struct InstallOutcome {
    bool installed = false;
    QString message;
    TreePicture after;
};

inline InstallOutcome installAndCheck(Sandbox& sandbox, const QByteArray& archive) {
    const QString caseFolder = sandbox.freshCase();
    const QString target = caseFolder + QStringLiteral("/target.ostrel");
    QDir().mkpath(target + QStringLiteral("/assets"));
    for (const auto& [name, bytes] : {std::pair{QStringLiteral("/workflow.json"), QByteArray("{\"nodes\": []}")},
                                      std::pair{QStringLiteral("/assets/old.txt"), QByteArray("old asset")}}) {
        QFile f(target + name);
        if (f.open(QIODevice::WriteOnly)) f.write(bytes);
    }

    const TreePicture before = pictureOf(sandbox.root());
    const auto installed = installDownloadedBundle(archive, target, kFuzzUnpackedCap);
    InstallOutcome outcome{installed.hasValue(), installed.hasValue() ? QString() : installed.error().message,
                           pictureOf(sandbox.root())};
    if (!installed) {
        OSTREL_FUZZ_CHECK(outcome.after == before,
                          QStringLiteral("refused (%1) yet the disk changed:\n").arg(outcome.message) +
                              differences(before, outcome.after));
        return outcome;
    }
    OSTREL_FUZZ_CHECK(changedOnlyBelow(before, outcome.after, QStringLiteral("case/target.ostrel")),
                      differences(before, outcome.after));
    for (const auto& [name, what] : outcome.after)
        if (name.startsWith(QStringLiteral("case/target.ostrel/")))
            OSTREL_FUZZ_CHECK(what.startsWith("file ") || what == "folder", name + u' ' + QString::fromUtf8(what));

    // Packed and installed again elsewhere: the same visible files.
    const auto packed = zipBundleInMemory(target);
    OSTREL_FUZZ_CHECK(packed.hasValue(), packed.error().message);
    const QString again = caseFolder + QStringLiteral("/again.ostrel");
    const auto reinstalled = installDownloadedBundle(packed.value(), again, kFuzzUnpackedCap);
    OSTREL_FUZZ_CHECK(reinstalled.hasValue(), reinstalled.error().message);
    const TreePicture afterAgain = pictureOf(sandbox.root());
    const TreePicture first = packedFiles(outcome.after, QStringLiteral("case/target.ostrel"));
    const TreePicture second = packedFiles(afterAgain, QStringLiteral("case/again.ostrel"));
    OSTREL_FUZZ_CHECK(first == second, differences(first, second));
    return outcome;
}

} // namespace ostrel::fuzz
