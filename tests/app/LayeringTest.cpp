// The areas of src/ depend one way: an area may include only the areas the top CMakeLists.txt
// lists before it. Every library can see all of src/, so only this test holds the rule.
//
// Within the canvas (src/ui/canvas) the parts stand on their own as well: the view holds its
// scene, tools and overlay widgets and hands each what it uses, so no class there names another
// as its friend (the compiler then keeps every part out of the others' private members), and no
// two parts include each other, through their headers or their bodies.

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextStream>

#include <gtest/gtest.h>

#include <algorithm>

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

// ---- The canvas's parts ---------------------------------------------------------------------------

// A part is a header with the bodies that include it first ("CanvasTools.h" with
// CanvasPointerTools.cpp and CanvasCardTools.cpp), and with the headers named after it that only
// they include (its bodies' shared insides: CanvasFrameParts.h); a body that includes no header of
// its folder first is a part of its own.
struct CanvasPartsReport {
    int filesRead = 0;
    QStringList friends; // "File.h:12: friend class X;"
    QStringList circles; // the parts that include each other, one line per circle
};

CanvasPartsReport checkCanvasParts(const QString& folder) {
    CanvasPartsReport report;
    const QDir dir(folder);
    static const QRegularExpression include(QStringLiteral(R"(^\s*#\s*include\s*["<]([^">]+)[">])"));
    static const QRegularExpression friendClass(QStringLiteral(R"(^\s*friend\s+(class|struct)\b)"));
    const QStringList files =
        dir.entryList({QStringLiteral("*.h"), QStringLiteral("*.cpp")}, QDir::Files, QDir::Name);
    // The folder's own header an include names; nothing for any other.
    const auto headerOf = [&](const QString& included) -> QString {
        const QString name = QFileInfo(included).fileName();
        if (!name.endsWith(QLatin1String(".h")) || !files.contains(name)) return {};
        if (QDir::cleanPath(dir.filePath(included)) != dir.filePath(name) &&
            included != QStringLiteral("ui/canvas/") + name)
            return {};
        return name;
    };
    struct Include {
        QString header;
        int line = 0;
    };
    QHash<QString, QString> partOf;                // file -> its part
    QHash<QString, std::vector<Include>> includes; // file -> the folder's headers it includes
    QHash<QString, QStringList> includers;         // header -> the files that include it
    for (const QString& file : files) {
        ++report.filesRead;
        const QStringList lines = readText(dir.filePath(file)).split(QLatin1Char('\n'));
        partOf[file] = QFileInfo(file).completeBaseName();
        bool first = true;
        for (int i = 0; i < lines.size(); ++i) {
            if (friendClass.match(lines[i]).hasMatch())
                report.friends << QStringLiteral("%1:%2: %3").arg(file).arg(i + 1).arg(lines[i].trimmed());
            const auto match = include.match(lines[i]);
            if (!match.hasMatch()) continue;
            const QString header = headerOf(match.captured(1));
            if (first && file.endsWith(QLatin1String(".cpp")) && !header.isEmpty())
                partOf[file] = QFileInfo(header).completeBaseName();
            first = false;
            if (header.isEmpty()) continue;
            includes[file].push_back({header, i + 1});
            includers[header] << file;
        }
    }
    for (const QString& file : files) {
        const QString own = QFileInfo(file).completeBaseName();
        if (!file.endsWith(QLatin1String(".h")) || includers.value(file).isEmpty()) continue;
        const bool hasBody = std::any_of(files.begin(), files.end(), [&](const QString& f) {
            return f.endsWith(QLatin1String(".cpp")) && partOf.value(f) == own;
        });
        QSet<QString> users;
        bool onlyBodies = true;
        for (const QString& user : includers.value(file)) {
            onlyBodies = onlyBodies && user.endsWith(QLatin1String(".cpp"));
            users.insert(partOf.value(user));
        }
        if (!hasBody && onlyBodies && users.size() == 1 && *users.begin() != own && own.startsWith(*users.begin()))
            partOf[file] = *users.begin();
    }
    QHash<QString, QSet<QString>> uses;            // part -> the parts it includes
    QHash<QPair<QString, QString>, QString> where; // (part, used) -> the first include of it
    for (const QString& file : files) {
        const QString part = partOf.value(file);
        uses[part];
        for (const Include& i : includes.value(file)) {
            const QString used = partOf.value(i.header);
            if (used == part) continue;
            uses[part].insert(used);
            if (!where.contains({part, used})) where.insert({part, used}, QStringLiteral("%1:%2").arg(file).arg(i.line));
        }
    }
    // Two parts are in a circle when each reaches the other.
    QStringList parts = uses.keys();
    parts.sort();
    QHash<QString, QSet<QString>> reaches;
    for (const QString& from : parts) {
        QSet<QString>& seen = reaches[from];
        QStringList next(uses.value(from).values());
        while (!next.isEmpty()) {
            const QString part = next.takeLast();
            if (seen.contains(part)) continue;
            seen.insert(part);
            next += uses.value(part).values();
        }
    }
    QSet<QString> placed;
    for (const QString& part : parts) {
        if (placed.contains(part) || !reaches[part].contains(part)) continue;
        QStringList circle;
        for (const QString& other : parts)
            if (reaches[part].contains(other) && reaches[other].contains(part)) circle << other;
        QStringList arrows;
        for (const QString& from : circle)
            for (const QString& to : circle)
                if (uses.value(from).contains(to)) arrows << where.value({from, to}) + QStringLiteral(" -> ") + to;
        arrows.sort();
        report.circles << circle.join(QStringLiteral(", ")) + QStringLiteral(" include each other (") +
                              arrows.join(QStringLiteral("; ")) + QLatin1Char(')');
        for (const QString& p : circle) placed.insert(p);
    }
    return report;
}

TEST(LayeringTest, TheCanvasPartsNameNoFriendAndIncludeEachOtherInNoCircle) {
    const CanvasPartsReport report = checkCanvasParts(QStringLiteral(OSTREL_SOURCE_ROOT "/src/ui/canvas"));
    EXPECT_GT(report.filesRead, 40); // the real folder, or this proves nothing
    EXPECT_EQ(report.friends.join('\n').toStdString(), "");
    EXPECT_EQ(report.circles.join('\n').toStdString(), "");
}

// A small folder with one planted arrangement per case, checked as the real one is.
TEST(LayeringTest, FindsEachPlantedCanvasFriendAndCircleAndOnlyThose) {
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, const char*>> files;
        QStringList friends;
        QStringList circles;
    };
    const std::vector<Case> cases = {
        {"a view holding its parts, each on its own",
         {{"View.h", "#include \"ui/canvas/Scene.h\"\n#include \"ui/canvas/Tools.h\"\n"},
          {"View.cpp", "#include \"ui/canvas/View.h\"\n#include \"ui/canvas/Scene.h\"\n"},
          {"Scene.h", "#include <QRegion>\nclass Scene { friend bool operator==(Scene, Scene); };\n"},
          {"Tools.h", "#include \"Scene.h\"\n"},
          {"MoveTools.cpp", "#include \"ui/canvas/Tools.h\"\n#include \"ui/canvas/Scene.h\"\n"}},
         {},
         {}},
        {"a header the bodies of one part share, including their part's header",
         {{"Frame.h", "#pragma once\n"},
          {"FrameParts.h", "#include \"ui/canvas/Frame.h\"\n"},
          {"Frame.cpp", "#include \"ui/canvas/Frame.h\"\n#include \"ui/canvas/FrameParts.h\"\n"},
          {"FramePainter.cpp", "#include \"ui/canvas/Frame.h\"\n#include \"ui/canvas/FrameParts.h\"\n"}},
         {},
         {}},
        {"a header two parts' bodies share, including one of them",
         {{"Frame.h", "#pragma once\n"},
          {"FrameParts.h", "#include \"ui/canvas/Frame.h\"\n"},
          {"Frame.cpp", "#include \"ui/canvas/Frame.h\"\n#include \"ui/canvas/FrameParts.h\"\n"},
          {"Minimap.cpp", "#include \"ui/canvas/FrameParts.h\"\n"}},
         {},
         {"Frame, FrameParts include each other (Frame.cpp:2 -> FrameParts; FrameParts.h:1 -> Frame)"}},
        {"a friend class and a friend struct",
         {{"View.h", "class View {\n    friend class Scene;\n  friend struct Tools;\n};\n"}},
         {"View.h:2: friend class Scene;", "View.h:3: friend struct Tools;"},
         {}},
        {"a body including the view that includes its header",
         {{"View.h", "#include \"ui/canvas/Scene.h\"\n"},
          {"Scene.h", "#pragma once\n"},
          {"Scene.cpp", "#include \"ui/canvas/Scene.h\"\n\n#include \"ui/canvas/View.h\"\n"}},
         {},
         {"Scene, View include each other (Scene.cpp:3 -> View; View.h:1 -> Scene)"}},
        {"a body named other than its header, through a header beside it",
         {{"View.h", "#include \"Tools.h\"\n"},
          {"Tools.h", "#pragma once\n"},
          {"Other.h", "#pragma once\n"},
          {"MoveTools.cpp", "#include \"ui/canvas/Tools.h\"\n#include \"Other.h\"\n#include \"View.h\"\n"}},
         {},
         {"Tools, View include each other (MoveTools.cpp:3 -> View; View.h:1 -> Tools)"}},
        {"a circle of three, and a commented-out include",
         {{"A.h", "#include \"ui/canvas/B.h\"\n"},
          {"B.h", "#include \"ui/canvas/C.h\"\n// #include \"ui/canvas/A.h\"\n"},
          {"C.cpp", "#include \"ui/canvas/C.h\"\n#include \"ui/canvas/A.h\"\n"},
          {"C.h", "#pragma once\n"}},
         {},
         {"A, B, C include each other (A.h:1 -> B; B.h:1 -> C; C.cpp:2 -> A)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir root;
        ASSERT_TRUE(root.isValid());
        for (const auto& [name, text] : c.files) {
            QFile f(root.filePath(QLatin1String(name)));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(text);
        }
        const CanvasPartsReport report = checkCanvasParts(root.path());
        EXPECT_EQ(report.filesRead, int(c.files.size()));
        EXPECT_EQ(report.friends.join('\n').toStdString(), c.friends.join('\n').toStdString());
        EXPECT_EQ(report.circles.join('\n').toStdString(), c.circles.join('\n').toStdString());
    }
}

} // namespace
} // namespace ostrel::test
