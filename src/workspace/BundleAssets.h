#pragma once

// Puts a file into the "assets" folder of a workflow bundle and returns the generated asset name
// under which the workflow refers to it ("ostrel-asset:" + name). Pictures are re-encoded as JPEG
// no larger than 2048 pixels on their longer side; other files are copied unchanged up to
// 100 MiB. The importers write straight into the bundle on disk; the next bundle write carries
// the assets over.
//
// Kept apart from the workspace library because decoding and encoding pictures needs Qt Gui.

#include "rx/Error.h"
#include "rx/Result.h"

#include <QByteArray>
#include <QImage>
#include <QString>

#include <optional>

namespace ostrel {

// The importers' own failures.
struct BundleAssetError {
    enum class Kind {
        tooLarge = 1,     // size, limit
        invalidImage = 2, // url
    };

    Kind kind;
    qint64 size = 0;
    qint64 limit = 0;
    QString url;

    static BundleAssetError tooLarge(qint64 size, qint64 limit) { return {Kind::tooLarge, size, limit, {}}; }
    static BundleAssetError invalidImage(const QString& url) { return {Kind::invalidImage, 0, 0, url}; }

    static const QString& domain(); // "BundleAsset"
    // What the user reads when an import fails.
    QString errorDescription() const;
    Error toError() const;
};

inline constexpr qint64 bundleAssetSizeLimit = 104857600; // 100 MiB
inline constexpr int bundleImageMaxDimension = 2048;
inline constexpr double bundleImageJpegQuality = 0.85;

// Re-encodes the picture at `source` as a JPEG asset of the bundle at `bundlePath`.
rx::Result<QString> importImageAsset(const QString& source, const QString& bundlePath);
// Copies the file at `source` unchanged as an asset of the bundle at `bundlePath`.
rx::Result<QString> importFileAsset(const QString& source, const QString& bundlePath);

// The picture scaled down so that its longer side is `maxDimension` (the other side rounded down,
// at least 1), or unchanged when it is not larger.
QImage downscaledImage(const QImage& image, int maxDimension);
// JPEG bytes at `compressionFactor` (0...1), transparency flattened onto white; none when the
// picture cannot be encoded.
std::optional<QByteArray> jpegData(const QImage& image, double compressionFactor);

} // namespace ostrel
