#pragma once

// The client of the Google Drive REST interface, version 3. Every operation builds its request in
// full and then ends with "Not signed in to Google.": the application has no Google sign-in, so
// there is no token to send a request with, and none is sent. The request builders are public
// so that whatever sends them later sends exactly these.

#include "workspace/DriveClient.h"
#include "workspace/GoogleAuthStore.h"

#include <QNetworkRequest>
#include <QUrl>

#include <memory>

namespace ostrel {

// One request as it would go out.
struct DriveRequest {
    QByteArray method;
    QNetworkRequest request;
    QByteArray body;
};

class GoogleDriveClient final : public DriveClient {
public:
    explicit GoogleDriveClient(std::shared_ptr<GoogleAuthStore> auth);

    const std::shared_ptr<GoogleAuthStore>& auth() const { return m_auth; }

    static const QString& folderMimeType(); // "application/vnd.google-apps.folder"
    // https://www.googleapis.com/drive/v3/files and .../upload/drive/v3/files.
    static const QUrl& resourceBase();
    static const QUrl& uploadBase();

    // name = '<name>' and mimeType = '<folder type>' and '<parentId>' in parents and trashed = false,
    // with backslashes and then quotes of the name escaped by a backslash.
    static QString folderSearchText(const QString& name, const QString& parentId);

    static DriveRequest findFolderRequest(const QString& name, const QString& parentId);
    static rx::Result<DriveRequest> createFolderRequest(const QString& name, const QString& parentId);
    // "vqm-boundary-" and a new upper-case UUID.
    static QString newUploadBoundary();
    static rx::Result<DriveRequest> uploadRequest(const QString& name, const QByteArray& data, const QString& mimeType,
                                                  const QString& parentId,
                                                  const std::optional<QString>& existingFileId,
                                                  const QString& boundary);
    // The identifier goes into the path as one segment; an empty one, "." or ".." is refused.
    static rx::Result<DriveRequest> downloadRequest(const QString& id);

    rx::Single<std::optional<DriveFile>> findFolder(const QString& name, const QString& parentId);
    rx::Single<DriveFile> createFolder(const QString& name, const QString& parentId);

    rx::Single<DriveFile> ensureFolder(const QString& name, const QString& parentId) override;
    rx::Single<DriveFile> uploadFile(const QString& name, const QByteArray& data, const QString& mimeType,
                                     const QString& parentId, const std::optional<QString>& existingFileId) override;
    rx::Single<QByteArray> downloadFile(const QString& id) override;

private:
    std::shared_ptr<GoogleAuthStore> m_auth;
};

} // namespace ostrel
