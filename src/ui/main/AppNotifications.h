#pragma once

// The application-wide notifier through which windows hand each other requests by name, with a
// map of named values: "OstrelReplayExportProgress" carries the export progress under
// "progress". Delivery is synchronous, on the posting thread (the main thread), to every receiver
// connected at that moment.

#include <QObject>
#include <QString>
#include <QVariantMap>

namespace ostrel {

class AppNotifications : public QObject {
    Q_OBJECT
public:
    static inline const QString replayExportProgress = QStringLiteral("OstrelReplayExportProgress");
    static inline const QString progressKey = QStringLiteral("progress");

    // The one instance, created on first use and kept for the process.
    static AppNotifications& shared();

    void post(const QString& name, const QVariantMap& userInfo = {});

signals:
    void posted(const QString& name, const QVariantMap& userInfo);
};

} // namespace ostrel
