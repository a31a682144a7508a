#pragma once

// A keychain in memory for the account store's tests: it keeps items by service and account,
// records every operation, and can fail reads, writes or deletes, or hold read answers until the
// test releases them. A read's answer is what the item held when it was asked. Unless held, it answers at once, within the call.

#include "account/AccountKeychainPlatform.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPair>
#include <QTimer>

#include <functional>

namespace ostrel::test {

class InMemoryKeychain final : public AccountKeychainPlatform {
public:
    enum class Op { read, write, remove };
    struct Operation {
        Op op;
        QByteArray data; // write only
        friend bool operator==(const Operation&, const Operation&) = default;
    };
    enum class ReadTiming { atOnce, nextTurn, held };

    QMap<QPair<QString, QString>, QByteArray> items;
    QList<Operation> operations;
    bool failReads = false;
    bool failWrites = false;
    bool failRemoves = false;
    ReadTiming readTiming = ReadTiming::atOnce;

    std::optional<QByteArray> item(const AccountKeychain& which = AccountKeychain::sessionItem()) const {
        const auto key = qMakePair(which.service, which.account);
        if (!items.contains(key)) return std::nullopt;
        return items.value(key);
    }
    void put(const QByteArray& data, const AccountKeychain& which = AccountKeychain::sessionItem()) {
        items.insert(qMakePair(which.service, which.account), data);
    }
    QList<Op> ops() const {
        QList<Op> kinds;
        for (const auto& o : operations) kinds << o.op;
        return kinds;
    }
    // Delivers the held read answers.
    void releaseReads() {
        const auto held = std::move(m_held);
        m_held.clear();
        for (const auto& answer : held) answer();
    }

    void read(const AccountKeychain& which, ReadCallback done) override {
        operations.append({Op::read, {}});
        // Taken now, delivered when due: a later write does not change what an earlier read saw.
        ReadAnswer a;
        if (failReads) a.status = ReadStatus::failed;
        else if (auto data = item(which)) a = {ReadStatus::found, *data};
        else a.status = ReadStatus::notFound;
        auto answer = [a, done] { done(a); };
        switch (readTiming) {
        case ReadTiming::atOnce: answer(); break;
        case ReadTiming::nextTurn: QTimer::singleShot(0, answer); break;
        case ReadTiming::held: m_held.append(answer); break;
        }
    }
    void write(const AccountKeychain& which, const QByteArray& data, ChangeCallback done) override {
        operations.append({Op::write, data});
        if (!failWrites) put(data, which);
        if (done) done(!failWrites);
    }
    void remove(const AccountKeychain& which, ChangeCallback done) override {
        operations.append({Op::remove, {}});
        if (!failRemoves) items.remove(qMakePair(which.service, which.account));
        if (done) done(!failRemoves);
    }

private:
    QList<std::function<void()>> m_held;
};

} // namespace ostrel::test
