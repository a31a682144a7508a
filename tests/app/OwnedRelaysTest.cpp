// State owners publish through relays that everyone reads and only they write: outside code
// changes state through an owner's named operations. Two checks hold the rule. The compiler's:
// no relay of an owner takes a write from outside. The tree's: no header outside the relays'
// own code (rx/) and the views (ui/, whose widgets keep their own state) hands out a writable
// relay, as a public member or through a public accessor, so a new owner cannot slip past.

#include "account/AccountStore.h"
#include "state/AppBloc.h"
#include "state/DeviceBloc.h"
#include "state/FavoritesStore.h"
#include "state/SettingsStore.h"
#include "state/WorkflowDeviceCatalog.h"
#include "workflow/executor/LocationService.h"
#include "workflow/executor/WorkflowExecutor.h"
#include "workflow/executor/WorkflowPermissionStore.h"
#include "workflow/model/WorkflowBloc.h"
#include "workspace/GoogleAuthStore.h"
#include "workspace/RecentWorkflows.h"
#include "workspace/WorkflowWorkspace.h"
#include "workspace/WorkspaceCloudSync.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <type_traits>
#include <vector>

namespace ostrel::test {
namespace {

// Whether code outside the owner can write the relay, and whether it can still read it.
template <class R>
concept WritableFromOutside = requires(R& relay) { relay.accept(relay.value()); };
// Taking the relay by const reference makes this ask for reading through a const view, so a type
// whose value() or asObservable() needed a mutable object would fail here.
template <class R>
concept Readable = requires(const R& relay) {
    relay.value();
    relay.asObservable();
};

// Both halves are needed: a type with no accept() at all would pass the second half, so Readable
// makes sure that a relay is being judged. An accept() that this scope may not call makes the
// requires expression false instead of stopping the build.
template <class R>
constexpr bool ownedRelay = Readable<R> && !WritableFromOutside<R>;

// Each relay of each owner: readable by everyone, written by its owner alone.
static_assert(ownedRelay<decltype(WorkflowWorkspace::savedFiles)>);
// decltype on the member name needs no object and keeps a const from the declaration. The member
// must also be accessible here, so making one of these relays private breaks the build at its
// line.
static_assert(ownedRelay<decltype(WorkflowWorkspace::openTabs)>);
static_assert(ownedRelay<decltype(WorkflowWorkspace::activeTabId)>);
static_assert(ownedRelay<decltype(SettingsStore::relay)>);
static_assert(ownedRelay<decltype(FavoritesStore::relay)>);
static_assert(ownedRelay<decltype(WorkflowPermissionStore::relay)>);
static_assert(ownedRelay<decltype(LocationService::authorizationStatus)>);
static_assert(ownedRelay<decltype(WorkflowDeviceCatalog::entries)>);
static_assert(ownedRelay<decltype(AccountStore::relay)>);
static_assert(ownedRelay<decltype(RecentWorkflows::paths)>);
static_assert(ownedRelay<decltype(GoogleAuthStore::currentUser)>);
static_assert(ownedRelay<decltype(GoogleAuthStore::isSigningIn)>);
static_assert(ownedRelay<decltype(GoogleAuthStore::lastError)>);
static_assert(ownedRelay<decltype(WorkspaceCloudSync::status)>);
static_assert(ownedRelay<decltype(WorkspaceCloudSync::stateRelay)>);
static_assert(ownedRelay<decltype(AppBloc::state)>);
static_assert(ownedRelay<decltype(AppBloc::bluetoothState)>);
static_assert(ownedRelay<decltype(AppBloc::devices)>);
static_assert(ownedRelay<decltype(AppBloc::filters)>);
static_assert(ownedRelay<decltype(AppBloc::sessions)>);
static_assert(ownedRelay<decltype(AppBloc::selectedMac)>);
static_assert(ownedRelay<decltype(DeviceBloc::state)>);
static_assert(ownedRelay<decltype(DeviceBloc::activity)>);
static_assert(ownedRelay<decltype(DeviceBloc::notifyingUuids)>);
static_assert(ownedRelay<decltype(WorkflowBloc::document)>);
static_assert(ownedRelay<decltype(WorkflowBloc::selectedNodeId)>);
static_assert(ownedRelay<decltype(WorkflowBloc::selectedNodeIds)>);
static_assert(ownedRelay<decltype(WorkflowBloc::selectedEdgeId)>);
static_assert(ownedRelay<decltype(WorkflowBloc::selectedEdgeIds)>);
static_assert(ownedRelay<decltype(WorkflowBloc::canUndo)>);
static_assert(ownedRelay<decltype(WorkflowBloc::canRedo)>);
static_assert(ownedRelay<decltype(WorkflowBloc::currentFileURL)>);
static_assert(ownedRelay<decltype(WorkflowBloc::isDirty)>);
static_assert(ownedRelay<decltype(WorkflowBloc::openedFromTemplate)>);
static_assert(ownedRelay<decltype(WorkflowExecutor::state)>);
static_assert(ownedRelay<decltype(WorkflowExecutor::nodeResults)>);
static_assert(ownedRelay<decltype(WorkflowExecutor::stepRuns)>);
static_assert(ownedRelay<decltype(WorkflowExecutor::errorCount)>);
static_assert(ownedRelay<decltype(WorkflowExecutor::variablesObservable)>);
static_assert(ownedRelay<decltype(WorkflowExecutor::isPaused)>);
static_assert(ownedRelay<decltype(WorkflowExecutor::stepMode)>);
static_assert(ownedRelay<decltype(WorkflowExecutor::pendingStepCount)>);
static_assert(ownedRelay<decltype(WorkflowExecutor::activeNodeIds)>);
static_assert(ownedRelay<decltype(WorkflowExecutor::traversedEdgeIds)>);
// The check itself tells the two kinds apart.
static_assert(!ownedRelay<rx::BehaviorRelay<int>>);
// For a const R the parameter R& is a const reference, and accept() cannot be called through it.
// That is why a const accessor counts as read-only in the header scan below too.
static_assert(ownedRelay<const rx::BehaviorRelay<int>>, "a relay handed out as const is read-only");

// One report is filled across the whole tree: checkTree counts the headers and checkHeader adds to
// the other two fields. The counts let a test tell a tree without findings from a scan that saw
// nothing.
struct RelayReport {
    int headersRead = 0;
    // Counts declarations, not mentions: a declaration that names the type twice adds one.
    int ownedRelays = 0; // owned relays in public parts: what the rule wants there
    QStringList writable; // "src/<file>:<line>: <declaration>"
};

// A file that cannot be opened gives the same empty text as an empty file, and checkHeader finds
// nothing in it.
QString readText(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(f.readAll());
}

// The code of a header with comments, text and character literals and preprocessor lines
// blanked out, line breaks kept, so that positions still give line numbers.
QString codeOnly(const QString& text) {
    // Characters are replaced in place and never removed, so an offset in the result is the same
    // offset in the header.
    QString out = text;
    enum class In { code, lineComment, blockComment, text, character, rawText } in = In::code;
    QString rawEnd;
    // True while nothing but whitespace has come since the last line break; a '#' further along a
    // line starts no directive.
    bool lineStart = true;
    for (qsizetype i = 0; i < out.size(); ++i) {
        const QChar c = out[i];
        const QChar next = i + 1 < out.size() ? out[i + 1] : QChar();
        const auto blank = [&](qsizetype k) {
            if (out[k] != QLatin1Char('\n')) out[k] = QLatin1Char(' ');
        };
        switch (in) {
        case In::code:
            if (lineStart && c == QLatin1Char('#')) {
                // A directive runs to the end of the line, and on past escaped line breaks.
                while (i < out.size() && out[i] != QLatin1Char('\n')) {
                    if (out[i] == QLatin1Char('\\') && i + 1 < out.size() && out[i + 1] == QLatin1Char('\n')) ++i;
                    blank(i);
                    ++i;
                }
                // The loop stops on the line break or at the end of the text. Stepping back lets
                // the for loop's own ++i reach the break, and keeps out[i] below within range when
                // the directive is the last thing in the file.
                --i;
            } else if (c == QLatin1Char('/') && next == QLatin1Char('/')) {
                in = In::lineComment;
                blank(i);
            } else if (c == QLatin1Char('/') && next == QLatin1Char('*')) {
                in = In::blockComment;
                blank(i);
                blank(++i);
            } else if (c == QLatin1Char('R') && next == QLatin1Char('"') &&
                       (i == 0 || !(out[i - 1].isLetterOrNumber() || out[i - 1] == QLatin1Char('_')))) {
                // The delimiter lies between the quote and this parenthesis. For R"x(ab)x" the R
                // is at 0 and the parenthesis at 3, so the delimiter is "x" and rawEnd becomes )x"
                // with its quote.
                const qsizetype open = out.indexOf(QLatin1Char('('), i + 2);
                // With no parenthesis ahead this is no raw string; the break leaves the switch,
                // still in code, and the quote is read next as an ordinary one.
                if (open < 0) break;
                rawEnd = QLatin1Char(')') + out.mid(i + 2, open - i - 2) + QLatin1Char('"');
                in = In::rawText;
                for (qsizetype k = i + 1; k <= open; ++k) blank(k);
                i = open;
            } else if (c == QLatin1Char('"')) {
                in = In::text;
            } else if (c == QLatin1Char('\'') && !(i > 0 && out[i - 1].isDigit())) { // not a digit separator
                in = In::character;
            }
            break;
        case In::lineComment:
            if (c == QLatin1Char('\n')) in = In::code;
            else blank(i);
            break;
        case In::blockComment:
            if (c == QLatin1Char('*') && next == QLatin1Char('/')) {
                in = In::code;
                blank(i);
                // Moves past the '/' as well, or it could pair with a following '/' and open a
                // line comment.
                blank(++i);
            } else {
                blank(i);
            }
            break;
        case In::text:
        case In::character:
            if (c == QLatin1Char('\\')) {
                blank(i);
                if (i + 1 < out.size()) blank(++i);
            } else if (c == (in == In::text ? QLatin1Char('"') : QLatin1Char('\''))) {
                in = In::code;
            } else {
                // Braces, semicolons and colons inside literals must vanish, since checkHeader
                // takes them for structure: '{' would open a scope that nothing closes.
                blank(i);
            }
            break;
        case In::rawText:
            // Inside a raw string a backslash or a lone quote means nothing; the full closing
            // sequence alone ends it.
            if (out.mid(i, rawEnd.size()) == rawEnd) {
                for (qsizetype k = i; k < i + rawEnd.size() - 1; ++k) blank(k);
                // Leaves i on the closing quote, which the loop then steps over, so that it is not
                // read as the start of a new literal.
                i += rawEnd.size() - 1;
                in = In::code;
            } else {
                blank(i);
            }
            break;
        }
        // Looks at the blanked character, so a comment in front of a '#' counts as whitespace and
        // the directive is still recognised.
        lineStart = out[i] == QLatin1Char('\n') || (lineStart && out[i].isSpace());
    }
    return out;
}

// Reads one header: every relay that anyone may write (a value or event relay, not const)
// declared in a public part of a class, or at namespace level, is a finding.
void checkHeader(const QString& file, const QString& text, RelayReport& report) {
    // Matched against the whole text before a '{'. Refusing '(' and '=' keeps out a function that
    // returns a struct and a struct variable with an initialiser.
    static const QRegularExpression classHead(
        QStringLiteral(R"(^(?:template\s*<[^{}]*>\s*)?(?:class|struct|union)\b[^(=]*$)"));
    static const QRegularExpression namespaceHead(QStringLiteral(R"(^(?:inline\s+)?namespace\b[^(=;]*$)"));
    static const QRegularExpression accessLabel(
        QStringLiteral(R"(^(public|protected|private|signals|Q_SIGNALS)(?:\s+(?:slots|Q_SLOTS))?$)"));
    // The match takes in a leading const and the qualifiers, so its first word tells "const
    // rx::BehaviorRelay<" from a writable one. Inside "std::shared_ptr<rx::BehaviorRelay<int>>" it
    // starts at "rx::".
    static const QRegularExpression writableRelay(
        QStringLiteral(R"((?:\bconst\s+)?(?:\b\w+\s*::\s*)*\b(?:BehaviorRelay|PublishRelay)\s*<)"));
    // Hides the variable template of the same name for the rest of this function.
    static const QRegularExpression ownedRelay(QStringLiteral(R"(\bOwnedRelay\s*<)"));

    // The kind other stands for function bodies, braced initialisers, enums and whatever else is
    // neither class nor namespace; declarations in there are not judged.
    enum class Kind { namespaceBody, classBody, other };
    struct Scope {
        Kind kind;
        bool publicPart;       // the part of this class the declaration stands in
        bool reachable = true; // every enclosing class is public where this one stands
    };
    // The bottom scope is the file itself. It is never popped, so scopes.back() is always valid.
    std::vector<Scope> scopes{{Kind::namespaceBody, true}};
    static const QRegularExpression enumHead(QStringLiteral(R"(\benum\b)"));
    // A body opened by class starts private, one opened by struct or union starts public.
    static const QRegularExpression classKeyFirst(QStringLiteral(R"(^(?:template\s*<[^{}]*>\s*)?class\b)"));
    const QString code = codeOnly(text);
    qsizetype start = 0; // where the statement under way began

    const auto lineAt = [&](qsizetype position) { return int(code.left(position).count(QLatin1Char('\n'))) + 1; };
    // A declaration ends at ';', or at '{' where a body or braced initialiser begins.
    const auto declarationEnds = [&](qsizetype end) {
        const Scope& scope = scopes.back();
        // A member has to be public in its own class and each enclosing class has to be reachable:
        // a public member of a struct nested in a private part is passed over.
        if (scope.kind == Kind::other || !scope.publicPart || !scope.reachable) return;
        // Kept with its original spacing, because match offsets in it are added to start. The
        // statement often begins on the line of the previous one, so the line number is taken from
        // the match.
        const QString head = code.mid(start, end - start);
        if (head.trimmed().startsWith(QLatin1String("using"))) return; // a name for the type, not a relay
        if (head.contains(ownedRelay)) ++report.ownedRelays;
        for (auto it = writableRelay.globalMatch(head); it.hasNext();) {
            const auto match = it.next();
            // Goes on to the next match instead of giving up, so a const relay in a declaration
            // does not hide a writable one after it.
            if (match.captured().startsWith(QLatin1String("const"))) continue;
            report.writable << QStringLiteral("src/%1:%2: %3")
                                   .arg(file)
                                   .arg(lineAt(start + match.capturedStart()))
                                   .arg(head.simplified());
            // One finding per declaration is enough, even if it names several writable relays.
            break;
        }
    };

    for (qsizetype i = 0; i < code.size(); ++i) {
        const QChar c = code[i];
        if (c == QLatin1Char(';')) {
            declarationEnds(i);
            start = i + 1;
        } else if (c == QLatin1Char('{')) {
            // Must run before the push below, as it judges the declaration by the scope around it.
            // For "relay{0};" the finding is made here; the ';' after the closing brace then sees
            // an empty statement, so nothing is reported twice.
            declarationEnds(i);
            const QString head = code.mid(start, i - start).simplified();
            // Refers into the vector, so it must not be used once push_back has run, which may
            // move the elements.
            const Scope& outer = scopes.back();
            if (outer.kind != Kind::other && head.contains(classHead) && !head.contains(enumHead))
                scopes.push_back({Kind::classBody, !head.contains(classKeyFirst), outer.reachable && outer.publicPart});
            else if (outer.kind == Kind::namespaceBody && head.contains(namespaceHead))
                scopes.push_back({Kind::namespaceBody, true});
            else
                scopes.push_back({Kind::other, false});
            start = i + 1;
        } else if (c == QLatin1Char('}')) {
            // A surplus '}' leaves the file's own scope in place.
            if (scopes.size() > 1) scopes.pop_back();
            start = i + 1;
        } else if (c == QLatin1Char(':') && scopes.back().kind == Kind::classBody) {
            // Either half of a '::' is ignored. Other single colons, as in a base list, a
            // bit-field or a constructor's initialisers, fail the label pattern and leave the
            // statement running.
            const bool doubled = (i + 1 < code.size() && code[i + 1] == QLatin1Char(':')) ||
                                 (i > 0 && code[i - 1] == QLatin1Char(':'));
            const QString head = code.mid(start, i - start).simplified();
            if (!doubled && head.contains(accessLabel)) {
                // Signals and public slots count as public, since just the private and protected
                // labels close the part.
                scopes.back().publicPart = !head.startsWith(QLatin1String("private")) &&
                                           !head.startsWith(QLatin1String("protected"));
                // Drops the label from the next statement; with "public:" in front, a nested
                // struct would not match the anchored class pattern.
                start = i + 1;
            }
        }
    }
}

// Every header below src/ but outside rx/ and ui/.
RelayReport checkTree(const QString& root) {
    RelayReport report;
    const QDir src(root + QStringLiteral("/src"));
    QDirIterator it(src.path(), {QStringLiteral("*.h"), QStringLiteral("*.hpp")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = src.relativeFilePath(it.next());
        // The paths are relative to src/ and the slash is part of the prefix, so a folder whose
        // name merely begins with "ui" is still read.
        if (file.startsWith(QLatin1String("rx/")) || file.startsWith(QLatin1String("ui/"))) continue;
        ++report.headersRead;
        checkHeader(file, readText(src.filePath(file)), report);
    }
    // The directory iterator promises no order; sorting gives a stable list to print and compare.
    report.writable.sort();
    return report;
}

TEST(OwnedRelaysTest, NoHeaderHandsOutAWritableRelay) {
    const RelayReport report = checkTree(QStringLiteral(OSTREL_SOURCE_ROOT));
    // The check reads the real headers and sees the owners' relays, or it proves nothing.
    EXPECT_GT(report.headersRead, 100);
    // 44 is the number of owner relays asserted at the top of this file. It is a lower bound, so
    // adding a relay does not fail the test, while a scan that loses sight of some does.
    EXPECT_GE(report.ownedRelays, 44);
    EXPECT_TRUE(report.writable.isEmpty()) << report.writable.join('\n').toStdString();
}

// One planted header per case, read as the real ones are.
TEST(OwnedRelaysTest, FindsEachPlantedWritableRelayAndOnlyThose) {
    struct Case {
        const char* name;
        // Relative to src/. The folder matters to the result, as rx/ and ui/ are exempt.
        const char* file;
        const char* text;
        // Line numbers here count within the planted text alone; an empty list means that the
        // header must give no finding.
        QStringList expected;
    };
    const std::vector<Case> cases = {
        {"an owned relay", "state/Store.h",
         "class Store {\npublic:\n    rx::OwnedRelay<int, Store> relay{0};\n};\n", {}},
        {"a private value relay", "state/Store.h",
         "class Store {\n    rx::BehaviorRelay<int> m_relay{0};\npublic:\n    int x;\n};\n", {}},
        {"a read-only accessor", "ble/Device.h",
         "class Device {\npublic:\n    const rx::BehaviorRelay<QString>& nameRelay() const { return m_name; }\n"
         "private:\n    rx::BehaviorRelay<QString> m_name;\n};\n",
         {}},
        {"a local in a function body", "state/Store.h",
         "class Store {\npublic:\n    void f() {\n        rx::BehaviorRelay<int> local{0};\n    }\n};\n", {}},
        {"mentions in comments and texts", "state/Store.h",
         "// rx::BehaviorRelay<int> old;\nclass Store {\npublic:\n    /* rx::PublishRelay<int> e; */\n"
         "    QString s = \"rx::BehaviorRelay<int> r;\";\n    QString raw = R\"(rx::BehaviorRelay<int> r;)\";\n};\n",
         {}},
        {"a protected member", "state/Store.h",
         "class Store {\nprotected:\n    rx::BehaviorRelay<int> relay{0};\n};\n", {}},
        {"a public value relay", "state/Store.h",
         "namespace ostrel {\nclass Store {\npublic:\n    rx::BehaviorRelay<int> relay{0};\n};\n}\n",
         {"src/state/Store.h:4: rx::BehaviorRelay<int> relay"}},
        {"a struct's member, public by default", "state/Store.h",
         "struct Store {\n    rx::BehaviorRelay<QList<int>> items{{}};\n};\n",
         {"src/state/Store.h:2: rx::BehaviorRelay<QList<int>> items"}},
        {"a public event relay", "state/Store.h", "class Store {\npublic:\n    rx::PublishRelay<int> events;\n};\n",
         {"src/state/Store.h:3: rx::PublishRelay<int> events"}},
        {"a writable accessor", "state/Store.h",
         "class Store {\npublic:\n    rx::BehaviorRelay<int>& relay() { return m_relay; }\nprivate:\n"
         "    rx::BehaviorRelay<int> m_relay{0};\n};\n",
         {"src/state/Store.h:3: rx::BehaviorRelay<int>& relay()"}},
        {"a private nested class's member", "workspace/Sync.h",
         "class Sync {\n    struct Inner {\n        rx::BehaviorRelay<int> count{0};\n    };\npublic:\n    int x;\n};\n", {}},
        {"a public nested class's member", "workspace/Sync.h",
         "class Sync {\npublic:\n    struct Inner {\n        rx::BehaviorRelay<int> count{0};\n    };\n};\n",
         {"src/workspace/Sync.h:4: rx::BehaviorRelay<int> count"}},
        {"a class whose name holds a keyword", "state/EnumStore.h",
         "class EnumStore {\npublic:\n    rx::BehaviorRelay<int> relay{0};\n};\n",
         {"src/state/EnumStore.h:3: rx::BehaviorRelay<int> relay"}},
        {"back to public after a private part", "workspace/Sync.h",
         "class Sync : public QObject {\nprivate:\n    int m;\npublic slots:\n    void f();\npublic:\n"
         "    std::shared_ptr<rx::BehaviorRelay<int>> shared;\n};\n",
         {"src/workspace/Sync.h:7: std::shared_ptr<rx::BehaviorRelay<int>> shared"}},
        {"a relay at namespace level", "state/Globals.h", "namespace ostrel {\ninline rx::BehaviorRelay<int> counter{0};\n}\n",
         {"src/state/Globals.h:2: inline rx::BehaviorRelay<int> counter"}},
        {"a view's own state", "ui/main/View.h", "class View {\npublic:\n    rx::BehaviorRelay<int> state{0};\n};\n", {}},
        {"the relays themselves", "rx/Relay.h", "struct Holder {\n    rx::BehaviorRelay<int> relay{0};\n};\n", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new directory per case keeps the header of one case out of the scan of the next.
        QTemporaryDir root;
        ASSERT_TRUE(root.isValid());
        const QString full = root.filePath(QStringLiteral("src/") + QLatin1String(c.file));
        ASSERT_TRUE(QDir().mkpath(QFileInfo(full).path()));
        QFile f(full);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray("#pragma once\n#include \"rx/Relay.h\"\n") + c.text);
        // Closing flushes the buffered text to disk before checkTree opens the file by its path.
        f.close();

        QStringList expected;
        // The planted text starts on the header's third line.
        for (const QString& finding : c.expected) {
            const QStringList parts = finding.split(QLatin1Char(':'));
            expected << QStringLiteral("%1:%2:%3").arg(parts[0]).arg(parts[1].toInt() + 2).arg(finding.section(QLatin1Char(':'), 2));
        }
        EXPECT_EQ(checkTree(root.path()).writable.join('\n').toStdString(), expected.join('\n').toStdString());
    }
}

} // namespace
} // namespace ostrel::test
