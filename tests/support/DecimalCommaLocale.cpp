/*
 * Tries the installed locales first and runs localedef only when none of them loads, so `folder`
 * stays empty on a machine that has one.
 */
#include "DecimalCommaLocale.h"

#include <QProcess>
#include <QTemporaryDir>

#include <clocale>

namespace ostrel::test {

bool useDecimalCommaLocale(QTemporaryDir& folder) {
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8"})
        if (std::setlocale(LC_NUMERIC, name)) return true;
    if (!folder.isValid()) return false;
    const int rc = QProcess::execute(QStringLiteral("localedef"),
                                     {"-i", "de_DE", "-f", "UTF-8", folder.filePath("de_DE.UTF-8")});
    if (rc != 0) return false;
    // glibc reads LOCPATH while it looks a locale up, so it is set before the last setlocale.
    qputenv("LOCPATH", folder.path().toLocal8Bit());
    return std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
}

} // namespace ostrel::test
