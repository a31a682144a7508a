/*
 * Converts between asset names and the reference texts that documents carry, and builds paths from
 * them. `resolve` gets its name from `assetName`, which runs `isValidName`, so a refused name
 * never becomes a path here.
 */
#include "workflow/model/WorkflowAssetReference.h"

#include "storage/OutsidePath.h"

#include <QUuid>

namespace ostrel {

const QString& WorkflowAssetReference::prefix() {
    static const QString value = QStringLiteral("ostrel-asset:");
    return value;
}

bool WorkflowAssetReference::isValidName(const QString& name) {
    if (name.isEmpty() || name.startsWith(QLatin1Char('.'))) return false; // also "." and ".."
    for (const QChar c : name) {
        // Without separators the name cannot step out of the assets folder, and a NUL could cut
        // the path short in a system call.
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.unicode() == 0) return false;
    }
    return true;
}

bool WorkflowAssetReference::isReference(const QString& text) {
    return text.startsWith(prefix());
}

std::optional<QString> WorkflowAssetReference::assetName(const QString& text) {
    if (!isReference(text)) return std::nullopt;
    QString name = text.mid(prefix().size());
    if (!isValidName(name)) return std::nullopt;
    return name;
}

QString WorkflowAssetReference::make(const QString& name) {
    // Does not check the name: an invalid one gives a text that `isReference` accepts but
    // `assetName` refuses.
    return prefix() + name;
}

std::optional<QString> WorkflowAssetReference::resolve(const QString& bundlePath, const QString& text) {
    auto name = assetName(text);
    if (!name) return std::nullopt;
    return joinOutsideName(bundlePath, QStringLiteral("assets/") + *name);
}

QString WorkflowAssetReference::generateName(const QString& extension) {
    const QString uuid = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    const QString name = uuid + QLatin1Char('.') + extension;
    // An extension that would make the name fail the check (a backslash, a NUL) falls back
    // like a missing one, so every generated reference resolves.
    if (extension.isEmpty() || !isValidName(name)) return uuid + QStringLiteral(".bin");
    return name;
}

} // namespace ostrel
