// The areas of src/ depend one way: an area may include only the areas the top CMakeLists.txt
// lists before it. Every library can see all of src/, so only this test holds the rule.

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextStream>

#include <gtest/gtest.h>

namespace ostrel::test {
namespace {

struct UpwardInclude {
    QString file;  // relative to src/
    int line = 0;
    QString included;
    QString fromArea;
    QString toArea;

    QString describe() const {
        return QStringLiteral("src/%1:%2 includes \"%3\": %4 may not use %5, listed after it")
            .arg(file)
            .arg(line)
            .arg(included, fromArea, toArea);
    }
};

struct LayeringReport {
    QStringList areas;  // in the order of the top CMakeLists.txt
    int filesRead = 0;
    std::vector<UpwardInclude> upward;
};

QString readText(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(f.readAll());
}

// The words of `set(OSTREL_AREAS ...)`, comments dropped.
QStringList areasInOrder(const QString& topCMakeLists) {
    static const QRegularExpression setAreas(QStringLiteral(R"(set\(\s*OSTREL_AREAS\s+([^)]*)\))"));
    const auto match = setAreas.match(topCMakeLists);
    if (!match.hasMatch()) return {};
    QStringList areas;
    for (const QString& line : match.captured(1).split(QLatin1Char('\n'))) {
        const QString code = line.section(QLatin1Char('#'), 0, 0);
        areas += code.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    }
    return areas;
}

// The area a path below src/ belongs to: the longest listed area it lies in ("ui/kit" before
// "ui"), or nothing for a path outside every area (a system or third-party header).
QString areaOf(const QString& path, const QStringList& areas) {
    QString best;
    for (const QString& area : areas) {
        if ((path == area || path.startsWith(area + QLatin1Char('/'))) && area.size() > best.size()) best = area;
    }
    return best;
}

LayeringReport checkLayering(const QString& root) {
    LayeringReport report;
    report.areas = areasInOrder(readText(root + QStringLiteral("/CMakeLists.txt")));
    const QDir src(root + QStringLiteral("/src"));
    // Quoted and angled forms alike: src/ is on the include path, so <ble/Device.h> reaches ours too.
    static const QRegularExpression include(QStringLiteral(R"(^\s*#\s*include\s*["<]([^">]+)[">])"));

    QDirIterator it(src.path(), {QStringLiteral("*.h"), QStringLiteral("*.hpp"), QStringLiteral("*.cpp")},
                    QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString absolute = it.next();
        const QString file = src.relativeFilePath(absolute);
        const QString fromArea = areaOf(file, report.areas);
        if (fromArea.isEmpty()) continue;
        ++report.filesRead;
        const QStringList lines = readText(absolute).split(QLatin1Char('\n'));
        for (int i = 0; i < lines.size(); ++i) {
            const auto match = include.match(lines[i]);
            if (!match.hasMatch()) continue;
            const QString included = match.captured(1);
            // A path that names a file beside the includer ("Device.h", "../app/X.h") is taken
            // as that file; any other is looked up from src/.
            const QString beside = QFileInfo(absolute).dir().filePath(included);
            const QString target = QFileInfo::exists(beside) ? QDir::cleanPath(src.relativeFilePath(beside))
                                                             : QDir::cleanPath(included);
            const QString toArea = areaOf(target, report.areas);
            if (toArea.isEmpty()) continue;
            if (report.areas.indexOf(toArea) > report.areas.indexOf(fromArea))
                report.upward.push_back({file, i + 1, included, fromArea, toArea});
        }
    }
    return report;
}

QStringList described(const std::vector<UpwardInclude>& upward) {
    QStringList out;
    for (const auto& u : upward) out << u.describe();
    out.sort();
    return out;
}

TEST(LayeringTest, NoAreaOfTheTreeIncludesOneListedAfterIt) {
    const LayeringReport report = checkLayering(QStringLiteral(OSTREL_SOURCE_ROOT));
    // The check reads the real list and the real files, or it proves nothing.
    ASSERT_GE(report.areas.size(), 10);
    EXPECT_TRUE(report.areas.contains(QStringLiteral("rx")));
    EXPECT_EQ(report.areas.last(), QStringLiteral("app"));
    EXPECT_GT(report.filesRead, 200);
    EXPECT_EQ(described(report.upward), QStringList()) << described(report.upward).join('\n').toStdString();
}

// Files, paths, settings and JSON are one area that every domain area stands on: it uses only the
// text rules and rx, and nothing of the domain (which the test above holds for every include).
TEST(LayeringTest, StorageLiesDirectlyAboveTextAndRx) {
    const QStringList areas = areasInOrder(readText(QStringLiteral(OSTREL_SOURCE_ROOT "/CMakeLists.txt")));
    const qsizetype storage = areas.indexOf(QStringLiteral("storage"));
    ASSERT_GE(storage, 0);
    EXPECT_EQ(areas.mid(0, storage), QStringList({QStringLiteral("text"), QStringLiteral("rx")}));
    EXPECT_EQ(areas.value(storage + 1), QStringLiteral("ble"));
}

// A small tree with one planted include per case, checked as the real one is.
TEST(LayeringTest, FindsEachPlantedUpwardIncludeAndOnlyThose) {
    struct Case {
        const char* name;
        const char* file;
        const char* line;
        QStringList expected;
    };
    const std::vector<Case> cases = {
        {"a lower area", "ble/Device.cpp", "#include \"rx/Relay.h\"", {}},
        {"its own area", "ble/Device.cpp", "#include \"ble/Error.h\"", {}},
        {"a file beside it", "ble/Device.cpp", "#include \"Error.h\"", {}},
        {"a system header", "rx/Relay.h", "#include <QString>", {}},
        {"a commented-out include", "rx/Relay.h", "// #include \"app/Main.h\"", {}},
        {"a nested area listed before", "ui/main/View.cpp", "#include \"ui/kit/Button.h\"", {}},
        {"a higher area", "rx/Relay.h", "#include \"ble/Device.h\"",
         {"src/rx/Relay.h:2 includes \"ble/Device.h\": rx may not use ble, listed after it"}},
        {"a nested area listed after", "ui/kit/Button.cpp", "#include \"ui/main/View.h\"",
         {"src/ui/kit/Button.cpp:2 includes \"ui/main/View.h\": ui/kit may not use ui/main, listed after it"}},
        {"angle brackets", "ble/Device.h", "  #  include <app/Main.h>",
         {"src/ble/Device.h:2 includes \"app/Main.h\": ble may not use app, listed after it"}},
        {"a relative path", "rx/Relay.h", "#include \"../app/Main.h\"",
         {"src/rx/Relay.h:2 includes \"../app/Main.h\": rx may not use app, listed after it"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir root;
        ASSERT_TRUE(root.isValid());
        const auto write = [&](const QString& path, const QString& text) {
            const QString full = root.filePath(path);
            ASSERT_TRUE(QDir().mkpath(QFileInfo(full).path()));
            QFile f(full);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(text.toUtf8());
        };
        write(QStringLiteral("CMakeLists.txt"),
              QStringLiteral("project(X)\nset(OSTREL_AREAS\n  rx ble  # the device layer\n  ui/kit ui/main app)\n"));
        for (const char* header : {"rx/Relay.h", "ble/Device.h", "ble/Error.h", "ui/kit/Button.h",
                                   "ui/main/View.h", "app/Main.h"})
            write(QStringLiteral("src/") + QLatin1String(header), QStringLiteral("#pragma once\n"));
        write(QStringLiteral("src/") + QLatin1String(c.file), QStringLiteral("#pragma once\n") + QLatin1String(c.line) + '\n');

        const LayeringReport report = checkLayering(root.path());
        EXPECT_EQ(report.areas, QStringList({"rx", "ble", "ui/kit", "ui/main", "app"}));
        EXPECT_EQ(described(report.upward), c.expected);
    }
}

} // namespace
} // namespace ostrel::test
