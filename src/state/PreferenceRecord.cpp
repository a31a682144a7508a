#include "state/PreferenceRecord.h"

#include <QFile>
#include <QSettings>
#include <QVariant>

#include <cerrno>
#include <functional>
#include <cstring>
#include <unistd.h>

namespace ostrel {

std::optional<nlohmann::json> loadPreferenceRecord(const QString& key) {
    const QVariant stored = readSetting(key).value_or(QVariant());
    QByteArray text;
    switch (stored.typeId()) {
    case QMetaType::QString: text = stored.toString().toUtf8(); break;
    case QMetaType::QByteArray: text = stored.toByteArray(); break;
    default: return std::nullopt;
    }
    auto parsed = nlohmann::json::parse(text.constBegin(), text.constEnd(), nullptr, /*allow_exceptions=*/false);
    if (parsed.is_discarded()) return std::nullopt;
    return parsed;
}

bool savePreferenceRecord(const QString& key, const nlohmann::ordered_json& record) {
    std::string text;
    try {
        // Strict: text that is not valid UTF-8 is an encoding failure, never silently altered.
        text = record.dump();
    } catch (const nlohmann::ordered_json::exception&) {
        return false;
    }
    return !storeSetting(key, QString::fromStdString(text));
}

namespace {

// Qt keeps a change whose write it saw fail, and writes it when the next QSettings is made.
bool qtHoldsUnwritten = false;

const QByteArray& settingsFile() {
    static const QByteArray file = QFile::encodeName(QSettings().fileName());
    return file;
}

// Whether the settings file Qt wrote holds every key it meant to write: each key is one line of
// "name=value" (line breaks inside values are escaped), every line ends with a line break, and
// group headers are "[name]".
bool settingsFileIsWhole(const QByteArray& file, qsizetype keyCount) {
    QFile f(QFile::decodeName(file));
    if (!f.open(QIODevice::ReadOnly)) return keyCount == 0;
    const QByteArray bytes = f.readAll();
    if (f.error() != QFileDevice::NoError) return false;
    if (!bytes.isEmpty() && !bytes.endsWith('\n')) return false;
    qsizetype lines = 0;
    for (const QByteArray& line : bytes.split('\n'))
        if (!line.isEmpty() && !line.startsWith('[')) ++lines;
    return lines == keyCount;
}

// Lets Qt write the settings file, then checks what it wrote; nothing on success, else the
// reason. The file as it stood is kept under a second name meanwhile (a link, which takes no
// space) and put back when the written one is not whole. The QSettings object is made inside:
// making one writes whatever an earlier failed write left pending.
std::optional<QString> syncSettingsChecked(const QByteArray& file, const std::function<void(QSettings&)>& change) {
    const QByteArray kept = file + ".last-good";
    ::unlink(kept.constData());
    const bool keeping = ::link(file.constData(), kept.constData()) == 0;
    QSettings settings;
    change(settings);
    errno = 0;
    settings.sync();
    const int error = errno;
    qtHoldsUnwritten = settings.status() != QSettings::NoError;
    if (settings.status() == QSettings::NoError && settingsFileIsWhole(file, settings.allKeys().size())) {
        if (keeping) ::unlink(kept.constData());
        return std::nullopt;
    }
    // Back to the last good file; a rename needs no room on a full disk. With none before, no cut
    // one stays either.
    if (keeping) {
        // Where Qt wrote nothing both names are the same file, and the rename leaves both.
        ::rename(kept.constData(), file.constData());
        ::unlink(kept.constData());
    } else {
        ::unlink(file.constData());
    }
    // Qt does not pass the reason on; what the system last said is it only when it is about writing.
    const bool aboutWriting = error == ENOSPC || error == EFBIG || error == EDQUOT || error == EIO || error == EROFS ||
                              error == EACCES || error == EPERM;
    return aboutWriting ? QString::fromLocal8Bit(std::strerror(error)) : QStringLiteral("The settings file could not be written.");
}

} // namespace

std::optional<QString> storeSetting(const QString& key, const QVariant& value) {
    const QByteArray& file = settingsFile();
    std::optional<QVariant> previous;
    const auto failure = syncSettingsChecked(file, [&](QSettings& settings) {
        if (settings.contains(key)) previous = settings.value(key);
        settings.setValue(key, value);
    });
    if (!failure) return std::nullopt;
    // Qt takes the value for written: it goes back to the stored one, so that no later write
    // (any QSettings made anywhere writes what is pending) puts it in a file unchecked.
    (void)syncSettingsChecked(file, [&](QSettings& settings) {
        if (previous) settings.setValue(key, *previous);
        else settings.remove(key);
    });
    qWarning("Couldn't save settings: %s", qPrintable(*failure));
    return failure;
}

std::optional<QVariant> readSetting(const QString& key) {
    std::optional<QVariant> value;
    const auto read = [&](const QSettings& settings) {
        if (settings.contains(key)) value = settings.value(key);
    };
    if (!qtHoldsUnwritten) {
        read(QSettings());
        return value;
    }
    // Making the QSettings writes what Qt holds: inside the checked write, like a store's.
    (void)syncSettingsChecked(settingsFile(), read);
    return value;
}

} // namespace ostrel
