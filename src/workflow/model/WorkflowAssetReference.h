#pragma once

#include <QString>

#include <optional>

namespace ostrel {

// A document names a file of its bundle's "assets" folder as "ostrel-asset:" followed by the
// asset's name. Documents arrive from disk, the clipboard and other machines, so the name is
// outside input: every user of a reference goes through this one check before it touches the
// file system.
struct WorkflowAssetReference {
    static const QString& prefix(); // "ostrel-asset:"

    // A name is one plain file name: not empty, no "/" or "\\", no NUL, not "..", and not
    // starting with "." (which also keeps hidden and staging files out of reach).
    static bool isValidName(const QString& name);

    // Whether `text` starts with the reference prefix (whatever follows it).
    static bool isReference(const QString& text);

    // The asset name of a reference, or nothing when `text` is no reference or names no valid
    // asset; an invalid name counts as "not found".
    static std::optional<QString> assetName(const QString& text);

    // "ostrel-asset:" + name.
    static QString make(const QString& name);

    // The path of the referenced asset inside the bundle folder, or nothing for a text that is no
    // reference or names an invalid asset. Does not look at the disk.
    static std::optional<QString> resolve(const QString& bundlePath, const QString& text);

    // A newly generated asset name: upper-case UUID text, ".", and `extension` (or "bin" when
    // it is empty).
    static QString generateName(const QString& extension);
};

} // namespace ostrel
