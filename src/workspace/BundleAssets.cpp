/*
 * Brings a chosen picture or file into the bundle's assets folder under a generated name and
 * returns that name to the caller. A picture is decoded, shrunk if needed and written anew as a
 * JPEG, while any other file is size-checked and copied. Both imports judge the source before they
 * ask for the assets folder, so a refused source leaves the bundle as it was. Failures come back
 * as an Error value, with BundleAssetError wording those about size and unreadable pictures.
 */
#include "workspace/BundleAssets.h"

#include "storage/LocalItems.h"
#include "storage/OutsidePath.h"
#include "storage/SafeFileWriter.h"
#include "workflow/executor/WorkflowRunLogTexts.h"
#include "workflow/model/WorkflowAssetReference.h"
#include "workflow/model/WorkflowBundle.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace ostrel {
namespace {

const QString kAssetsFolder = QStringLiteral("assets");

// The folder is made on first use. It is looked up again on each import, so a folder removed in
// between is simply created anew.
rx::Result<QString> assetsFolder(const QString& bundlePath) {
    const QString folder = joinOutsideName(bundlePath, kAssetsFolder);
    if (!QFileInfo::exists(folder) && !QDir().mkpath(folder)) {
        return makeWorkflowFileError(WorkflowFileError::writeFailed,
                                     QStringLiteral("Couldn't create \u201C%1\u201D.").arg(folder));
    }
    // The existence test above also passes for a plain file called "assets", which skips mkpath;
    // this check catches that case before anything is written.
    if (!QFileInfo(folder).isDir()) {
        return makeWorkflowFileError(WorkflowFileError::writeFailed,
                                     QStringLiteral("Couldn't write into \u201C%1\u201D: Not a folder").arg(folder));
    }
    return folder;
}

} // namespace

const QString& BundleAssetError::domain() {
    static const QString value = QStringLiteral("BundleAsset");
    return value;
}

QString BundleAssetError::errorDescription() const {
    switch (kind) {
    case Kind::tooLarge:
        return QStringLiteral("File is too large to embed (") + formatByteCount(size) + QStringLiteral(" > ") +
               formatByteCount(limit) + QStringLiteral(").");
    case Kind::invalidImage:
        // Cleaning drops a trailing slash, after which fileName() would be empty: "/a/photo/" is
        // shown as "photo".
        return QFileInfo(QDir::cleanPath(url)).fileName() +
               QStringLiteral(" isn't a readable image (PNG, JPEG, HEIC, TIFF, or GIF).");
    }
    return {};
}

// The number of the kind becomes the error's code, so changing the enum's values changes the codes
// callers see.
Error BundleAssetError::toError() const {
    return Error{domain(), static_cast<int>(kind), errorDescription()};
}

// The original comes back unchanged when it already fits, when the limit is below 1 or when the
// smaller image cannot be allocated or painted, so the result can still exceed the limit. With a
// limit of 1000, 4000 x 3000 becomes 1000 x 750.
QImage downscaledImage(const QImage& image, int maxDimension) {
    const int w = image.width();
    const int h = image.height();
    const int longer = std::max(w, h);
    if (longer <= maxDimension || maxDimension < 1) return image;
    // Whole-number arithmetic, so the longer side lands exactly on the limit.
    const int newWidth = std::max(1, int(qint64(w) * maxDimension / longer));
    // The product is taken in 64 bits so that it cannot overflow int. A very thin image would
    // round to nothing (5000 x 2 at limit 1000 gives 0), so each side is kept at 1 or more.
    const int newHeight = std::max(1, int(qint64(h) * maxDimension / longer));
    QImage scaled(newWidth, newHeight, QImage::Format_ARGB32_Premultiplied);
    if (scaled.isNull()) return image;
    scaled.fill(Qt::transparent);
    QPainter painter(&scaled);
    if (!painter.isActive()) return image;
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRect(0, 0, newWidth, newHeight), image, image.rect());
    // The painter was declared after `scaled` and would still be active on it while the return
    // value is made, so it is ended by hand.
    painter.end();
    return scaled;
}

std::optional<QByteArray> jpegData(const QImage& image, double compressionFactor) {
    if (image.isNull()) return std::nullopt;
    // JPEG has no transparency; see-through parts show white, as on the canvas.
    QImage opaque(image.size(), QImage::Format_RGB32);
    if (opaque.isNull()) return std::nullopt;
    opaque.fill(Qt::white);
    {
        // The inner scope ends the painter before the writer reads the image.
        QPainter painter(&opaque);
        if (!painter.isActive()) return std::nullopt;
        painter.drawImage(0, 0, image);
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly)) return std::nullopt;
    QImageWriter writer(&buffer, "jpeg");
    // NaN would pass through clamp, so non-finite factors take 0.85 instead. Others are clamped
    // and rounded: 1.7 gives quality 100, and 0.29 gives 29 where truncation could give 28.
    const double factor = std::isfinite(compressionFactor) ? std::clamp(compressionFactor, 0.0, 1.0) : 0.85;
    writer.setQuality(int(std::lround(factor * 100)));
    if (!writer.write(opaque)) return std::nullopt;
    return bytes;
}

rx::Result<QString> importImageAsset(const QString& chosen, const QString& bundlePath) {
    // A relative name such as ":photo.png" is a file, never one of the program's own resources.
    const QString source = absoluteOutsidePath(chosen);
    // Only regular files: a pipe or device could block the reader for ever.
    if (!isRegularFile(source)) return BundleAssetError::invalidImage(source).toError();
    QImageReader reader(source);
    reader.setAutoTransform(true); // photos upright, as the camera meant them
    const QImage image = reader.read();
    if (image.isNull()) return BundleAssetError::invalidImage(source).toError();
    const auto jpeg = jpegData(downscaledImage(image, bundleImageMaxDimension), bundleImageJpegQuality);
    if (!jpeg) return BundleAssetError::invalidImage(source).toError();

    auto folder = assetsFolder(bundlePath);
    if (!folder) return folder.error();
    // The suffix is fixed because the bytes are JPEG whatever format the source had.
    const QString name = WorkflowAssetReference::generateName(QStringLiteral("jpg"));
    const QString destination = joinOutsideName(folder.value(), name);
    if (const auto failure = safeWrite(destination, *jpeg))
        return workflowFileWriteError(QStringLiteral("write"), destination, *failure);
    return name;
}

rx::Result<QString> importFileAsset(const QString& chosen, const QString& bundlePath) {
    const QString source = absoluteOutsidePath(chosen);
    const QFileInfo info(source);
    // Tested ahead of the regular-file check, which would otherwise report a missing file as "Not
    // a regular file".
    if (!info.exists()) {
        return makeWorkflowFileError(WorkflowFileError::readFailed,
                                     QStringLiteral("Couldn't read \u201C%1\u201D: No such file").arg(source));
    }
    // A folder, pipe or device is no payload: copying it could block or never end.
    if (!isRegularFile(source)) {
        return makeWorkflowFileError(WorkflowFileError::readFailed,
                                     QStringLiteral("Couldn't read \u201C%1\u201D: Not a regular file").arg(source));
    }
    // A file of exactly the limit is accepted.
    if (info.size() > bundleAssetSizeLimit) return BundleAssetError::tooLarge(info.size(), bundleAssetSizeLimit).toError();

    auto folder = assetsFolder(bundlePath);
    if (!folder) return folder.error();
    // Only the part after the last dot is passed on: "data.tar.gz" gives "gz", and a name without
    // a dot gives an empty suffix.
    const QString name = WorkflowAssetReference::generateName(QFileInfo(QDir::cleanPath(source)).suffix());
    if (const auto failure = copyFileReplacing(source, joinOutsideName(folder.value(), name))) {
        return workflowFileWriteError(QStringLiteral("copy"), source, *failure);
    }
    return name;
}

} // namespace ostrel
