#pragma once

// The seam between the account store and the keychain that keeps its session.
//
// The store decides what is stored and when; a platform only reads, replaces and deletes one
// item's data. Every call is answered exactly once, on the main thread, possibly after the call
// has returned; calls take effect in the order they were made, so a read made after a write sees
// what was written. A write replaces the item's data in one step: when it fails, the item keeps
// the data it had. Nothing is ever kept anywhere but in the keychain: with no keychain service
// every call fails, and the store then keeps its session in memory only.
//
// The desktop implementation (QtKeychain: the Secret Service through libsecret, or KWallet on
// KDE) is in AccountKeychainPlatform_qtkeychain.cpp; tests use an in-memory one.

#include "account/AccountKeychain.h"

#include <QByteArray>

#include <functional>
#include <memory>

namespace ostrel {

class AccountKeychainPlatform {
public:
    enum class ReadStatus { found, notFound, failed };
    struct ReadAnswer {
        ReadStatus status = ReadStatus::failed;
        QByteArray data; // `found` only
    };
    using ReadCallback = std::function<void(const ReadAnswer&)>;
    // Whether the keychain accepted the change; may be empty when nobody asks.
    using ChangeCallback = std::function<void(bool)>;

    virtual ~AccountKeychainPlatform() = default;

    virtual void read(const AccountKeychain& item, ReadCallback done) = 0;
    virtual void write(const AccountKeychain& item, const QByteArray& data, ChangeCallback done) = 0;
    // Deleting an item that does not exist counts as done.
    virtual void remove(const AccountKeychain& item, ChangeCallback done) = 0;
};

// The desktop's keychain: the Secret Service on the session bus (KWallet on KDE).
std::shared_ptr<AccountKeychainPlatform> makeDesktopKeychain();

} // namespace ostrel
