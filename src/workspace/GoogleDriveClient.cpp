/*
 * Builds the HTTP requests for Drive's folder search, folder creation, upload and download, and
 * converts Drive's file records and failures to and from their shared forms. The request builders
 * do the encoding and refuse bad file identifiers; the operations call them on the main thread
 * through onMain. No request is sent: once its request is built, an operation ends with the "not
 * signed in" error, so a bad identifier is reported first. ensureFolder chains the search and the
 * creation.
 */
#include "workspace/GoogleDriveClient.h"

#include "rx/MainThread.h"

#include <QUuid>

#include <utility>
#include <vector>

namespace ostrel {
namespace {

using Query = std::vector<std::pair<QString, QString>>;

const QString kDriveHost = QStringLiteral("www.googleapis.com");
// The fields DriveFile::fromJson reads; Drive leaves `modifiedTime` and `size` out unless asked
// for them.
const QString kFileFields = QStringLiteral("id,name,modifiedTime,size");
// Limits the time without any data moving, not the whole transfer, so a large upload may take
// longer than 60 seconds.
constexpr int kTimeoutMs = 60000;

// Letters, digits and "-._~" stay as they are; the rest becomes percent codes of its UTF-8 bytes,
// so "a b+c" gives "a%20b%2Bc".
QString encoded(const QString& text) {
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

// Every name and value fully percent-encoded: a "+" left bare would reach Drive as a blank.
QUrl withQuery(QUrl url, const Query& query) {
    QStringList parts;
    for (const auto& [name, value] : query) parts << encoded(name) + QLatin1Char('=') + encoded(value);
    url.setQuery(parts.join(QLatin1Char('&')), QUrl::StrictMode);
    return url;
}

// A file identifier as one path segment, so that an identifier read from a file cannot reach
// another endpoint: "/", "?" and "#" are encoded, and "." and ".." (which no encoding keeps from
// meaning "this" and "the parent" folder) are refused.
rx::Result<QUrl> withFileId(const QUrl& base, const QString& id) {
    // An empty identifier would leave a path that names the file collection rather than one file.
    if (id.isEmpty() || id == QLatin1String(".") || id == QLatin1String(".."))
        return Error{QStringLiteral("DriveRequest"), 1, QStringLiteral("Invalid Drive file identifier \u201C%1\u201D.").arg(id)};
    QUrl url = base;
    // Identifier "a/b" gives "/drive/v3/files/a%2Fb" on resourceBase(). The base path is taken in
    // encoded form too, so that both halves are in the form strict mode expects.
    url.setPath(base.path(QUrl::FullyEncoded) + QLatin1Char('/') + encoded(id), QUrl::StrictMode);
    return url;
}

QNetworkRequest makeRequest(const QUrl& url) {
    QNetworkRequest request(url);
    request.setTransferTimeout(kTimeoutMs);
    return request;
}

Error notAuthenticated() {
    return DriveError::notAuthenticated().toError();
}

// Runs `work` on the main thread: at once when called there, else posted.
template <class T>
rx::Single<T> onMain(std::function<rx::Result<T>()> work) {
    // `work` and `done` are captured by value because a posted run can come after this call has
    // returned. On the main thread the result arrives before this function returns, so a
    // subscriber must be ready for it at once.
    return rx::Single<T>::create([work](const typename rx::Single<T>::Callback& done) {
        if (rx::MainThread::isCurrent()) done(work());
        else rx::MainThread::post([work, done] { done(work()); });
        return rx::Disposable();
    });
}

} // namespace

void DriveFile::writeJson(JsonWriter& out) const {
    // Keys sorted, as the record has always been written.
    out.beginObject()
        .member("id", id)
        .member("modifiedTime", modifiedTime.toUTC().toString(Qt::ISODateWithMs))
        .member("name", name);
    if (size) out.member("size", *size);
    out.endObject();
}

std::optional<DriveFile> DriveFile::fromJson(const JsonValue& json) {
    if (!json.IsObject()) return std::nullopt;
    const auto id = jsonTextMember(json, "id");
    const auto name = jsonTextMember(json, "name");
    const auto modified = jsonTextMember(json, "modifiedTime");
    if (!id || !name || !modified) return std::nullopt;
    const QDateTime time = QDateTime::fromString(*modified, Qt::ISODateWithMs);
    if (!time.isValid()) return std::nullopt;
    DriveFile file{*id, *name, time.toUTC(), std::nullopt};
    // A missing size is allowed and leaves the field unset; one that is present but not text
    // rejects the whole record.
    if (jsonMember(json, "size")) {
        const auto size = jsonTextMember(json, "size");
        if (!size) return std::nullopt;
        file.size = size;
    }
    return file;
}

DriveError DriveError::http(int status, const QString& body) {
    DriveError e;
    e.error = Case::http;
    e.status = status;
    e.body = body;
    return e;
}

DriveError DriveError::decoding(const QString& message) {
    DriveError e;
    e.error = Case::decoding;
    e.message = message;
    return e;
}

DriveError DriveError::other(const Error& underlying) {
    DriveError e;
    e.error = Case::other;
    e.underlying = underlying;
    return e;
}

QString DriveError::description() const {
    switch (error) {
    // Both values go in with one arg call, so a "%1" or "%2" inside the body stays as it is. Only
    // the message is cut to 160 characters; `body` keeps its full text.
    case Case::http: return QStringLiteral("Drive error %1: %2").arg(QString::number(status), body.left(160));
    case Case::decoding: return QStringLiteral("Couldn't parse Drive response: ") + message;
    case Case::other: return underlying.message;
    case Case::notAuthenticated: break;
    }
    return QStringLiteral("Not signed in to Google.");
}

const QString& DriveError::domain() {
    static const QString name = QStringLiteral("DriveError");
    return name;
}

Error DriveError::toError() const {
    if (error == Case::other) return underlying;
    // The code is the position in the enum, from http = 0 to notAuthenticated = 3, so reordering
    // the cases changes the codes. Status 404 with the body "Not found" gives code 0 and "Drive
    // error 404: Not found".
    return Error{domain(), static_cast<int>(error), description()};
}

GoogleDriveClient::GoogleDriveClient(std::shared_ptr<GoogleAuthStore> auth) : m_auth(std::move(auth)) {}

const QString& GoogleDriveClient::folderMimeType() {
    static const QString type = QStringLiteral("application/vnd.google-apps.folder");
    return type;
}

const QUrl& GoogleDriveClient::resourceBase() {
    static const QUrl url = [] {
        QUrl u;
        u.setScheme(QStringLiteral("https"));
        u.setHost(kDriveHost);
        u.setPath(QStringLiteral("/drive/v3/files"));
        return u;
    }();
    return url;
}

const QUrl& GoogleDriveClient::uploadBase() {
    static const QUrl url = [] {
        QUrl u;
        u.setScheme(QStringLiteral("https"));
        u.setHost(kDriveHost);
        u.setPath(QStringLiteral("/upload/drive/v3/files"));
        return u;
    }();
    return url;
}

QString GoogleDriveClient::folderSearchText(const QString& name, const QString& parentId) {
    // Backslashes first, so the backslash put before a quote is not doubled again.
    QString escaped = name;
    // The name a\b's becomes a\\b\'s. In the other order the quote would end up behind two
    // backslashes and close the search text's string early.
    escaped.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    escaped.replace(QLatin1Char('\''), QLatin1String("\\'"));
    return QStringLiteral("name = '") + escaped + QStringLiteral("' and mimeType = '") + folderMimeType() +
           QStringLiteral("' and '") + parentId + QStringLiteral("' in parents and trashed = false");
}

DriveRequest GoogleDriveClient::findFolderRequest(const QString& name, const QString& parentId) {
    const QUrl url = withQuery(resourceBase(), {
                                                   {QStringLiteral("q"), folderSearchText(name, parentId)},
                                                   {QStringLiteral("fields"), QStringLiteral("files(id,name,modifiedTime,size)")},
                                                   {QStringLiteral("pageSize"), QStringLiteral("10")},
                                               });
    return DriveRequest{QByteArrayLiteral("GET"), makeRequest(url), QByteArray()};
}

rx::Result<DriveRequest> GoogleDriveClient::createFolderRequest(const QString& name, const QString& parentId) {
    // Keys sorted, as Drive has always been sent them.
    JsonWriter out;
    out.beginObject().member("mimeType", folderMimeType()).member("name", name);
    out.key("parents").beginArray().text(parentId).endArray();
    const QByteArray body = out.endObject().take().value_or(QByteArray());
    QNetworkRequest request = makeRequest(withQuery(resourceBase(), {{QStringLiteral("fields"), kFileFields}}));
    request.setRawHeader("Content-Type", "application/json; charset=UTF-8");
    return DriveRequest{QByteArrayLiteral("POST"), request, body};
}

// A fresh UUID makes it practically impossible for the boundary to occur in the data. It comes to
// 13 + 36 = 49 characters, within the 70 that MIME allows, and needs no quotes in the header.
QString GoogleDriveClient::newUploadBoundary() {
    return QStringLiteral("vqm-boundary-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

rx::Result<DriveRequest> GoogleDriveClient::uploadRequest(const QString& name, const QByteArray& data,
                                                          const QString& mimeType, const QString& parentId,
                                                          const std::optional<QString>& existingFileId,
                                                          const QString& boundary) {
    JsonWriter out;
    out.beginObject().member("name", name);
    // The parent is named only for a new file; an update leaves the file in the folder it is in.
    if (!existingFileId) out.key("parents").beginArray().text(parentId).endArray();
    const QByteArray metadata = out.endObject().take().value_or(QByteArray());
    const QByteArray b = boundary.toUtf8();
    QByteArray body;
    // Delimiters and headers take 83 bytes besides the three boundaries, which leaves 77 of the
    // 160 for the MIME type; a longer type only makes the buffer grow.
    body.reserve(data.size() + metadata.size() + 3 * b.size() + 160);
    body += "--" + b + "\r\n";
    body += "Content-Type: application/json; charset=UTF-8\r\n\r\n";
    body += metadata;
    body += "\r\n--" + b + "\r\n";
    body += "Content-Type: " + mimeType.toUtf8() + "\r\n\r\n";
    body += data;
    // The line break before a boundary belongs to the boundary, so the data is carried byte for
    // byte; the trailing "--" closes the last part.
    body += "\r\n--" + b + "--";

    QUrl base = uploadBase();
    if (existingFileId) {
        auto withId = withFileId(uploadBase(), *existingFileId);
        if (!withId) return withId.error();
        base = withId.value();
    }
    QNetworkRequest request = makeRequest(withQuery(base, {
                                                              {QStringLiteral("uploadType"), QStringLiteral("multipart")},
                                                              {QStringLiteral("fields"), kFileFields},
                                                          }));
    request.setRawHeader("Content-Type", "multipart/related; boundary=" + b);
    return DriveRequest{existingFileId ? QByteArrayLiteral("PATCH") : QByteArrayLiteral("POST"), request, body};
}

rx::Result<DriveRequest> GoogleDriveClient::downloadRequest(const QString& id) {
    auto withId = withFileId(resourceBase(), id);
    if (!withId) return withId.error();
    // `alt=media` makes Drive answer with the file's content instead of its metadata.
    const QUrl url = withQuery(withId.value(), {{QStringLiteral("alt"), QStringLiteral("media")}});
    return DriveRequest{QByteArrayLiteral("GET"), makeRequest(url), QByteArray()};
}

rx::Single<std::optional<DriveFile>> GoogleDriveClient::findFolder(const QString& name, const QString& parentId) {
    return onMain<std::optional<DriveFile>>([name, parentId]() -> rx::Result<std::optional<DriveFile>> {
        (void)findFolderRequest(name, parentId);
        return notAuthenticated();
    });
}

rx::Single<DriveFile> GoogleDriveClient::createFolder(const QString& name, const QString& parentId) {
    return onMain<DriveFile>([name, parentId]() -> rx::Result<DriveFile> {
        auto request = createFolderRequest(name, parentId);
        if (!request) return request.error();
        return notAuthenticated();
    });
}

rx::Single<DriveFile> GoogleDriveClient::ensureFolder(const QString& name, const QString& parentId) {
    // This only prepares the creation: its work waits for a subscription, which comes when the
    // search succeeds and finds no folder. A failed search is passed on and creates nothing.
    auto create = createFolder(name, parentId);
    return findFolder(name, parentId).flatMap([create](const std::optional<DriveFile>& found) {
        return found ? rx::Single<DriveFile>::just(*found) : create;
    });
}

rx::Single<DriveFile> GoogleDriveClient::uploadFile(const QString& name, const QByteArray& data,
                                                    const QString& mimeType, const QString& parentId,
                                                    const std::optional<QString>& existingFileId) {
    // `[=]` copies the arguments, which are references and may be gone when a posted run starts.
    // The boundary is made inside, so each run gets its own.
    return onMain<DriveFile>([=]() -> rx::Result<DriveFile> {
        auto request = uploadRequest(name, data, mimeType, parentId, existingFileId, newUploadBoundary());
        if (!request) return request.error();
        return notAuthenticated();
    });
}

rx::Single<QByteArray> GoogleDriveClient::downloadFile(const QString& id) {
    return onMain<QByteArray>([id]() -> rx::Result<QByteArray> {
        auto request = downloadRequest(id);
        if (!request) return request.error();
        return notAuthenticated();
    });
}

} // namespace ostrel
