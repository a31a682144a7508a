// The summary of each outside-reaching node, the reference and column rules behind "Sends:", and
// the review's items with their starting choices.

#include "PermissionTestSupport.h"

#include "ui/editor/permissions/GatedNodeSummary.h"

#include <QLabel>
#include <QTextEdit>

using namespace ostrel;
using namespace ostrel::test;
using namespace Qt::StringLiterals;
using Info = WorkflowPermissionInfo;
using Choice = WorkflowPermissionChoice;

namespace {

struct KindCase {
    const char* name;
    WorkflowNode node;
    QString method;
    QString destination;
    QStringList variables;
    bool inlineContent;
    QStringList lines; // what the summary shows, top to bottom
};

WorkflowNode http(const QString& label, WorkflowHttpMethod method, const QString& url, const QString& headers,
                  const QString& body) {
    return stepNode(K::httpRequest, [&](WorkflowStepConfig& c) {
        c.label = label;
        c.httpMethod = method;
        c.httpUrl = url;
        c.httpHeaders = headers;
        c.httpBody = body;
    });
}

WorkflowNode saveFile(const QString& path, const QString& variable, const QString& body) {
    return stepNode(K::saveToFile, [&](WorkflowStepConfig& c) {
        c.filePath = path;
        c.saveVariableName = variable;
        c.httpBody = body;
    });
}

WorkflowNode gps(WorkflowGPSMode mode, const QString& output) {
    return stepNode(K::gps, [&](WorkflowStepConfig& c) {
        c.gpsMode = mode;
        c.gpsOutputName = output;
    });
}

} // namespace

TEST(PermissionInfo, EachOutsideReachingKindIsSummarisedWithWhatItSendsAndWhere) {
    using M = WorkflowHttpMethod;
    const QString httpName = displayName(K::httpRequest);
    const QList<KindCase> cases = {
        {"patch with a reference in URL and headers", http({}, M::patch, u"/devices/${deviceId}"_s, u"X-Id: ${deviceId}"_s, {}),
         u"PATCH"_s, u"/devices/${deviceId}"_s, {u"deviceId"_s}, false,
         {u"PATCH "_s + httpName, u"/devices/${deviceId}"_s, u"Sends: ${deviceId}"_s}},
        {"body without references is inline content", http(u"Post it"_s, M::post, u"https://h.example/a"_s, {}, u"hello"_s),
         u"POST"_s, u"https://h.example/a"_s, {}, true,
         {u"POST Post it"_s, u"https://h.example/a"_s, u"Sends inline content"_s}},
        {"a referenced body shows only the variables", http({}, M::put, u"https://h.example/${b}"_s, {}, u"t=${temp}"_s),
         u"PUT"_s, u"https://h.example/${b}"_s, {u"b"_s, u"temp"_s}, true,
         {u"PUT "_s + httpName, u"https://h.example/${b}"_s, u"Sends: ${b}, ${temp}"_s}},
        // A password in the URL is masked here too, whatever characters it holds.
        {"a password in the URL", http({}, M::get, u"https://alice:s3cretPW@h.example/a"_s, {}, {}), u"GET"_s,
         u"https://alice:\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022@h.example/a"_s, {}, false,
         {u"GET "_s + httpName, u"https://alice:\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022@h.example/a"_s}},
        {"a slash in the URL's password", http({}, M::get, u"https://bob:pa/ss99@h.example/a"_s, {}, {}), u"GET"_s,
         u"https://bob:\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022@h.example/a"_s, {}, false,
         {u"GET "_s + httpName, u"https://bob:\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022@h.example/a"_s}},
        {"a label of spaces is kept", http(u"   "_s, M::get, {}, {}, {}), u"GET"_s, {}, {}, false, {u"GET    "_s}},
        {"delete", http({}, M::delete_, u"u"_s, {}, {}), u"DELETE"_s, u"u"_s, {}, false, {u"DELETE "_s + httpName, u"u"_s}},
        {"csv columns", stepNode(K::appendCSV, [](auto& c) { c.filePath = u"log.csv"_s; c.csvColumns = u" temp, ,hum ,temp"_s; }),
         u"APPEND CSV"_s, u"log.csv"_s, {u"hum"_s, u"temp"_s, u"temp"_s}, false,
         {u"APPEND CSV "_s + displayName(K::appendCSV), u"log.csv"_s, u"Sends: ${hum}, ${temp}, ${temp}"_s}},
        {"save file with a variable", saveFile(u"out.txt"_s, u"payload"_s, u"ignored ${x}"_s), u"WRITE FILE"_s,
         u"out.txt"_s, {u"payload"_s}, false,
         {u"WRITE FILE "_s + displayName(K::saveToFile), u"out.txt"_s, u"Sends: ${payload}"_s}},
        {"save file of its own text, not searched", saveFile(u"out.txt"_s, {}, u"v=${x}"_s), u"WRITE FILE"_s,
         u"out.txt"_s, {}, true, {u"WRITE FILE "_s + displayName(K::saveToFile), u"out.txt"_s, u"Sends inline content"_s}},
        {"save file with neither", saveFile({}, {}, {}), u"WRITE FILE"_s, {}, {}, false,
         {u"WRITE FILE "_s + displayName(K::saveToFile)}},
        {"gps current location", gps(WorkflowGPSMode::currentLocation, u"here"_s), u"LOCATION"_s,
         u"current location \u2192 ${here}"_s, {}, false,
         {u"LOCATION "_s + displayName(K::gps), u"current location \u2192 ${here}"_s}},
        {"gps manual", gps(WorkflowGPSMode::manualInput, u"location"_s), u"LOCATION"_s,
         u"manual coordinate \u2192 ${location}"_s, {}, false,
         {u"LOCATION "_s + displayName(K::gps), u"manual coordinate \u2192 ${location}"_s}},
    };
    for (const KindCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<Info::GatedNode> gated = Info::gatedNode(c.node);
        ASSERT_TRUE(gated);
        EXPECT_EQ(gated->id, c.node.id);
        EXPECT_EQ(gated->name, c.node.config->label.isEmpty() ? displayName(c.node.config->kind) : c.node.config->label);
        EXPECT_EQ(gated->method, c.method);
        EXPECT_EQ(gated->destination, c.destination);
        EXPECT_EQ(gated->variables, c.variables);
        EXPECT_EQ(gated->hasInlineContent, c.inlineContent);

        GatedNodeSummary summary(*gated);
        EXPECT_EQ(summary.lines(), c.lines);
        EXPECT_EQ(summary.destination() != nullptr, !c.destination.isEmpty());
        if (summary.destination()) {
            // The user can select and copy it.
            EXPECT_TRUE(summary.destination()->textInteractionFlags() & Qt::TextSelectableByMouse);
            EXPECT_TRUE(summary.destination()->isReadOnly());
        }
    }
}

TEST(PermissionInfo, OnlyTheFourOutsideKindsAreGatedInDocumentOrder) {
    const WorkflowNode start = stepNode(K::start);
    const WorkflowNode connect = stepNode(K::connect);
    const WorkflowNode read = stepNode(K::readCharacteristic);
    const WorkflowNode csv = stepNode(K::appendCSV);
    const WorkflowNode web = stepNode(K::httpRequest);
    for (const WorkflowNode& node : {start, connect, read}) EXPECT_FALSE(Info::gatedNode(node));

    EXPECT_TRUE(Info::gatedNodes({start, connect, read}).isEmpty());
    const QList<Info::GatedNode> gated = Info::gatedNodes({start, csv, connect, web});
    ASSERT_EQ(gated.size(), 2);
    EXPECT_EQ(gated[0].id, csv.id);
    EXPECT_EQ(gated[1].id, web.id);
    WorkflowPermissionStore store;
    EXPECT_TRUE(permissionSheetItems({start, read}, u"/k.ostrel"_s, store).isEmpty());
}

TEST(PermissionInfo, ReferencesAreFoundByTheCharactersAReaderSees) {
    struct Case {
        const char* name;
        QStringList texts;
        QStringList names;
    };
    const QList<Case> cases = {
        {"two in a path", {u"/devices/${deviceId}/read?v=${reading}"_s}, {u"deviceId"_s, u"reading"_s}},
        {"the first closing brace ends the name", {u"${a${b}}"_s}, {u"a${b"_s}},
        {"a dollar before the opening one", {u"$${x}"_s}, {u"x"_s}},
        {"never closed", {u"${open"_s}, {}},
        {"empty braces are no name, scanning goes on", {u"${}${z}"_s}, {u"z"_s}},
        {"names are not trimmed", {u"${ a b }"_s}, {u" a b "_s}},
        {"listed once across texts", {u"${id}"_s, u"X: ${id}"_s, u"${id}${ID}"_s}, {u"ID"_s, u"id"_s}},
        {"a closing brace with a mark on it is no brace", {u"${a}\u0301 ${b}"_s}, {u"a}\u0301 ${b"_s}},
        {"an opening brace with a mark on it is no brace", {u"${\u0301x}"_s}, {}},
        {"a dollar with a mark on it is no dollar", {u"$\u0301{x}"_s}, {}},
        {"a flag inside a name stays whole", {u"${\U0001F1ED\U0001F1FA}"_s}, {u"\U0001F1ED\U0001F1FA"_s}},
        // By code point U+FF21 comes before U+1F600; by UTF-16 unit the emoji's surrogate would.
        {"ordered by code point", {u"${\U0001F600}${\uFF21}${b}${B}"_s}, {u"B"_s, u"b"_s, u"\uFF21"_s, u"\U0001F600"_s}},
        {"nothing", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Info::referencedVariables(c.texts), c.names);
    }
}

TEST(PermissionInfo, CsvColumnsAreTrimmedOfSpacesAndTabsAndSortedWithDuplicates) {
    struct Case {
        QString columns;
        QStringList names;
    };
    const QList<Case> cases = {
        {u" temp, ,hum ,temp"_s, {u"hum"_s, u"temp"_s, u"temp"_s}},
        {u"b,B,a,A"_s, {u"A"_s, u"B"_s, u"a"_s, u"b"_s}},
        {u"\tx\t,  y"_s, {u"x"_s, u"y"_s}},
        {u"b,a\n"_s, {u"a\n"_s, u"b"_s}}, // line breaks are not trimmed
        {u",,, ,\t,"_s, {}},
        {QString(), {}},
        {u"\U0001F600,\uFF21"_s, {u"\uFF21"_s, u"\U0001F600"_s}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.columns.toStdString());
        EXPECT_EQ(Info::csvColumnNames(c.columns), c.names);
    }
}

class PermissionItems : public PermissionFixture {};

TEST_F(PermissionItems, StartOnTheDecisionStoredForThisFileAndThisReachElseOnApprove) {
    const WorkflowNode start = stepNode(K::start);
    WorkflowNode skipped = httpTo(u"https://a.example/x"_s);
    const WorkflowNode approved = csvInto(u"a.csv"_s);
    const WorkflowNode fresh = manualGps();
    WorkflowNode moved = httpTo(u"https://b.example/x"_s);
    const QList<WorkflowNode> nodes{start, skipped, approved, fresh, moved};
    const auto key = WorkflowPermissionStore::fileKey(folder.filePath(u"Poll.ostrel"_s));
    const auto otherKey = WorkflowPermissionStore::fileKey(folder.filePath(u"Other.ostrel"_s));
    store->setDecision(P::skip, key, skipped);
    store->setDecision(P::approve, key, approved);
    store->setDecision(P::skip, otherKey, fresh);  // another file's decision
    store->setDecision(P::skip, key, moved);
    moved.config.edit().httpUrl = u"https://elsewhere.example/x"_s; // decided for another reach
    store->setDecision(P::skip, key, stepNode(K::httpRequest)); // a node no longer in the document

    auto initial = [](const QList<WorkflowPermissionSheetItem>& items) {
        QList<Choice> out;
        for (const auto& item : items) out.append(item.initial);
        return out;
    };
    const QList<WorkflowNode> now{start, skipped, approved, fresh, moved};
    const auto items = permissionSheetItems(now, key, *store);
    ASSERT_EQ(items.size(), 4);
    EXPECT_EQ(items[0].node, *Info::gatedNode(skipped));
    EXPECT_EQ(initial(items), (QList<Choice>{Choice::skip, Choice::approve, Choice::approve, Choice::approve}));
    // Without a file every item starts on Approve, whatever the store holds.
    EXPECT_EQ(initial(permissionSheetItems(now, std::nullopt, *store)), QList<Choice>(4, Choice::approve));
    // The store is read at the moment of the call.
    store->clearDecision(key, skipped.id);
    EXPECT_EQ(initial(permissionSheetItems(now, key, *store)), QList<Choice>(4, Choice::approve));
}
