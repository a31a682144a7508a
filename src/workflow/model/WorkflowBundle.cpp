#include "workflow/model/WorkflowBundle.h"

#include "storage/LocalItems.h"
#include "storage/OutsidePath.h"
#include "storage/SafeFileWriter.h"
#include "workflow/model/WorkflowAssetReference.h"
#include "workflow/model/WorkflowJson.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>


#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ostrel {
namespace {

const QString kWorkflowFile = QStringLiteral("workflow.json");
const QString kMetadataFile = QStringLiteral("metadata.json");
const QString kAssetsFolder = QStringLiteral("assets");

// 2001-01-01 00:00:00 UTC in milliseconds since the Unix epoch.
constexpr qint64 kReferenceEpochMs = 978307200000LL;

QString systemReason() {
    return QString::fromLocal8Bit(std::strerror(errno));
}

Error readError(const QString& path, const QString& reason) {
    return makeWorkflowFileError(WorkflowFileError::readFailed,
                                 QStringLiteral("Couldn't read \u201C%1\u201D: %2").arg(path, reason));
}

std::optional<qint64> jsonInteger(const JsonValue& v) {
    if (v.IsInt64()) return v.GetInt64();
    if (v.IsDouble()) {
        double d = v.GetDouble();
        if (std::isfinite(d) && std::trunc(d) == d && std::fabs(d) < 9.2e18) return static_cast<qint64>(d);
    }
    // Not a number, or a whole number beyond a qint64.
    return std::nullopt;
}

std::optional<QDateTime> jsonDate(const JsonValue& v) {
    if (!v.IsNumber()) return std::nullopt;
    double s = v.GetDouble();
    // Beyond some 30,000 years the number is damage, not a date (and would overflow).
    if (!std::isfinite(s) || std::fabs(s) > 1e12) return std::nullopt;
    return dateFromReferenceSeconds(s);
}

WorkflowBundleMetadata synthesisedMetadata(const QString& bundlePath) {
    WorkflowBundleMetadata m = WorkflowBundleMetadata::fresh();
    m.displayName = bundleDisplayName(bundlePath);
    QFileInfo info(bundlePath);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QDateTime modified = info.exists() ? info.lastModified().toUTC() : QDateTime();
    m.modifiedAt = modified.isValid() ? modified : now;
    QDateTime born = info.exists() ? info.birthTime().toUTC() : QDateTime();
    m.createdAt = born.isValid() ? born : m.modifiedAt;
    return m;
}

// Copies a regular file (following links) to `to`; anything else is refused, so a copy can
// never block on a pipe or device or descend into a folder.
rx::Result<rx::Unit> copyRegularFile(const QString& from, const QString& to) {
    struct stat st {};
    if (::stat(QFile::encodeName(from).constData(), &st) != 0) return readError(from, systemReason());
    if (!S_ISREG(st.st_mode)) return readError(from, QStringLiteral("Not a regular file"));
    if (const auto failure = copyFileReplacing(from, to)) return workflowFileWriteError(QStringLiteral("copy"), from, *failure);
    return rx::Unit{};
}

// Carries the old bundle's assets over into the staging folder. Any asset that cannot be copied
// fails the write, which then leaves the old bundle as it is: a bundle saved without it would
// lose the file for good. Names are read from the folder as bytes: one that is not text in the
// system's encoding (from an unpacked archive, another machine) has no QString that leads back to
// it, and would be lost.
rx::Result<rx::Unit> carryOverAssets(const QString& oldAssets, const QString& newAssets) {
    const QByteArray from = QFile::encodeName(oldAssets);
    const QByteArray to = QFile::encodeName(newAssets);
    std::vector<QByteArray> names;
    if (const int failure = readNativeNames(from, names); failure && failure != ENOENT && failure != ENOTDIR)
        return readError(oldAssets, QString::fromLocal8Bit(std::strerror(failure)));
    for (const QByteArray& name : names) {
        const QByteArray source = from + '/' + name;
        const QByteArray target = to + '/' + name;
        struct stat st {};
        if (::lstat(target.constData(), &st) == 0) continue;
        if (::lstat(source.constData(), &st) != 0) {
            if (errno == ENOENT) continue; // removed since the folder was read
            return readError(QFile::decodeName(source), systemReason());
        }
        int failure = 0;
        if (S_ISLNK(st.st_mode)) {
            failure = copyNativeLink(source, target);
        } else if (S_ISREG(st.st_mode)) {
            failure = copyNativeFile(source, target, st.st_mode & 0777);
        } else {
            failure = carryNativeItem(source, target); // a folder of the user's, say
        }
        if (failure)
            return workflowFileWriteError(QStringLiteral("copy"), QFile::decodeName(source), QString::fromLocal8Bit(std::strerror(failure)));
    }
    return rx::Unit{};
}

// The items of a bundle the writer makes; everything else in the folder is the user's.
bool isWrittenByTheWriter(const QByteArray& name) {
    return name == "workflow.json" || name == "metadata.json" || name == "assets";
}

// Carries every item the user keeps in the old bundle (notes, a backup of the document, folders
// of their own) over into the staging folder, so the swap loses none of them. Any item that
// cannot be carried fails the write, which leaves the old bundle as it is. Names are read as bytes
// (see carryOverAssets).
rx::Result<rx::Unit> carryOverUserItems(const QString& oldBundle, const QString& staging) {
    const QByteArray from = QFile::encodeName(oldBundle);
    const QByteArray to = QFile::encodeName(staging);
    std::vector<QByteArray> names;
    if (const int failure = readNativeNames(from, names); failure && failure != ENOENT && failure != ENOTDIR)
        return readError(oldBundle, QString::fromLocal8Bit(std::strerror(failure)));
    for (const QByteArray& name : names) {
        if (isWrittenByTheWriter(name)) continue;
        const QByteArray source = from + '/' + name;
        const int failure = carryNativeItem(source, to + '/' + name);
        if (failure == ENOENT) continue; // removed since the folder was read
        if (failure)
            return workflowFileWriteError(QStringLiteral("keep"), QFile::decodeName(source), QString::fromLocal8Bit(std::strerror(failure)));
    }
    return rx::Unit{};
}

// Puts the staging folder in place of the item at `target` in one step.
rx::Result<rx::Unit> swapIntoPlace(const QString& staging, const QString& target) {
    const QByteArray from = QFile::encodeName(staging);
    const QByteArray to = QFile::encodeName(target);
    if (!itemExists(target)) {
        if (::rename(from.constData(), to.constData()) != 0)
            return workflowFileWriteError(QStringLiteral("move the new bundle to"), target, systemReason());
        return rx::Unit{};
    }
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_EXCHANGE) == 0) {
        // The staging name now holds the old bundle. The save has succeeded whatever happens to
        // it; one that cannot be removed here is removed by the next save or the tidy at listing.
        (void)removeItem(staging);
        return rx::Unit{};
    }
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) {
        return workflowFileWriteError(QStringLiteral("replace"), target, systemReason());
    }
    // No atomic exchange on this file system.
    return detail::replaceByRenamingAside(staging, target);
}

} // namespace

namespace detail {

rx::Result<rx::Unit> replaceByRenamingAside(const QString& staging, const QString& target) {
    const QByteArray from = QFile::encodeName(staging);
    const QByteArray to = QFile::encodeName(target);
    // Move the old bundle aside, the new one in, and put the old one back if the second move
    // fails.
    QByteArray asideName;
    do asideName = markedNameBeside(to, kMovedAsideMarker);
    while (itemExists(QFile::decodeName(asideName)));
    const QString aside = QFile::decodeName(asideName);
    if (::rename(to.constData(), asideName.constData()) != 0)
        return workflowFileWriteError(QStringLiteral("move aside"), target, systemReason());
    if (::rename(from.constData(), to.constData()) != 0) {
        const QString reason = systemReason();
        ::rename(asideName.constData(), to.constData());
        return workflowFileWriteError(QStringLiteral("replace"), target, reason);
    }
    removeItem(aside);
    return rx::Unit{};
}

} // namespace detail

LocalFileFailure makeBundleStagingFolder(const QString& target, QString& staging) {
    const QString clean = cleanOutsidePath(target);
    const QFileInfo info(clean);
    // A bundle may be written into a folder not made yet.
    if (!QDir().mkpath(info.path())) return systemReason();
    removeBundleWriteLeftovers(info.path(), info.fileName());
    const QByteArray native = QFile::encodeName(clean);
    for (int tries = 0; tries < 100; ++tries) {
        const QByteArray name = markedNameBeside(native, kAtomicWriteMarker);
        if (::mkdir(name.constData(), 0777) == 0) {
            staging = QFile::decodeName(name);
            return std::nullopt;
        }
        if (errno != EEXIST) break;
    }
    return systemReason();
}

void removeBundleWriteLeftovers(const QString& folder, const QString& bundleName) {
    const QStringList names = QDir(folder).entryList(QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& name : names) {
        if (!isMarkedName(name, bundleName, kAtomicWriteMarker)) continue;
        // lstat: a link is never followed, so nothing outside the folder is touched.
        const QString path = joinOutsideName(folder, name);
        struct stat st {};
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
        if (changedBeforeThisRun(st.st_mtim)) (void)removeItem(path);
    }
}

double referenceSeconds(const QDateTime& time) {
    return static_cast<double>(time.toMSecsSinceEpoch() - kReferenceEpochMs) / 1000.0;
}

QDateTime dateFromReferenceSeconds(double seconds) {
    const auto ms = static_cast<qint64>(std::llround(seconds * 1000.0));
    return QDateTime::fromMSecsSinceEpoch(kReferenceEpochMs + ms, Qt::UTC);
}

QString appVersionString() {
    const QString version = QCoreApplication::applicationVersion();
    return version.isEmpty() ? QStringLiteral("unknown") : version;
}

QString userFullName() {
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    struct passwd pw {};
    struct passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &pw, buffer.data(), buffer.size(), &found) == 0 && found) {
        // The GECOS field holds "Full Name,room,phone,...".
        const QString gecos = QString::fromLocal8Bit(found->pw_gecos ? found->pw_gecos : "");
        const QString full = gecos.section(QLatin1Char(','), 0, 0).trimmed();
        if (!full.isEmpty()) return full;
        if (found->pw_name && *found->pw_name) return QString::fromLocal8Bit(found->pw_name);
    }
    return qEnvironmentVariable("USER");
}

WorkflowBundleMetadata WorkflowBundleMetadata::fresh() {
    WorkflowBundleMetadata m;
    m.fileVersion = 1;
    m.appVersion = appVersionString();
    m.author = userFullName();
    m.createdAt = QDateTime::currentDateTimeUtc();
    m.modifiedAt = m.createdAt;
    return m;
}

std::optional<WorkflowBundleMetadata> WorkflowBundleMetadata::fromJson(const JsonValue& json) {
    if (!json.IsObject()) return std::nullopt;
    const JsonValue* version = jsonMember(json, "fileVersion");
    const JsonValue* created = jsonMember(json, "createdAt");
    const JsonValue* modified = jsonMember(json, "modifiedAt");
    if (!version || !created || !modified) return std::nullopt;
    auto v = jsonInteger(*version);
    auto a = jsonTextMember(json, "appVersion");
    auto n = jsonTextMember(json, "displayName");
    auto au = jsonTextMember(json, "author");
    auto c = jsonDate(*created);
    auto mo = jsonDate(*modified);
    if (!v || !a || !n || !au || !c || !mo) return std::nullopt;
    return WorkflowBundleMetadata{*v, *a, *n, *au, *c, *mo};
}

rx::Result<QByteArray> WorkflowBundleMetadata::toJsonText() const {
    JsonWriter out(JsonLayout::pretty);
    out.beginObject()
        .member("appVersion", appVersion)
        .member("author", author)
        .member("createdAt", referenceSeconds(createdAt))
        .member("displayName", displayName)
        .member("fileVersion", fileVersion)
        .member("modifiedAt", referenceSeconds(modifiedAt))
        .endObject();
    auto text = out.take();
    if (!text) return toError(WorkflowJsonError::unwritableNumber);
    return *text;
}

QString bundleDisplayName(const QString& bundlePath) {
    return QFileInfo(QDir::cleanPath(bundlePath)).completeBaseName();
}

rx::Result<WorkflowBundleContents> readBundle(const QString& bundlePath) {
    auto files = readBundleFiles(bundlePath);
    if (!files) return files.error();
    auto document = decodeWorkflowDocument(files.value().workflowJson);
    if (!document) return document.error();
    return WorkflowBundleContents{std::move(document).value(), files.value().metadata, {}};
}

rx::Result<rx::Unit> writeBundle(const WorkflowBundleContents& contents, const QString& bundlePath) {
    auto bytes = encodeWorkflowDocument(contents.document, WorkflowJsonLayout::pretty);
    if (!bytes) return bytes.error();
    return writeBundleFiles(bundlePath, bytes.value(), contents.metadata, contents.pendingAssetCopies);
}

bool isBundlePath(const QString& path) {
    return QFileInfo(QDir::cleanPath(path)).suffix().toLower() == QStringLiteral("ostrel");
}

rx::Result<WorkflowBundleFiles> readBundleFiles(const QString& bundlePath) {
    const QString bundle = absoluteOutsidePath(bundlePath);
    const QString workflowPath = joinOutsideName(bundle, kWorkflowFile);
    if (!isRegularFile(workflowPath)) {
        return readError(workflowPath, QFileInfo::exists(workflowPath) ? QStringLiteral("Not a regular file")
                                                                        : QStringLiteral("No such file"));
    }
    QFile workflow(workflowPath);
    if (!workflow.open(QIODevice::ReadOnly)) return readError(workflowPath, workflow.errorString());
    WorkflowBundleFiles files;
    files.workflowJson = workflow.readAll();
    if (workflow.error() != QFileDevice::NoError) return readError(workflowPath, workflow.errorString());

    std::optional<WorkflowBundleMetadata> metadata;
    QFile meta(joinOutsideName(bundle, kMetadataFile));
    if (isRegularFile(meta.fileName()) && meta.open(QIODevice::ReadOnly)) {
        JsonDocument json;
        if (!parseJson(meta.readAll(), json)) metadata = WorkflowBundleMetadata::fromJson(json);
    }
    files.metadata = metadata ? *metadata : synthesisedMetadata(bundle);
    return files;
}

rx::Result<rx::Unit> writeBundleFiles(const QString& bundlePath, const QByteArray& workflowJson,
                                      const WorkflowBundleMetadata& metadata,
                                      const std::map<QString, QString>& pendingAssetCopies) {
    const QString target = cleanOutsidePath(bundlePath);
    // Names are checked before anything is touched, so a bad pending copy costs nothing.
    for (const auto& [name, source] : pendingAssetCopies) {
        if (!WorkflowAssetReference::isValidName(name)) {
            return makeWorkflowFileError(WorkflowFileError::invalidAsset,
                                         QStringLiteral("\u201C%1\u201D is not a valid asset name.").arg(name));
        }
    }

    QString staging;
    if (const auto failure = makeBundleStagingFolder(target, staging))
        return workflowFileWriteError(QStringLiteral("create a folder beside"), target, *failure);
    const QString stagingAssets = joinOutsideName(staging, kAssetsFolder);
    if (!QDir().mkpath(stagingAssets)) {
        const QString reason = systemReason();
        removeItem(staging);
        return workflowFileWriteError(QStringLiteral("create"), stagingAssets, reason);
    }

    auto fail = [&](Error error) -> rx::Result<rx::Unit> {
        removeItem(staging);
        return error;
    };

    const QString workflowPath = joinOutsideName(staging, kWorkflowFile);
    if (const auto failure = safeWrite(workflowPath, workflowJson))
        return fail(workflowFileWriteError(QStringLiteral("write"), workflowPath, *failure));

    WorkflowBundleMetadata stored = metadata;
    stored.modifiedAt = QDateTime::currentDateTimeUtc();
    // A record made without a creation date must not store the reference epoch as one.
    if (!stored.createdAt.isValid()) stored.createdAt = stored.modifiedAt;
    if (stored.displayName.isEmpty()) stored.displayName = bundleDisplayName(target);
    auto metaBytes = stored.toJsonText();
    if (!metaBytes) return fail(metaBytes.error());
    const QString metadataPath = joinOutsideName(staging, kMetadataFile);
    if (const auto failure = safeWrite(metadataPath, metaBytes.value()))
        return fail(workflowFileWriteError(QStringLiteral("write"), metadataPath, *failure));

    if (auto r = carryOverAssets(joinOutsideName(target, kAssetsFolder), stagingAssets); !r) return fail(r.error());
    if (auto r = carryOverUserItems(target, staging); !r) return fail(r.error());

    for (const auto& [name, source] : pendingAssetCopies) {
        const QString destination = joinOutsideName(stagingAssets, name);
        if (itemExists(destination))
            if (const auto failure = removeItem(destination))
                return fail(workflowFileWriteError(QStringLiteral("replace"), destination, *failure));
        if (auto r = copyRegularFile(source, destination); !r) return fail(r.error());
    }

    if (auto r = swapIntoPlace(staging, target); !r) return fail(r.error());
    return rx::Unit{};
}

} // namespace ostrel
