/*
 * Builds the domain, code and translated message that `timeout` reports by default.
 */
#include "rx/Observable.h"

#include <QCoreApplication>

namespace ostrel::rx {

Error timeoutError() {
    return Error{QStringLiteral("ostrel.rx"), 1, QCoreApplication::translate("rx", "The operation timed out.")};
}

} // namespace ostrel::rx
