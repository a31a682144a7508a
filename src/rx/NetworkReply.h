#pragma once

// The plumbing between a network request and the Single that waits for its answer, apart from
// the rest of rx so that only the libraries that talk to the network link Qt Network.

#include "rx/Disposable.h"

#include <functional>

class QNetworkReply;

namespace ostrel::rx {

// Once `reply` has finished, `finished` reads it (on the reply's thread) and the reply is
// deleted later. Disposing the handle before then stops listening, aborts the request and
// deletes the reply: nothing is read. A Single's work returns it from its subscription:
//
//     return onReplyFinished(manager->get(request), [done](QNetworkReply& reply) { ... done(...); });
Disposable onReplyFinished(QNetworkReply* reply, std::function<void(QNetworkReply&)> finished);

} // namespace ostrel::rx
