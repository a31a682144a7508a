#pragma once

// What the sync engine needs of Google Drive: a folder found or created by name, a file uploaded
// (new, or over an existing one) and a file's content downloaded. GoogleDriveClient is the real
// one; the engine takes any.

#include "rx/Error.h"
#include "rx/Result.h"
#include "rx/Single.h"
#include "storage/JsonRecord.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <optional>

namespace ostrel {

// A file or folder as Drive describes it.
struct DriveFile {
    QString id;
    QString name;
    QDateTime modifiedTime;
    std::optional<QString> size;

    // {"id", "modifiedTime", "name", "size" (left out when absent)}; times as ISO 8601 text.
    void writeJson(JsonWriter& out) const;
    static std::optional<DriveFile> fromJson(const JsonValue& json);

    friend bool operator==(const DriveFile&, const DriveFile&) = default;
};

// The Drive client's failures.
struct DriveError {
    enum class Case { http, decoding, other, notAuthenticated };

    Case error = Case::notAuthenticated;
    int status = 0;    // http
    QString body;      // http
    QString message;   // decoding
    Error underlying;  // other

    static DriveError http(int status, const QString& body);
    static DriveError decoding(const QString& message);
    static DriveError other(const Error& underlying);
    static DriveError notAuthenticated() { return {}; }

    // "Drive error <status>: <first 160 characters of the body>", "Couldn't parse Drive
    // response: <message>", the underlying error's own text, or "Not signed in to Google.".
    QString description() const;
    // Domain "DriveError", the case's position as code, the description as message; `other`
    // passes its underlying error on unchanged.
    Error toError() const;
    static const QString& domain();

    friend bool operator==(const DriveError&, const DriveError&) = default;
};

class DriveClient {
public:
    virtual ~DriveClient() = default;

    // The folder `name` under `parentId`, created when there is none.
    virtual rx::Single<DriveFile> ensureFolder(const QString& name, const QString& parentId) = 0;
    // Stores `data` as `name`: over `existingFileId` when given, else as a new file in `parentId`.
    virtual rx::Single<DriveFile> uploadFile(const QString& name, const QByteArray& data, const QString& mimeType,
                                             const QString& parentId,
                                             const std::optional<QString>& existingFileId) = 0;
    virtual rx::Single<QByteArray> downloadFile(const QString& id) = 0;
};

} // namespace ostrel
