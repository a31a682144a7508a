#pragma once

// Workflow bundles travel to and from Drive as ZIP archives held whole in memory (DEFLATE,
// CRC-32 checked when extracting).
//
// A downloaded archive is outside input. Before anything on disk changes, every entry is checked:
// an absolute path, a ".." part, a backslash, an empty name or part, a NUL, or an entry that is
// neither a file nor a folder (a link, for instance) refuses the whole archive, and so does a
// total unpacked size over the cap. It is then extracted into a hidden staging folder beside the
// target and swapped in at the end, so the target always holds the old bundle or the new one.

#include "rx/Result.h"

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace ostrel {

inline constexpr std::int64_t kMaxUnpackedBundleBytes = std::int64_t(1) << 30; // 1 GiB

// Packs the folder at `bundlePath`: every regular file below it under its relative path ("/"
// between parts), compressed with DEFLATE. Hidden files and folders (names starting with a dot)
// and everything in them, links and other items are left out. A path that is no folder gives an
// archive with no entries.
rx::Result<QByteArray> zipBundleInMemory(const QString& bundlePath);

// Checks the archive and extracts it into a new staging folder beside `target`, made as the
// bundle writer makes its own (makeBundleStagingFolder); returns the staging folder. `target` itself is not touched. On failure nothing is left
// behind.
rx::Result<QString> stageDownloadedBundle(const QByteArray& archive, const QString& target,
                                          std::int64_t maxUnpackedBytes = kMaxUnpackedBundleBytes);

// Puts a staged bundle in place of `target` in one step (an atomic exchange where the file
// system offers one, else the old bundle is moved aside and put back if the move fails).
rx::Result<rx::Unit> commitStagedBundle(const QString& staging, const QString& target);

// Removes a staging folder that will not be committed.
void discardStagedBundle(const QString& staging);

// Stage and commit: replaces the bundle at `target` whole with the archive's content.
rx::Result<rx::Unit> installDownloadedBundle(const QByteArray& archive, const QString& target,
                                             std::int64_t maxUnpackedBytes = kMaxUnpackedBundleBytes);

} // namespace ostrel
