#pragma once

// The account of the hosted authentication service, as far as the application shell needs it:
// one instance built by the composition root and handed to the settings screen. Signing up, in
// and out, and the keychain session belong to the account subsystem, which replaces this
// stand-in (and this file) when it lands; until then the store reports a signed-out account.

#include "rx/Relay.h"

#include <QString>

namespace ostrel {

class AccountStore {
public:
    struct Status {
        bool signedIn = false;
        QString email;
        friend bool operator==(const Status&, const Status&) = default;
    };

    AccountStore() = default;
    AccountStore(const AccountStore&) = delete;
    AccountStore& operator=(const AccountStore&) = delete;

    rx::BehaviorRelay<Status> status{Status{}};
};

} // namespace ostrel
