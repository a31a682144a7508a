#pragma once

// Names the keychain item that holds the account's session.

#include <QString>

namespace ostrel {

struct AccountKeychain {
    QString service;
    QString account;

    // The account store's item: service "com.kesmarin.tamsel.account", account "supabase.session".
    static AccountKeychain sessionItem() {
        return {QStringLiteral("com.kesmarin.tamsel.account"), QStringLiteral("supabase.session")};
    }

    friend bool operator==(const AccountKeychain&, const AccountKeychain&) = default;
};

} // namespace ostrel
