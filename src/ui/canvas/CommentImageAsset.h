#pragma once

// The file behind one comment image: "<bundle>/assets/<asset id>". Asset ids come from documents
// that are imported, pasted or synced from other machines, so an id is outside input: only a plain
// file name (WorkflowAssetReference::isValidName) names a file at all, and anything else counts as
// a missing image. Comment image views read and copy these files; they never write into a bundle.

#include "rx/Result.h"

#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>

#include <functional>
#include <optional>

namespace ostrel {

struct CommentImageAsset {
    // Larger files are not read at all: the bundle's image import never stores one.
    static constexpr qint64 maximumFileSize = 100 * 1024 * 1024;

    // The path of the asset's file, or none for an id that is not a plain file name or a bundle
    // path that is empty. Does not look at the disk.
    static std::optional<QString> path(const QString& bundlePath, const QString& assetId);

    // The decoded picture, or a null image when the file is missing, unreadable, cut short, larger
    // than `maximumFileSize`, or its picture is larger than the image reader's allocation limit.
    static QImage read(const QString& bundlePath, const QString& assetId);

    // `read` on a worker thread, which also scales the picture down (smoothly, aspect kept) to
    // just cover `previewPixels`; `done` then runs on the GUI thread with both, unless `context`
    // has been destroyed by then. Call on the GUI thread.
    static void readInBackground(const QString& bundlePath, const QString& assetId, QSize previewPixels,
                                 QObject* context, std::function<void(const QImage& image, const QImage& preview)> done);

    // Writes a byte copy of the stored file to `destination` through a temporary file beside it
    // that then replaces it, so a failure leaves what was there before. Choosing the asset's own
    // file is a success that writes nothing.
    static rx::Result<rx::Unit> saveCopy(const QString& bundlePath, const QString& assetId,
                                         const QString& destination);
};

} // namespace ostrel
