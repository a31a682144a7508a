#pragma once

// Each test starts with an empty preference store (the test program already points QSettings at
// a temporary folder) and can plant raw text under a key or read back what was written.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QSettings>
#include <QString>
#include <QVariant>

namespace ostrel::test {

class PreferenceFixture : public ::testing::Test {
protected:
    void SetUp() override { QSettings().clear(); }
    void TearDown() override { QSettings().clear(); }

    static void plant(const QString& key, const QString& text) { QSettings().setValue(key, text); }
    static bool isStored(const QString& key) { return QSettings().contains(key); }
    static QString storedText(const QString& key) { return QSettings().value(key).toString(); }
    static nlohmann::json storedJson(const QString& key) {
        return nlohmann::json::parse(storedText(key).toStdString());
    }
};

} // namespace ostrel::test
