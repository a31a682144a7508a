/*
 * Checks, without sending anything over a network, what GoogleDriveClient would put on the wire
 * and how it reports failure. The first group calls the static request builders and compares
 * method, URL, headers and body with literal values, so a changed byte order or encoding shows up
 * here. The second group subscribes to the client's operations with nobody signed in, then checks
 * the error texts and the JSON form of DriveFile. For that JSON a second library, nlohmann, does
 * the reading and writing on the other side, so a mistake shared by the program's own writer and
 * parser cannot cancel itself out.
 */
#include "workspace/GoogleDriveClient.h"

#include <QRegularExpression>
#include <QUrlQuery>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace ostrel {
namespace {

using Items = QList<std::pair<QString, QString>>;

// Decodes the percent-escapes so that expectations can be written as plain text. The result is a
// list, not a map, so comparing it also fixes the order of the parameters and shows up duplicates.
Items queryOf(const QNetworkRequest& request) {
    return QUrlQuery(request.url()).queryItems(QUrl::FullyDecoded);
}

const QString kFields = QStringLiteral("id,name,modifiedTime,size");

TEST(GoogleDriveRequests, FolderSearchEscapesBackslashesThenQuotesButNeverTheParent) {
    EXPECT_EQ(GoogleDriveClient::folderSearchText(QStringLiteral("O'Neil"), QStringLiteral("root")),
              QStringLiteral("name = 'O\\'Neil' and mimeType = 'application/vnd.google-apps.folder' and 'root' in "
                             "parents and trashed = false"));
    // A trailing backslash would otherwise swallow the closing quote.
    EXPECT_TRUE(GoogleDriveClient::folderSearchText(QStringLiteral("a\\'b\\"), QStringLiteral("p'1"))
                    .startsWith(QStringLiteral("name = 'a\\\\\\'b\\\\' and")));
    EXPECT_TRUE(GoogleDriveClient::folderSearchText(QStringLiteral("x"), QStringLiteral("p'1"))
                    .contains(QStringLiteral("and 'p'1' in parents")));
}

TEST(GoogleDriveRequests, FindFolder) {
    // Each of the plus, blank, ampersand, equals and percent signs in this name has a meaning of
    // its own in a URL query.
    const QString name = QStringLiteral("C++ & Co = 100%");
    const DriveRequest r = GoogleDriveClient::findFolderRequest(name, QStringLiteral("root"));
    EXPECT_EQ(r.method, "GET");
    const QUrl url = r.request.url();
    EXPECT_EQ(url.scheme(), QStringLiteral("https"));
    EXPECT_EQ(url.host(), QStringLiteral("www.googleapis.com"));
    EXPECT_EQ(url.path(), QStringLiteral("/drive/v3/files"));
    EXPECT_EQ(queryOf(r.request), (Items{{QStringLiteral("q"), GoogleDriveClient::folderSearchText(name, QStringLiteral("root"))},
                                         {QStringLiteral("fields"), QStringLiteral("files(id,name,modifiedTime,size)")},
                                         {QStringLiteral("pageSize"), QStringLiteral("10")}}));
    // "+" must not reach the server bare (it would read as a blank), nor "&" or "=" split the query.
    const QByteArray wire = url.toEncoded();
    // Looks at the encoded bytes because the decoded list above cannot show how a character was
    // sent. Here + becomes %2B, a blank %20, & %26, = %3D and % %25.
    EXPECT_TRUE(wire.contains("C%2B%2B%20%26%20Co%20%3D%20100%25")) << wire.toStdString();
    // The timeout is in milliseconds, so this is one minute.
    EXPECT_EQ(r.request.transferTimeout(), 60000);
    EXPECT_TRUE(r.body.isEmpty());
    EXPECT_FALSE(r.request.hasRawHeader("Content-Type"));
}

TEST(GoogleDriveRequests, CreateFolder) {
    auto r = GoogleDriveClient::createFolderRequest(QStringLiteral("Ostrel Workspace"), QStringLiteral("root"));
    // The builder returns a result that may hold an error, so the test must stop here before
    // value() is read.
    ASSERT_TRUE(r);
    EXPECT_EQ(r.value().method, "POST");
    EXPECT_EQ(r.value().request.url().path(), QStringLiteral("/drive/v3/files"));
    EXPECT_EQ(queryOf(r.value().request), (Items{{QStringLiteral("fields"), kFields}}));
    EXPECT_EQ(r.value().request.rawHeader("Content-Type"), "application/json; charset=UTF-8");
    // Compared as text, so the body must be compact and have its keys in alphabetical order:
    // mimeType, name, parents.
    EXPECT_EQ(r.value().body,
              R"({"mimeType":"application/vnd.google-apps.folder","name":"Ostrel Workspace","parents":["root"]})");
}

TEST(GoogleDriveRequests, MultipartUploadBodyAndLocation) {
    const QString boundary = QStringLiteral("vqm-boundary-TEST");
    // The content holds a line break of the same kind that separates the parts, to show that the
    // payload is copied through unchanged. The length is 2 letters, 2 control bytes, CR, LF and 5
    // letters.
    const QByteArray content("PK\x03\x04\r\nbytes", 11); // the eleven bytes written, no more
    const struct {
        const char* name;
        // Decides between the two kinds of upload. Without an identifier the request is a POST
        // that names the parent folder in its metadata; with one it is a PATCH to that file's path
        // and the metadata leaves the parent out, although the folder is passed in both cases.
        std::optional<QString> existing;
        QByteArray method;
        QString path;
        QByteArray metadata;
    } cases[] = {
        {"new file", std::nullopt, "POST", QStringLiteral("/upload/drive/v3/files"),
         R"({"name":"A.ostrel.zip","parents":["folder-1"]})"},
        {"replacing", QStringLiteral("file-9"), "PATCH", QStringLiteral("/upload/drive/v3/files/file-9"),
         R"({"name":"A.ostrel.zip"})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = GoogleDriveClient::uploadRequest(QStringLiteral("A.ostrel.zip"), content, QStringLiteral("application/zip"),
                                                  QStringLiteral("folder-1"), c.existing, boundary);
        ASSERT_TRUE(r);
        EXPECT_EQ(r.value().method, c.method);
        EXPECT_EQ(r.value().request.url().path(), c.path);
        EXPECT_EQ(queryOf(r.value().request),
                  (Items{{QStringLiteral("uploadType"), QStringLiteral("multipart")}, {QStringLiteral("fields"), kFields}}));
        EXPECT_EQ(r.value().request.rawHeader("Content-Type"), "multipart/related; boundary=vqm-boundary-TEST");
        // A blank line ends the headers of each part, and the line break before a boundary belongs
        // to the boundary, not to the content. The last boundary carries two more dashes and
        // nothing follows it.
        const QByteArray expected = "--vqm-boundary-TEST\r\n"
                                    "Content-Type: application/json; charset=UTF-8\r\n\r\n" +
                                    c.metadata +
                                    "\r\n--vqm-boundary-TEST\r\n"
                                    "Content-Type: application/zip\r\n\r\n" +
                                    content + "\r\n--vqm-boundary-TEST--";
        EXPECT_EQ(r.value().body, expected);
        EXPECT_EQ(r.value().request.transferTimeout(), 60000);
    }
}

TEST(GoogleDriveRequests, EveryUploadHasItsOwnBoundary) {
    // The part after the prefix is a UUID in upper case without braces; the anchors refuse
    // anything before or after it.
    const QRegularExpression form(QStringLiteral("^vqm-boundary-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
    const QString a = GoogleDriveClient::newUploadBoundary();
    const QString b = GoogleDriveClient::newUploadBoundary();
    EXPECT_TRUE(form.match(a).hasMatch()) << a.toStdString();
    EXPECT_NE(a, b);
}

TEST(GoogleDriveRequests, DownloadKeepsTheIdentifierInOnePathSegment) {
    auto r = GoogleDriveClient::downloadRequest(QStringLiteral("abc-123_X"));
    ASSERT_TRUE(r);
    EXPECT_EQ(r.value().method, "GET");
    EXPECT_EQ(r.value().request.url().toString(),
              QStringLiteral("https://www.googleapis.com/drive/v3/files/abc-123_X?alt=media"));

    // An identifier read from the state file cannot lead to another endpoint.
    auto hostile = GoogleDriveClient::downloadRequest(QStringLiteral("../../about?x=1#y"));
    ASSERT_TRUE(hostile);
    const QUrl url = hostile.value().request.url();
    // With / sent as %2F, ? as %3F and # as %23, the whole identifier stays one segment, and its
    // dots are no longer segments of their own.
    EXPECT_EQ(url.path(QUrl::FullyEncoded), QStringLiteral("/drive/v3/files/..%2F..%2Fabout%3Fx%3D1%23y"));
    // Normalizing resolves "." and ".." segments, so an unchanged path proves that none are left
    // to climb out of /files.
    EXPECT_EQ(url.adjusted(QUrl::NormalizePathSegments).path(QUrl::FullyEncoded), url.path(QUrl::FullyEncoded));
    // The x=1 inside the identifier has not become a parameter.
    EXPECT_EQ(queryOf(hostile.value().request), (Items{{QStringLiteral("alt"), QStringLiteral("media")}}));
    // Escaping cannot help with these: an empty identifier would leave the path of the whole
    // collection, and the dots contain nothing to escape yet are path segments with a meaning.
    // Both builders must return an error instead of a request.
    for (const char* id : {"", ".", ".."}) {
        EXPECT_FALSE(GoogleDriveClient::downloadRequest(QString::fromLatin1(id))) << id;
        EXPECT_FALSE(GoogleDriveClient::uploadRequest(QStringLiteral("A"), "x", QStringLiteral("application/zip"),
                                                      QStringLiteral("p"), QString::fromLatin1(id), QStringLiteral("b")))
            << id;
    }
}

TEST(GoogleDriveClientOperations, EveryOperationStopsAtNotSignedIn) {
    GoogleDriveClient client(std::make_shared<GoogleAuthStore>());
    std::vector<Error> errors;
    // Generic because the operations yield different result types. ASSERT_FALSE leaves only this
    // lambda, so an unexpected success adds no error and is also caught by the count below.
    auto keep = [&](const auto& result) {
        ASSERT_FALSE(result);
        errors.push_back(result.error());
    };
    client.findFolder(QStringLiteral("O'Neil"), QStringLiteral("root")).subscribe(keep);
    client.createFolder(QStringLiteral("x"), QStringLiteral("root")).subscribe(keep);
    client.ensureFolder(QStringLiteral("x"), QStringLiteral("root")).subscribe(keep);
    client.uploadFile(QStringLiteral("A.zip"), "data", QStringLiteral("application/zip"), QStringLiteral("p"), std::nullopt)
        .subscribe(keep);
    client.uploadFile(QStringLiteral("A.zip"), "data", QStringLiteral("application/zip"), QStringLiteral("p"),
                      QStringLiteral("f"))
        .subscribe(keep);
    client.downloadFile(QStringLiteral("f")).subscribe(keep);
    // No event loop is run here, so all six errors must have arrived by the time subscribe()
    // returned.
    ASSERT_EQ(errors.size(), 6u);
    for (const Error& e : errors) {
        EXPECT_EQ(e.message, QStringLiteral("Not signed in to Google."));
        EXPECT_EQ(e.domain, DriveError::domain());
        EXPECT_EQ(e.code, static_cast<int>(DriveError::Case::notAuthenticated));
    }
}

TEST(GoogleDriveClientOperations, ErrorDescriptions) {
    // 500 characters, of which the description keeps the first 160: all 150 of the a's and 10 of
    // the b's.
    const QString longBody = QString(150, QLatin1Char('a')) + QString(350, QLatin1Char('b'));
    EXPECT_EQ(DriveError::http(403, longBody).description(),
              QStringLiteral("Drive error 403: ") + QString(150, QLatin1Char('a')) + QString(10, QLatin1Char('b')));
    // A body containing %1 must come through as it is, and not be taken for a QString::arg
    // placeholder.
    EXPECT_EQ(DriveError::http(500, QStringLiteral("%1 oops")).description(), QStringLiteral("Drive error 500: %1 oops"));
    EXPECT_EQ(DriveError::decoding(QStringLiteral("missing id")).description(),
              QStringLiteral("Couldn't parse Drive response: missing id"));
    const Error transport{QStringLiteral("Network"), 99, QStringLiteral("Host unreachable")};
    EXPECT_EQ(DriveError::other(transport).description(), QStringLiteral("Host unreachable"));
    // A wrapped error comes back with its own domain and code, not those of DriveError.
    EXPECT_EQ(DriveError::other(transport).toError(), transport);
    EXPECT_EQ(DriveError::notAuthenticated().description(), QStringLiteral("Not signed in to Google."));
}

// The file's JSON as the oracle library reads it, and a file read from the oracle's JSON.
nlohmann::json driveFileJson(const DriveFile& file) {
    // If writing fails, the fallback text is not JSON, so parse() throws and the test fails.
    JsonWriter out;
    file.writeJson(out);
    return nlohmann::json::parse(out.take().value_or("<unwritable>").toStdString());
}

std::optional<DriveFile> driveFileFromJson(const nlohmann::json& json) {
    JsonDocument document;
    // parseJson returns something that tests true on failure and fills in the document otherwise.
    if (parseJson(QByteArray::fromStdString(json.dump()), document)) return std::nullopt;
    return DriveFile::fromJson(document);
}

TEST(GoogleDriveClientOperations, DriveFileJsonLeavesAnAbsentSizeOut) {
    const DriveFile file{QStringLiteral("id1"), QStringLiteral("A.zip"),
                         QDateTime(QDate(2025, 3, 4), QTime(5, 6, 7, 250), Qt::UTC), std::nullopt};
    const nlohmann::json json = driveFileJson(file);
    // The key must be missing altogether; contains() would also be true for a null.
    EXPECT_FALSE(json.contains("size"));
    EXPECT_EQ(driveFileFromJson(json), file);
    DriveFile sized = file;
    sized.size = QStringLiteral("1024");
    EXPECT_EQ(driveFileFromJson(driveFileJson(sized)), sized);
    // Size may be absent, as shown above, so it is the missing modifiedTime that makes this one
    // unreadable.
    EXPECT_FALSE(driveFileFromJson(nlohmann::json::parse(R"({"id": "x", "name": "y"})")));
}

} // namespace
} // namespace ostrel
