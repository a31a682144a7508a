// Every painting trick that can be switched off has its figures where a reader of its code meets
// them: a row in the kept table (docs/render-tricks.md), and a comment at each place that reads
// its switch naming that table.

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QStringList>

#include <algorithm>

namespace ostrel::test {
namespace {

QString sourceText(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The tricks as the program lists them.
QStringList trickNames(const QString& root) {
    const QString header = sourceText(root + QStringLiteral("/src/ui/render/RenderTricks.h"));
    const QRegularExpressionMatch list = QRegularExpression(QStringLiteral("enum class RenderTrick \\{([^}]*)\\}")).match(header);
    QStringList names;
    auto words = QRegularExpression(QStringLiteral("\\w+")).globalMatch(list.captured(1));
    while (words.hasNext()) names << words.next().captured();
    return names;
}

// Each `renderTrickOn(RenderTrick::name)` under src/ whose few lines before do not name the table:
// "file:line name".
QStringList switchesWithoutFigures(const QString& root) {
    QStringList missing;
    static const QRegularExpression read(QStringLiteral("renderTrickOn\\(RenderTrick::(\\w+)\\)"));
    QDirIterator files(root + QStringLiteral("/src"), {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
                       QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        const QStringList lines = sourceText(path).split(QLatin1Char('\n'));
        for (qsizetype i = 0; i < lines.size(); ++i) {
            const QRegularExpressionMatch m = read.match(lines[i]);
            if (!m.hasMatch() || lines[i].trimmed().startsWith(QStringLiteral("bool renderTrickOn"))) continue;
            bool named = false;
            for (qsizetype k = std::max<qsizetype>(0, i - 6); k <= i && !named; ++k)
                named = lines[k].contains(QStringLiteral("render-tricks.md"));
            if (!named) missing << path.mid(root.size() + 1) + QLatin1Char(':') + QString::number(i + 1) + QLatin1Char(' ') + m.captured(1);
        }
    }
    return missing;
}

TEST(RenderTricksTable, EveryTrickHasItsRowInTheKeptTableAndItsSwitchNamesIt) {
    const QString root = QStringLiteral(OSTREL_SOURCE_ROOT);
    const QStringList tricks = trickNames(root);
    ASSERT_GE(tricks.size(), 5) << "the list of tricks is read from RenderTricks.h";
    const QString table = sourceText(root + QStringLiteral("/docs/render-tricks.md"));
    ASSERT_FALSE(table.isEmpty()) << "docs/render-tricks.md is kept";
    for (const QString& trick : tricks) {
        EXPECT_TRUE(table.contains(QRegularExpression(QStringLiteral("\\boff %1\\b").arg(trick))))
            << qPrintable(trick) << " has no row in docs/render-tricks.md";
    }
    const QStringList missing = switchesWithoutFigures(root);
    EXPECT_TRUE(missing.isEmpty()) << "switches whose comment does not name docs/render-tricks.md: "
                                   << qPrintable(missing.join(QStringLiteral(", ")));
}

// The check of the switches finds a switch whose comment does not name the table.
TEST(RenderTricksTable, ASwitchWithoutItsFiguresIsFound) {
    // A folder of its own: runs of the suite side by side must not write into each other's.
    const QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString root = dir.path();
    ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/src/ui/x")));
    QFile file(root + QStringLiteral("/src/ui/x/Painter.cpp"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("// Kept pictures (docs/render-tricks.md: 2x frame 0.26 -> 0.43x).\n"
               "if (renderTrickOn(RenderTrick::keptLooks)) keep();\n"
               "\n\n\n\n\n\n\n"
               "// Drawn in place otherwise.\n"
               "if (renderTrickOn(RenderTrick::paintBands)) band();\n");
    file.close();
    EXPECT_EQ(switchesWithoutFigures(root).join(QStringLiteral(", ")), QStringLiteral("src/ui/x/Painter.cpp:11 paintBands"));
}

} // namespace
} // namespace ostrel::test
