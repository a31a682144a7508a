#include "rx/NetworkReply.h"

#include <QNetworkReply>
#include <QPointer>

namespace ostrel::rx {

Disposable onReplyFinished(QNetworkReply* reply, std::function<void(QNetworkReply&)> finished) {
    QPointer<QNetworkReply> kept = reply;
    // Connected with the reply as context: the slot runs only while the reply lives.
    const QMetaObject::Connection connection =
        QObject::connect(reply, &QNetworkReply::finished, reply, [reply, finished = std::move(finished)] {
            reply->deleteLater();
            finished(*reply);
        });
    return Disposable::create([kept, connection] {
        QObject::disconnect(connection);
        if (!kept) return;
        kept->abort();
        kept->deleteLater();
    });
}

} // namespace ostrel::rx
