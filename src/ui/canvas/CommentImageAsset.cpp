#include "ui/canvas/CommentImageAsset.h"

#include "rx/MainThread.h"
#include "rx/ThreadHandOff.h"
#include "storage/OutsidePath.h"
#include "storage/SafeFileWriter.h"
#include "workflow/model/WorkflowAssetReference.h"
#include "workflow/model/WorkflowFileError.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QPointer>
#include <QThreadPool>

namespace ostrel {

namespace {

const QString errorDomain = QStringLiteral("CommentImage");

rx::Result<QByteArray> readBytes(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Error{errorDomain, 1, QStringLiteral("Couldn't read \u201C%1\u201D: %2").arg(path, file.errorString())};
    if (file.size() > CommentImageAsset::maximumFileSize)
        return Error{errorDomain, 2, QStringLiteral("\u201C%1\u201D is too large.").arg(path)};
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return Error{errorDomain, 1, QStringLiteral("Couldn't read \u201C%1\u201D: %2").arg(path, file.errorString())};
    return bytes;
}

// A JPEG whose last scan is not followed by the end-of-image marker was cut short. The decoder
// fills the missing rows with grey and calls that a success, so the check is ours.
bool isTruncatedJpeg(const QByteArray& bytes) {
    if (!bytes.startsWith("\xFF\xD8")) return false;
    return bytes.lastIndexOf("\xFF\xD9") < bytes.lastIndexOf("\xFF\xDA");
}

} // namespace

std::optional<QString> CommentImageAsset::path(const QString& bundlePath, const QString& assetId) {
    if (bundlePath.isEmpty() || !WorkflowAssetReference::isValidName(assetId)) return std::nullopt;
    return joinOutsideName(joinOutsideName(bundlePath, QStringLiteral("assets")), assetId);
}

QImage CommentImageAsset::read(const QString& bundlePath, const QString& assetId) {
    const auto file = path(bundlePath, assetId);
    if (!file) return {};
    auto bytes = readBytes(*file);
    if (!bytes || isTruncatedJpeg(bytes.value())) return {};
    QBuffer buffer;
    buffer.setData(bytes.value());
    buffer.open(QIODevice::ReadOnly);
    // The reader keeps its allocation limit: a small file may still claim an enormous picture.
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    QImage image;
    if (!reader.read(&image)) return {};
    return image;
}

void CommentImageAsset::readInBackground(const QString& bundlePath, const QString& assetId, QSize previewPixels,
                                         QObject* context,
                                         std::function<void(const QImage& image, const QImage& preview)> done) {
    // The guard is made, and later checked, on the GUI thread; the worker only carries it.
    QPointer<QObject> guard(context);
    // Handed over through rx's pool and main-thread queue, which order the two hand-offs for
    // ThreadSanitizer too (Qt's own locks are invisible to it).
    rx::startOnPool(*QThreadPool::globalInstance(), [bundlePath, assetId, previewPixels, guard,
                                                     done = std::move(done)]() mutable {
        QImage image = read(bundlePath, assetId);
        QImage preview;
        if (!image.isNull() && !previewPixels.isEmpty())
            preview = image.size().width() > previewPixels.width() && image.size().height() > previewPixels.height()
                          ? image.scaled(previewPixels, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation)
                          : image;
        rx::MainThread::postLater([guard, image = std::move(image), preview = std::move(preview), done = std::move(done)] {
            if (guard) done(image, preview);
        });
    });
}

rx::Result<rx::Unit> CommentImageAsset::saveCopy(const QString& bundlePath, const QString& assetId,
                                                 const QString& destination) {
    const auto source = path(bundlePath, assetId);
    if (!source) return Error{errorDomain, 3, QStringLiteral("The image is not part of this workflow.")};
    const QFileInfo from(*source), to(absoluteOutsidePath(destination));
    if (to.exists() && from.exists() && from.canonicalFilePath() == to.canonicalFilePath()) return rx::Unit{};
    auto bytes = readBytes(*source);
    if (!bytes) return bytes.error();
    if (const auto failure = safeWrite(destination, bytes.value()))
        return workflowFileWriteError(QStringLiteral("write"), destination, *failure);
    return rx::Unit{};
}

} // namespace ostrel
