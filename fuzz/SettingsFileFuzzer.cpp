// The settings file: any bytes. Reading it never crashes, however deep or large; a file that
// reads holds what RapidJSON's own document of the same text holds, converted one value at a time
// (the oracle), and a change writes a file that reads back the same, never many times the size of
// what was read. A file that does not read is moved aside whole to "<file>.damaged" and told;
// nothing else on disk changes.

#include "FuzzSupport.h"

#include "storage/DamagedState.h"
#include "storage/JsonRecord.h"
#include "storage/SettingsFile.h"

#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include <cstddef>
#include <cstdint>
#include <vector>

using namespace ostrel;
using namespace ostrel::fuzz;

namespace {

// The settings reader's limits, as its file states them.
constexpr qsizetype kLargest = 16 * 1024 * 1024;
constexpr int kDeepest = 128;

// The deepest nesting of `value` (a container counting one), without the call stack.
int depthOf(const JsonValue& value) {
    int deepest = 0;
    std::vector<std::pair<const JsonValue*, int>> open{{&value, 0}};
    while (!open.empty()) {
        const auto [v, depth] = open.back();
        open.pop_back();
        if (!v->IsArray() && !v->IsObject()) continue;
        deepest = std::max(deepest, depth + 1);
        if (v->IsArray())
            for (const JsonValue& item : v->GetArray()) open.emplace_back(&item, depth + 1);
        else
            for (const auto& member : v->GetObject()) open.emplace_back(&member.value, depth + 1);
    }
    return deepest;
}

// The oracle: a value of RapidJSON's document as the settings read it (depth already bounded).
QVariant expectedOf(const JsonValue& v) {
    if (v.IsBool()) return v.GetBool();
    if (v.IsNumber()) {
        if (v.IsUint64()) return QVariant::fromValue(qulonglong(v.GetUint64()));
        if (v.IsInt64()) return QVariant::fromValue(qlonglong(v.GetInt64()));
        return v.GetDouble();
    }
    if (v.IsString()) return jsonText(v);
    if (v.IsArray()) {
        QVariantList list;
        for (const JsonValue& item : v.GetArray()) list.append(expectedOf(item));
        return list;
    }
    if (v.IsObject()) {
        QVariantMap map;
        for (const auto& member : v.GetObject()) map.insert(jsonText(member.name), expectedOf(member.value));
        return map;
    }
    return QVariant();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Sandbox& sandbox = settingsSandbox();

    const QByteArray text(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString path = settingsFilePath();
    OSTREL_FUZZ_CHECK(path.startsWith(sandbox.root()), path);
    sandbox.freshCase();
    QDir(QFileInfo(path).path()).removeRecursively();
    OSTREL_FUZZ_CHECK(QDir().mkpath(QFileInfo(path).path()), path);
    {
        QFile file(path);
        OSTREL_FUZZ_CHECK(file.open(QIODevice::WriteOnly) && file.write(text) == text.size(), path);
    }
    (void)takeDamagedStateNotices();

    // The oracle's reading.
    JsonDocument document;
    const bool readable = text.size() <= kLargest && !parseJson(text, document) && document.IsObject() &&
                          depthOf(document) <= kDeepest;

    const TreePicture before = pictureOf(sandbox.root());
    const std::optional<QVariant> missing = readSetting(QStringLiteral("\x01 no such key"));
    OSTREL_FUZZ_CHECK(!missing, QString::fromUtf8(text));
    const TreePicture after = pictureOf(sandbox.root());
    const QStringList notices = takeDamagedStateNotices();
    if (!readable) {
        // Moved aside whole, the defaults written in its place (so that no older file is read
        // instead), told once, and nothing else touched.
        const QString aside = path + QStringLiteral(".damaged");
        const QByteArray written = bytesAt(path).value_or(QByteArray());
        JsonDocument defaults;
        OSTREL_FUZZ_CHECK(!parseJson(written, defaults) && defaults.IsObject() && defaults.ObjectEmpty(),
                          QString::fromUtf8(written));
        OSTREL_FUZZ_CHECK(bytesAt(aside) == text, QString::fromUtf8(text));
        OSTREL_FUZZ_CHECK(notices.size() == 1 && notices[0].contains(aside), notices.join(u'\n'));
        const QString folder = QFileInfo(path).path().mid(sandbox.root().size() + 1);
        OSTREL_FUZZ_CHECK(changedOnlyBelow(before, after, folder), differences(before, after));
        return 0;
    }
    OSTREL_FUZZ_CHECK(notices.isEmpty(), notices.join(u'\n'));
    OSTREL_FUZZ_CHECK(after == before, differences(before, after));

    // Read, every key holds the oracle's value.
    const QVariantMap expected = expectedOf(document).toMap();
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        const auto read = readSetting(it.key());
        OSTREL_FUZZ_CHECK(read && *read == *it && read->typeId() == it->typeId(), it.key());
    }

    // A change writes the same values back and one more, at most a few times the size read.
    const QString added = QStringLiteral("\x01 added by the fuzzer");
    if (expected.contains(added)) return 0;
    const auto failure = storeSetting(added, true);
    OSTREL_FUZZ_CHECK(!failure, failure.value_or(QString()));
    const qint64 written = QFileInfo(path).size();
    OSTREL_FUZZ_CHECK(written <= 8 * qint64(text.size()) + 256,
                      QStringLiteral("%1 bytes read, %2 written").arg(text.size()).arg(written));
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        const auto read = readSetting(it.key());
        // A real written back reads as the same number; its kind may turn whole ("2.0" stays real).
        OSTREL_FUZZ_CHECK(read && *read == *it, it.key());
    }
    OSTREL_FUZZ_CHECK(readSetting(added) == QVariant(true), path);
    return 0;
}
