#pragma once

// Looks at folders by the bytes of their names. A name that is not UTF-8 (an archive from another
// machine leaves such names) has no QString that leads back to it, and Qt's listings pass over
// it, so tests about such names make and read them through the system's own calls.

#include <QByteArray>
#include <QFile>
#include <QString>

#include <algorithm>
#include <map>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ostrel::test {

// The names in the folder at the native path `folder`, sorted; none when it cannot be read.
inline std::vector<QByteArray> nativeNames(const QByteArray& folder) {
    std::vector<QByteArray> names;
    DIR* dir = ::opendir(folder.constData());
    if (!dir) return names;
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

inline std::vector<QByteArray> nativeNames(const QString& folder) {
    return nativeNames(QFile::encodeName(folder));
}

// The content of the file at the native path `path`, or "<missing>".
inline QByteArray nativeBytes(const QByteArray& path) {
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return "<missing>";
    QByteArray bytes;
    char buffer[4096];
    ssize_t n = 0;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0) bytes.append(buffer, qsizetype(n));
    ::close(fd);
    return bytes;
}

// Creates the file at the native path `path` (never replacing one) holding `bytes`.
inline bool writeNativeFile(const QByteArray& path, const QByteArray& bytes) {
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    const bool written = ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
    return ::close(fd) == 0 && written;
}

// Every item below the native path `root` by its path relative to it: a file's content, a
// folder as "<dir>", a link as "<link> " and its target (never followed), anything else "<other>".
inline std::map<QByteArray, QByteArray> nativePicture(const QByteArray& root, const QByteArray& below = {}) {
    std::map<QByteArray, QByteArray> items;
    const QByteArray folder = below.isEmpty() ? root : root + '/' + below;
    for (const QByteArray& name : nativeNames(folder)) {
        const QByteArray key = below.isEmpty() ? name : below + '/' + name;
        const QByteArray path = root + '/' + key;
        struct stat st {};
        if (::lstat(path.constData(), &st) != 0) {
            items[key] = "<gone>";
        } else if (S_ISLNK(st.st_mode)) {
            char target[4096];
            const ssize_t n = ::readlink(path.constData(), target, sizeof target);
            items[key] = "<link> " + QByteArray(target, n < 0 ? 0 : qsizetype(n));
        } else if (S_ISDIR(st.st_mode)) {
            items[key] = "<dir>";
            items.merge(nativePicture(root, key));
        } else if (S_ISREG(st.st_mode)) {
            items[key] = nativeBytes(path);
        } else {
            items[key] = "<other>";
        }
    }
    return items;
}

inline std::map<QByteArray, QByteArray> nativePicture(const QString& root) {
    return nativePicture(QFile::encodeName(root));
}

} // namespace ostrel::test
