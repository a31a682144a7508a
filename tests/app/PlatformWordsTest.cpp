// What a Linux user reads names Linux things: no text the application can show says "Mac",
// "macOS", "Finder" or "System Settings", names the other platform's frameworks or its app
// sandbox (nothing here runs in one), or prints keys with that platform's symbols. Every text the
// application shows is a string literal in src/ (the labels, tooltips, menus, step docs and
// templates alike) or a line of the desktop files in resources/, so this test reads all of them.
// Keys printed at run time come from QKeySequence's native text and need no reading here.

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace ostrel::test {
namespace {

struct ShownText {
    QString file;  // relative to the root
    int line = 0;
    QString text;
};

// Texts that keep such a word on purpose, each with the reason.
struct KeptText {
    const char* file;
    const char* text;
    const char* why;
};

const KeptText keptTexts[] = {
    {"src/state/SettingsStore.h", "Ostrel Mac",
     "the default local name this computer advertises: peers that look for it and the stored settings "
     "record keep matching"},
    {"src/app/AppContainer.cpp", "Ostrel Mac", "the same default advertised name, given to the settings store"},
};

QString readText(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(f.readAll());
}

// The string literals of one C++ source, decoded, with the line each starts on. Comments, character
// literals and #include lines are skipped; literals that follow each other ("a " "b") are one text,
// as the compiler joins them.
std::vector<std::pair<int, QString>> literalsOf(const QString& source) {
    std::vector<std::pair<int, QString>> out;
    const qsizetype n = source.size();
    qsizetype i = 0;
    int line = 1;
    bool joinNext = false;  // only blanks and comments since the last literal
    bool lineIsInclude = false;
    bool atLineStart = true;

    const auto appendLiteral = [&](int startLine, const QString& text) {
        if (joinNext && !out.empty()) {
            out.back().second += text;
        } else {
            out.emplace_back(startLine, text);
        }
        joinNext = true;
    };

    while (i < n) {
        const QChar c = source[i];
        if (c == QLatin1Char('\n')) {
            ++line;
            ++i;
            lineIsInclude = false;
            atLineStart = true;
            continue;
        }
        if (c.isSpace()) {
            ++i;
            continue;
        }
        if (atLineStart && c == QLatin1Char('#')) {
            static const QRegularExpression include(QStringLiteral(R"(\G#\s*include\b)"));
            lineIsInclude = include.match(source, i, QRegularExpression::NormalMatch,
                                          QRegularExpression::AnchorAtOffsetMatchOption)
                                .hasMatch();
        }
        atLineStart = false;
        if (source.mid(i, 2) == QLatin1String("//")) {
            while (i < n && source[i] != QLatin1Char('\n')) ++i;
            continue;
        }
        if (source.mid(i, 2) == QLatin1String("/*")) {
            const qsizetype end = source.indexOf(QLatin1String("*/"), i + 2);
            const qsizetype stop = end < 0 ? n : end + 2;
            line += int(source.mid(i, stop - i).count(QLatin1Char('\n')));
            i = stop;
            continue;
        }
        if (c == QLatin1Char('\'')) {
            // A character literal ('"', '\'') or a digit separator (1'000): skip to its end.
            if (i > 0 && source[i - 1].isLetterOrNumber()) {
                ++i;
                continue;
            }
            ++i;
            while (i < n && source[i] != QLatin1Char('\'') && source[i] != QLatin1Char('\n'))
                i += source[i] == QLatin1Char('\\') ? 2 : 1;
            ++i;
            joinNext = false;
            continue;
        }
        if (c == QLatin1Char('"')) {
            const int startLine = line;
            QString text;
            ++i;
            while (i < n && source[i] != QLatin1Char('"') && source[i] != QLatin1Char('\n')) {
                if (source[i] != QLatin1Char('\\') || i + 1 >= n) {
                    text += source[i++];
                    continue;
                }
                const QChar e = source[i + 1];
                const auto hexAt = [&](qsizetype from, int digits) {
                    return char32_t(source.mid(from, digits).toUInt(nullptr, 16));
                };
                if (e == QLatin1Char('u') || e == QLatin1Char('U')) {
                    const int digits = e == QLatin1Char('u') ? 4 : 8;
                    const char32_t code = hexAt(i + 2, digits);
                    text += QString::fromUcs4(&code, 1);
                    i += 2 + digits;
                } else if (e == QLatin1Char('x')) {
                    qsizetype end = i + 2;
                    while (end < n && QStringLiteral("0123456789abcdefABCDEF").contains(source[end])) ++end;
                    text += QChar(char16_t(hexAt(i + 2, int(end - i - 2))));
                    i = end;
                } else {
                    static const QString plain = QStringLiteral("nt\"\\'");
                    static const QString meant = QStringLiteral("\n\t\"\\'");
                    const qsizetype k = plain.indexOf(e);
                    text += k >= 0 && k < meant.size() ? meant[k] : e;
                    i += 2;
                }
            }
            ++i;
            if (!lineIsInclude) appendLiteral(startLine, text);
            continue;
        }
        // Any other token ends a run of joined literals, except an encoding prefix or a user-defined
        // suffix that sits right against a literal (u"a"_s u"b"_s is still one text to the reader).
        qsizetype end = i;
        while (end < n && (source[end].isLetterOrNumber() || source[end] == QLatin1Char('_'))) ++end;
        if (end == i) end = i + 1;
        const QString token = source.mid(i, end - i);
        const bool beforeQuote = end < n && source[end] == QLatin1Char('"');
        static const QStringList encodings = {QStringLiteral("u8"), QStringLiteral("u"), QStringLiteral("U"),
                                              QStringLiteral("L")};
        if (beforeQuote && token.endsWith(QLatin1Char('R')) && (token.size() == 1 || encodings.contains(token.chopped(1)))) {
            // A raw string: R"delimiter( ... )delimiter", taken as written.
            const qsizetype open = source.indexOf(QLatin1Char('('), end + 1);
            if (open < 0) break;
            const QString close = QLatin1Char(')') + source.mid(end + 1, open - end - 1) + QLatin1Char('"');
            const qsizetype found = source.indexOf(close, open + 1);
            const qsizetype stop = found < 0 ? n : found;
            const QString text = source.mid(open + 1, stop - open - 1);
            if (!lineIsInclude) appendLiteral(line, text);
            line += int(text.count(QLatin1Char('\n')));
            i = found < 0 ? n : found + close.size();
            continue;
        }
        const bool prefix = beforeQuote && encodings.contains(token);
        const bool suffix = i > 0 && source[i - 1] == QLatin1Char('"') && c == QLatin1Char('_');
        if (!prefix && !suffix) joinNext = false;
        i = end;
    }
    return out;
}

const QRegularExpression& otherPlatformWords() {
    static const QRegularExpression words(QStringLiteral(
        "\\bMac\\b|\\bmacOS\\b|\\bFinder\\b|System Settings|CoreBluetooth|CoreLocation|\\b[Ss]andbox|\u2318|\u21E7|\u2325|\u232B"));
    return words;
}

bool kept(const QString& file, const QString& text) {
    for (const KeptText& k : keptTexts)
        if (file == QLatin1String(k.file) && text.contains(QLatin1String(k.text))) {
            // The kept word is the only one: the rest of the text is read as any other.
            QString rest = text;
            rest.remove(QLatin1String(k.text));
            return !rest.contains(otherPlatformWords());
        }
    return false;
}

struct WordsReport {
    int filesRead = 0;
    int textsRead = 0;
    std::vector<ShownText> offending;
};

WordsReport readShownTexts(const QString& root) {
    WordsReport report;
    const QDir top(root);
    const auto check = [&](const QString& file, int line, const QString& text) {
        ++report.textsRead;
        if (text.contains(otherPlatformWords()) && !kept(file, text)) report.offending.push_back({file, line, text});
    };
    QDirIterator sources(root + QStringLiteral("/src"), {QStringLiteral("*.h"), QStringLiteral("*.cpp")},
                         QDir::Files, QDirIterator::Subdirectories);
    while (sources.hasNext()) {
        const QString path = sources.next();
        const QString file = top.relativeFilePath(path);
        ++report.filesRead;
        for (const auto& [line, text] : literalsOf(readText(path))) check(file, line, text);
    }
    QDirIterator desktop(root + QStringLiteral("/resources/desktop"), QDir::Files);
    while (desktop.hasNext()) {
        const QString path = desktop.next();
        const QString file = top.relativeFilePath(path);
        ++report.filesRead;
        const QStringList lines = readText(path).split(QLatin1Char('\n'));
        for (int i = 0; i < lines.size(); ++i) check(file, i + 1, lines[i]);
    }
    return report;
}

QStringList described(const std::vector<ShownText>& texts) {
    QStringList out;
    for (const ShownText& t : texts) out << QStringLiteral("%1:%2 \"%3\"").arg(t.file).arg(t.line).arg(t.text);
    out.sort();
    return out;
}

TEST(PlatformWordsTest, NoTextTheApplicationShowsNamesTheOtherPlatform) {
    const WordsReport report = readShownTexts(QStringLiteral(OSTREL_SOURCE_ROOT));
    // It reads the real tree, or it proves nothing.
    EXPECT_GT(report.filesRead, 200);
    EXPECT_GT(report.textsRead, 3000);
    EXPECT_TRUE(report.offending.empty()) << described(report.offending).join('\n').toStdString();
}

TEST(PlatformWordsTest, EveryKeptTextIsStillThere) {
    // A kept text that is gone would let the same words back in unseen under its name.
    for (const KeptText& k : keptTexts) {
        SCOPED_TRACE(k.file);
        EXPECT_TRUE(readText(QStringLiteral(OSTREL_SOURCE_ROOT "/") + QLatin1String(k.file))
                        .contains(QLatin1String(k.text)));
        EXPECT_GT(qstrlen(k.why), 20u);
    }
}

// A small tree with one planted source per case, read as the real one is.
TEST(PlatformWordsTest, FindsEachPlantedTextAndOnlyThose) {
    struct Case {
        const char* name;
        const char* source;
        QStringList expected;  // as found in src/ui/View.cpp
        const char* file = "src/ui/View.cpp";
    };
    const std::vector<Case> cases = {
        {"a label", "auto s = QStringLiteral(\"Bluetooth is not supported on this Mac\");\n",
         {"1 \"Bluetooth is not supported on this Mac\""}},
        {"a possessive", "x(\"Read your Mac's location\");", {"1 \"Read your Mac's location\""}},
        {"an escaped key symbol", "tip(u\"Redo (\\u21E7\\u2318Z)\"_s);", {"1 \"Redo (\u21E7\u2318Z)\""}},
        {"a key symbol as written", "tip(\"Undo (\u2318Z)\");", {"1 \"Undo (\u2318Z)\""}},
        {"two literals the compiler joins", "t(\"nothing leaves your \"\n  // why\n  \"Mac unless\");",
         {"1 \"nothing leaves your Mac unless\""}},
        {"a raw string", "auto s = R\"(Reveal in Finder)\";", {"1 \"Reveal in Finder\""}},
        {"a raw string with a prefix and a delimiter", "auto s = u8R\"x(ask macOS)x\";", {"1 \"ask macOS\""}},
        {"a settings pane", "t(\"Enable it in System Settings\");", {"1 \"Enable it in System Settings\""}},
        {"the second line", "int a;\nt(\"macOS will ask\");", {"2 \"macOS will ask\""}},
        {"a comment", "// shown on the Mac with \u2318Z\n/* Finder */ int a;", {}},
        {"an identifier and a stored key", "c.deviceMac = s.value(\"OstrelMac.settings.v1\");", {}},
        {"an address in capitals", "t(\"connect by its MAC\");", {}},
        {"an include", "#include \"app/Mac.h\"\n", {}},
        {"a character literal before a text", "if (c == '\"') t(\"Mac\");", {"1 \"Mac\""}},
        {"separate arguments", "t(\"this \",\"Mac\"); f(); t(\"your \"); t(\"Finder\");", {"1 \"Mac\"", "1 \"Finder\""}},
        {"the kept default name in its place", "QString name = QStringLiteral(\"Ostrel Mac\");", {},
         "src/state/SettingsStore.h"},
        {"the kept default name elsewhere", "QString name = QStringLiteral(\"Ostrel Mac\");", {"1 \"Ostrel Mac\""}},
        {"a kept text with another word", "t(\"Ostrel Mac in Finder\");", {"1 \"Ostrel Mac in Finder\""},
         "src/state/SettingsStore.h"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir root;
        ASSERT_TRUE(root.isValid());
        const QString file = QLatin1String(c.file);
        ASSERT_TRUE(QDir().mkpath(QFileInfo(root.filePath(file)).path()));
        QFile f(root.filePath(file));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(c.source);
        f.close();

        QStringList expected;
        for (const QString& e : c.expected) expected << file + QLatin1Char(':') + e;
        expected.sort();
        EXPECT_EQ(described(readShownTexts(root.path()).offending), expected);
    }
}

TEST(PlatformWordsTest, ReadsTheDesktopFilesLineByLine) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    ASSERT_TRUE(QDir().mkpath(root.filePath(QStringLiteral("resources/desktop"))));
    QFile f(root.filePath(QStringLiteral("resources/desktop/ostrel.desktop")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("[Desktop Entry]\nName=Ostrel\nComment=Bluetooth LE workbench for your Mac\n");
    f.close();
    EXPECT_EQ(described(readShownTexts(root.path()).offending),
              QStringList{"resources/desktop/ostrel.desktop:3 \"Comment=Bluetooth LE workbench for your Mac\""});
}

} // namespace
} // namespace ostrel::test
