#include "workspace/BundleArchive.h"

#include "storage/LocalItems.h"
#include "storage/OutsidePath.h"
#include "storage/SafeFileWriter.h"
#include "workflow/model/WorkflowBundle.h"
#include "workspace/CloudSyncError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLibrary>
#include <QUtf8StringView>

#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <vector>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ostrel {
namespace {

constexpr qint64 kChunkBytes = 16384;

// libzip is loaded when the first archive is made or read, not linked: linked, it (and the
// libcrypto it brings) would load at every start of the program, and only the Drive sync moves
// archives. Its shared library has been "libzip.so.4" since libzip 1.0.
#define OSTREL_LIBZIP_FUNCTIONS(X) \
    X(zip_close) \
    X(zip_discard) \
    X(zip_error_code_zip) \
    X(zip_error_fini) \
    X(zip_error_init) \
    X(zip_error_strerror) \
    X(zip_fclose) \
    X(zip_file_add) \
    X(zip_file_get_error) \
    X(zip_file_get_external_attributes) \
    X(zip_fopen_index) \
    X(zip_fread) \
    X(zip_get_error) \
    X(zip_get_name) \
    X(zip_get_num_entries) \
    X(zip_open_from_source) \
    X(zip_set_file_compression) \
    X(zip_source_buffer_create) \
    X(zip_source_close) \
    X(zip_source_file_create) \
    X(zip_source_free) \
    X(zip_source_keep) \
    X(zip_source_open) \
    X(zip_source_read) \
    X(zip_source_stat) \
    X(zip_stat_index) \
    X(zip_stat_init)

struct LibZip {
#define OSTREL_LIBZIP_POINTER(name) decltype(&::name) name = nullptr;
    OSTREL_LIBZIP_FUNCTIONS(OSTREL_LIBZIP_POINTER)
#undef OSTREL_LIBZIP_POINTER
    // Empty when the library loaded and every function was found.
    QString failure;
};

LibZip loadLibZip() {
    LibZip z;
    QLibrary library(QStringLiteral("zip"), 4);
    if (!library.load()) {
        library.setFileNameAndVersion(QStringLiteral("zip"), QString());
        if (!library.load()) {
            z.failure = library.errorString();
            return z;
        }
    }
#define OSTREL_LIBZIP_RESOLVE(name)                                                                  \
    z.name = reinterpret_cast<decltype(z.name)>(library.resolve(#name));                             \
    if (!z.name && z.failure.isEmpty()) z.failure = QStringLiteral("libzip has no %1.").arg(QLatin1String(#name));
    OSTREL_LIBZIP_FUNCTIONS(OSTREL_LIBZIP_RESOLVE)
#undef OSTREL_LIBZIP_RESOLVE
    // The library stays loaded for the rest of the run: QLibrary does not unload it as it goes.
    return z;
}

const LibZip& lz() {
    static const LibZip loaded = loadLibZip();
    return loaded;
}

// Why no archive can be made or read, when libzip could not be loaded.
std::optional<Error> libZipMissing() {
    if (lz().failure.isEmpty()) return std::nullopt;
    return Error{QStringLiteral("Zip"), ZIP_ER_OPNOTSUPP,
                 QStringLiteral("ZIP archives are not available: %1").arg(lz().failure)};
}

QString systemReason(int error = errno) {
    return QString::fromLocal8Bit(std::strerror(error));
}

Error fileError(const QString& what, const QString& path, const QString& reason) {
    return makeWorkflowFileError(WorkflowFileError::writeFailed,
                                 QStringLiteral("Couldn't %1 \u201C%2\u201D: %3").arg(what, path, reason));
}

Error zipError(zip_error_t* error) {
    return Error{QStringLiteral("Zip"), lz().zip_error_code_zip(error), QString::fromUtf8(lz().zip_error_strerror(error))};
}

Error unsafeEntry(const QString& name, const QString& why) {
    return makeCloudSyncError(CloudSyncError::unsafeArchiveEntry,
                              QStringLiteral("The downloaded archive was refused: entry \u201C%1\u201D %2.").arg(name, why));
}

struct ArchiveCloser {
    void operator()(zip_t* archive) const { lz().zip_discard(archive); }
};
using ArchivePtr = std::unique_ptr<zip_t, ArchiveCloser>;

struct SourceFreer {
    void operator()(zip_source_t* source) const { lz().zip_source_free(source); }
};
using SourcePtr = std::unique_ptr<zip_source_t, SourceFreer>;

// An archive with no entries: only the end-of-central-directory record. libzip writes nothing at
// all for an empty archive, which no reader would take for a ZIP.
QByteArray emptyArchive() {
    QByteArray bytes(22, '\0');
    bytes[0] = 'P';
    bytes[1] = 'K';
    bytes[2] = 5;
    bytes[3] = 6;
    return bytes;
}

// Adds the regular files below the native path `folder` in name order; hidden items and
// everything in them, links and special files are left out. Names are read as bytes
// (readNativeNames), so no file is passed over; one whose name the archive cannot give back as
// it is refuses the whole archive instead of going missing from it.
rx::Result<int> addFolder(zip_t* archive, const QByteArray& folder, const QByteArray& prefix) {
    const auto readError = [](const QByteArray& path, int error) {
        return makeWorkflowFileError(WorkflowFileError::readFailed,
                                     QStringLiteral("Couldn't read \u201C%1\u201D: %2").arg(QFile::decodeName(path), systemReason(error)));
    };
    const auto refused = [](const QByteArray& path, const QString& why) {
        return makeWorkflowFileError(WorkflowFileError::readFailed,
                                     QStringLiteral("Couldn't pack \u201C%1\u201D: %2").arg(QFile::decodeName(path), why));
    };
    std::vector<QByteArray> names;
    if (const int failure = readNativeNames(folder, names)) return readError(folder, failure);
    std::sort(names.begin(), names.end());
    int added = 0;
    for (const QByteArray& name : names) {
        if (name.startsWith('.')) continue;
        const QByteArray path = folder + '/' + name;
        struct stat st {};
        if (::lstat(path.constData(), &st) != 0) return readError(path, errno);
        if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) continue;
        // Entry names are UTF-8, which is how the reader takes them; any other name would come
        // back under another one (read as the old DOS code page). A backslash would make the
        // reader refuse the whole archive.
        if (!QUtf8StringView(name).isValidUtf8()) return refused(path, QStringLiteral("its name is not UTF-8 text"));
        if (name.contains('\\')) return refused(path, QStringLiteral("its name holds a backslash"));
        const QByteArray entryName = prefix + name;
        if (S_ISDIR(st.st_mode)) {
            auto inner = addFolder(archive, path, entryName + '/');
            if (!inner) return inner.error();
            added += inner.value();
            continue;
        }
        zip_error_t error;
        lz().zip_error_init(&error);
        // The file is read in libzip's own chunks while the archive is written out.
        zip_source_t* source = lz().zip_source_file_create(path.constData(), 0, -1, &error);
        if (!source) {
            Error e = zipError(&error);
            lz().zip_error_fini(&error);
            return e;
        }
        lz().zip_error_fini(&error);
        const zip_int64_t index = lz().zip_file_add(archive, entryName.constData(), source, ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            lz().zip_source_free(source);
            return zipError(lz().zip_get_error(archive));
        }
        if (lz().zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 0) != 0)
            return zipError(lz().zip_get_error(archive));
        ++added;
    }
    return added;
}

rx::Result<QByteArray> readBack(zip_source_t* buffer) {
    const Error failed = makeCloudSyncError(CloudSyncError::archiveNotReadBack);
    zip_stat_t st;
    lz().zip_stat_init(&st);
    if (lz().zip_source_stat(buffer, &st) != 0 || !(st.valid & ZIP_STAT_SIZE)) return failed;
    if (st.size > static_cast<zip_uint64_t>(std::numeric_limits<qsizetype>::max())) return failed;
    if (lz().zip_source_open(buffer) != 0) return failed;
    QByteArray bytes;
    bytes.resize(static_cast<qsizetype>(st.size));
    qsizetype filled = 0;
    while (filled < bytes.size()) {
        const zip_int64_t n = lz().zip_source_read(buffer, bytes.data() + filled, static_cast<zip_uint64_t>(bytes.size() - filled));
        if (n <= 0) break;
        filled += static_cast<qsizetype>(n);
    }
    lz().zip_source_close(buffer);
    if (filled != bytes.size()) return failed;
    return bytes;
}

// Little-endian fields of the raw archive.
quint64 field(const QByteArray& bytes, qint64 at, int width) {
    quint64 v = 0;
    for (int i = width - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
    return v;
}

// libzip hands out entry names with every NUL turned into a blank, so a NUL is looked for in the
// central directory itself. The first name holding one (NULs shown as blanks), none, or nothing
// at all when the directory cannot be walked.
std::optional<std::optional<QString>> entryNameWithNul(const QByteArray& bytes) {
    const qint64 size = bytes.size();
    if (size < 22) return std::nullopt;
    qint64 eocd = -1;
    const qint64 lowest = std::max<qint64>(0, size - 22 - 0xFFFF);
    for (qint64 at = size - 22; at >= lowest; --at) {
        if (field(bytes, at, 4) == 0x06054b50 && at + 22 + static_cast<qint64>(field(bytes, at + 20, 2)) == size) {
            eocd = at;
            break;
        }
    }
    if (eocd < 0) return std::nullopt;
    quint64 count = field(bytes, eocd + 10, 2);
    quint64 offset = field(bytes, eocd + 16, 4);
    if (count == 0xFFFF || offset == 0xFFFFFFFF) {
        const qint64 locator = eocd - 20;
        if (locator < 0 || field(bytes, locator, 4) != 0x07064b50) return std::nullopt;
        const quint64 record = field(bytes, locator + 8, 8);
        if (record > static_cast<quint64>(size - 56) || field(bytes, static_cast<qint64>(record), 4) != 0x06064b50)
            return std::nullopt;
        count = field(bytes, static_cast<qint64>(record) + 32, 8);
        offset = field(bytes, static_cast<qint64>(record) + 48, 8);
    }
    qint64 at = static_cast<qint64>(offset);
    for (quint64 i = 0; i < count; ++i) {
        if (at < 0 || at + 46 > size || field(bytes, at, 4) != 0x02014b50) return std::nullopt;
        const qint64 nameLength = static_cast<qint64>(field(bytes, at + 28, 2));
        const qint64 extraLength = static_cast<qint64>(field(bytes, at + 30, 2));
        const qint64 commentLength = static_cast<qint64>(field(bytes, at + 32, 2));
        if (at + 46 + nameLength > size) return std::nullopt;
        const char* name = bytes.constData() + at + 46;
        if (std::memchr(name, 0, static_cast<size_t>(nameLength))) {
            QByteArray shown(name, nameLength);
            shown.replace('\0', ' ');
            return std::optional<QString>(QString::fromUtf8(shown));
        }
        at += 46 + nameLength + extraLength + commentLength;
    }
    return std::optional<QString>();
}

struct EntryPlan {
    zip_uint64_t index = 0;
    QString name;         // as the archive spells it
    QString relativePath; // cleaned, "/" between parts
    bool isFolder = false;
};

// Each path of the bundle is named by one entry at most, and a file's path has nothing below it:
// two spellings of one path ("workflow.json", "./workflow.json") or a file and a folder at one
// place would otherwise leave only whichever came last, the others lost without a word. Paths are
// compared cleaned, as they land on the disk.
std::optional<Error> pathConflict(const std::vector<EntryPlan>& plans) {
    QHash<QString, const EntryPlan*> named;   // the path each entry names
    QHash<QString, const EntryPlan*> needed;  // folders the entries' paths pass through
    for (const EntryPlan& plan : plans) {
        if (plan.relativePath.isEmpty()) continue; // the bundle's own folder
        if (const auto it = named.constFind(plan.relativePath); it != named.cend())
            return unsafeEntry(plan.name, QStringLiteral("names the same path as \u201C%1\u201D").arg((*it)->name));
        if (const auto it = needed.constFind(plan.relativePath); it != needed.cend() && !plan.isFolder)
            return unsafeEntry(plan.name, QStringLiteral("is a file where \u201C%1\u201D needs a folder").arg((*it)->name));
        for (qsizetype slash = plan.relativePath.indexOf(u'/'); slash >= 0;
             slash = plan.relativePath.indexOf(u'/', slash + 1)) {
            const QString folder = plan.relativePath.left(slash);
            if (const auto it = named.constFind(folder); it != named.cend() && !(*it)->isFolder)
                return unsafeEntry(plan.name, QStringLiteral("lies inside the file \u201C%1\u201D").arg((*it)->name));
            if (!needed.contains(folder)) needed.insert(folder, &plan);
        }
        named.insert(plan.relativePath, &plan);
    }
    return std::nullopt;
}

// The entry's path inside the bundle, or why it is refused.
rx::Result<EntryPlan> planEntry(zip_t* archive, zip_uint64_t index) {
    const char* raw = lz().zip_get_name(archive, index, ZIP_FL_ENC_GUESS);
    if (!raw) return zipError(lz().zip_get_error(archive));
    const QString name = QString::fromUtf8(raw);
    if (name.isEmpty()) return unsafeEntry(name, QStringLiteral("has no name"));
    if (name.contains(QChar(0))) return unsafeEntry(name, QStringLiteral("holds a NUL character"));
    if (name.contains(QLatin1Char('\\'))) return unsafeEntry(name, QStringLiteral("holds a backslash"));
    if (name.startsWith(QLatin1Char('/'))) return unsafeEntry(name, QStringLiteral("is an absolute path"));

    EntryPlan plan;
    plan.index = index;
    plan.name = name;
    plan.isFolder = name.endsWith(QLatin1Char('/'));
    QStringList parts = name.split(QLatin1Char('/'));
    if (plan.isFolder) parts.removeLast();
    QStringList kept;
    for (const QString& part : parts) {
        if (part.isEmpty()) return unsafeEntry(name, QStringLiteral("has an empty path part"));
        if (part == QLatin1String("..")) return unsafeEntry(name, QStringLiteral("leads out of its folder"));
        if (part == QLatin1String(".")) continue;
        kept.append(part);
    }
    if (kept.isEmpty() && !plan.isFolder) return unsafeEntry(name, QStringLiteral("has no name"));
    plan.relativePath = kept.join(QLatin1Char('/'));

    // Archives made on Unix record the item's kind; anything but a file or a folder (a link
    // above all, which could point anywhere on the disk) is refused.
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (lz().zip_file_get_external_attributes(archive, index, 0, &system, &attributes) == 0 && system == ZIP_OPSYS_UNIX) {
        const mode_t kind = static_cast<mode_t>(attributes >> 16) & S_IFMT;
        if (kind != 0 && kind != S_IFREG && kind != S_IFDIR) return unsafeEntry(name, QStringLiteral("is no regular file"));
        if (kind == S_IFDIR) plan.isFolder = true;
    }
    return plan;
}

rx::Result<rx::Unit> extractEntry(zip_t* archive, const EntryPlan& plan, const QString& destination,
                                  std::int64_t& budget) {
    const QString parent = QFileInfo(destination).path();
    if (!QDir().mkpath(parent)) return fileError(QStringLiteral("create"), parent, systemReason());
    zip_file_t* entry = lz().zip_fopen_index(archive, plan.index, 0);
    if (!entry) return zipError(lz().zip_get_error(archive));
    std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> closer(entry, lz().zip_fclose);

    // The staging folder is new, so an item already there is a second entry of the same name; it
    // is removed first, never written through.
    if (itemExists(destination))
        if (const auto failure = removeItem(destination))
            return fileError(QStringLiteral("replace"), destination, *failure);
    SafeFileWriter out(destination);
    if (out.failure()) return fileError(QStringLiteral("create"), destination, *out.failure());
    char buffer[kChunkBytes];
    for (;;) {
        const zip_int64_t n = lz().zip_fread(entry, buffer, sizeof buffer);
        if (n < 0) return zipError(lz().zip_file_get_error(entry)); // a CRC mismatch shows here
        if (n == 0) break;
        budget -= n;
        if (budget < 0)
            return makeCloudSyncError(CloudSyncError::archiveTooLarge,
                                      QStringLiteral("The downloaded archive unpacks to more than the size allowed."));
        if (!out.write(buffer, n)) return fileError(QStringLiteral("write"), destination, *out.failure());
    }
    if (const auto failure = out.commit()) return fileError(QStringLiteral("write"), destination, *failure);
    return rx::Unit{};
}

} // namespace

rx::Result<QByteArray> zipBundleInMemory(const QString& bundlePath) {
    if (auto missing = libZipMissing()) return *missing;
    zip_error_t error;
    lz().zip_error_init(&error);
    zip_source_t* buffer = lz().zip_source_buffer_create(nullptr, 0, 0, &error);
    if (!buffer) {
        lz().zip_error_fini(&error);
        return makeCloudSyncError(CloudSyncError::archiveNotCreated);
    }
    SourcePtr ownBuffer(buffer);
    zip_t* raw = lz().zip_open_from_source(buffer, ZIP_CREATE | ZIP_TRUNCATE, &error);
    lz().zip_error_fini(&error);
    if (!raw) return makeCloudSyncError(CloudSyncError::archiveNotCreated);
    // The archive now owns one reference; ours keeps the bytes alive after it is written.
    lz().zip_source_keep(buffer);
    ArchivePtr archive(raw);

    struct stat st {};
    const bool isFolder = ::stat(QFile::encodeName(bundlePath).constData(), &st) == 0 && S_ISDIR(st.st_mode);
    int added = 0;
    if (isFolder) {
        auto r = addFolder(archive.get(), QFile::encodeName(bundlePath), QByteArray());
        if (!r) return r.error();
        added = r.value();
    }
    if (added == 0) return emptyArchive();
    if (lz().zip_close(archive.get()) != 0) return zipError(lz().zip_get_error(archive.get()));
    archive.release();
    return readBack(buffer);
}

rx::Result<QString> stageDownloadedBundle(const QByteArray& archiveBytes, const QString& target,
                                          std::int64_t maxUnpackedBytes) {
    const Error notOpened = makeCloudSyncError(CloudSyncError::archiveNotOpened);
    // libzip would take zero bytes for an archive with no entries; a download of nothing is
    // no archive at all.
    if (archiveBytes.isEmpty()) return notOpened;
    if (auto missing = libZipMissing()) return *missing;

    zip_error_t error;
    lz().zip_error_init(&error);
    zip_source_t* source = lz().zip_source_buffer_create(archiveBytes.constData(), static_cast<zip_uint64_t>(archiveBytes.size()), 0, &error);
    if (!source) {
        lz().zip_error_fini(&error);
        return notOpened;
    }
    zip_t* raw = lz().zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error);
    lz().zip_error_fini(&error);
    if (!raw) {
        lz().zip_source_free(source);
        return notOpened;
    }
    ArchivePtr archive(raw);

    // Every entry is judged before the disk is touched.
    const auto withNul = entryNameWithNul(archiveBytes);
    if (!withNul) return notOpened;
    if (*withNul) return unsafeEntry(**withNul, QStringLiteral("holds a NUL character"));
    const zip_int64_t count = lz().zip_get_num_entries(archive.get(), 0);
    if (count < 0) return notOpened;
    std::vector<EntryPlan> plans;
    plans.reserve(static_cast<size_t>(count));
    std::int64_t declared = 0;
    for (zip_int64_t i = 0; i < count; ++i) {
        auto plan = planEntry(archive.get(), static_cast<zip_uint64_t>(i));
        if (!plan) return plan.error();
        zip_stat_t st;
        lz().zip_stat_init(&st);
        if (lz().zip_stat_index(archive.get(), static_cast<zip_uint64_t>(i), 0, &st) != 0)
            return zipError(lz().zip_get_error(archive.get()));
        if ((st.valid & ZIP_STAT_SIZE) && !plan.value().isFolder) {
            if (st.size > static_cast<zip_uint64_t>(maxUnpackedBytes - declared))
                return makeCloudSyncError(CloudSyncError::archiveTooLarge,
                                          QStringLiteral("The downloaded archive unpacks to more than the size allowed."));
            declared += static_cast<std::int64_t>(st.size);
        }
        plans.push_back(plan.value());
    }
    if (auto conflict = pathConflict(plans)) return *conflict;

    QString staging;
    if (const auto failure = makeBundleStagingFolder(target, staging))
        return fileError(QStringLiteral("create a folder beside"), target, *failure);
    auto fail = [&](const Error& e) -> rx::Result<QString> {
        removeItem(staging);
        return e;
    };
    // The sizes in the directory may lie; the cap is kept on the bytes actually written too.
    std::int64_t budget = maxUnpackedBytes;
    for (const EntryPlan& plan : plans) {
        // An entry ":x" or ":/x" is a path inside the staging folder like any other, never one of
        // Qt's resource paths, which would land relative to the working folder.
        const QString destination = joinOutsideName(staging, plan.relativePath);
        if (plan.isFolder) {
            if (!QDir().mkpath(destination)) return fail(fileError(QStringLiteral("create"), destination, systemReason()));
            continue;
        }
        if (auto r = extractEntry(archive.get(), plan, destination, budget); !r) return fail(r.error());
    }
    return staging;
}

rx::Result<rx::Unit> commitStagedBundle(const QString& staging, const QString& target) {
    const QByteArray from = QFile::encodeName(staging);
    const QByteArray to = QFile::encodeName(target);
    if (!itemExists(target)) {
        if (::rename(from.constData(), to.constData()) != 0)
            return fileError(QStringLiteral("move the downloaded bundle to"), target, systemReason());
        return rx::Unit{};
    }
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_EXCHANGE) == 0) {
        // The staging name now holds the old bundle.
        removeItem(staging);
        return rx::Unit{};
    }
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        return fileError(QStringLiteral("replace"), target, systemReason());
    // No atomic exchange on this file system: the bundle writer's move-aside install.
    return detail::replaceByRenamingAside(staging, target);
}

void discardStagedBundle(const QString& staging) {
    removeItem(staging);
}

rx::Result<rx::Unit> installDownloadedBundle(const QByteArray& archive, const QString& target,
                                             std::int64_t maxUnpackedBytes) {
    auto staged = stageDownloadedBundle(archive, target, maxUnpackedBytes);
    if (!staged) return staged.error();
    auto committed = commitStagedBundle(staged.value(), target);
    if (!committed) discardStagedBundle(staged.value());
    return committed;
}

} // namespace ostrel

#undef OSTREL_LIBZIP_FUNCTIONS
