/*
 * Remembers, per workflow file and node, what was decided about steps that need permission, and
 * ties each decision to a fingerprint of what the step reaches. The relay holds the whole state:
 * setDecision and clearDecision change a copy and put it back, and the subscription made in the
 * constructor then saves it. decision compares the stored fingerprint with the node's present one,
 * so a decision lapses when the step's reach changes. Two free functions beside the store collect
 * variable names from step texts and CSV column lists.
 */
#include "workflow/executor/WorkflowPermissionStore.h"

#include "workflow/executor/WorkflowStepExecution.h"

#include "state/PreferenceRecord.h"
#include "storage/OutsidePath.h"
#include "text/TextRules.h"

#include <QCryptographicHash>
#include <QDir>
#include <QTextBoundaryFinder>

#include <algorithm>

namespace ostrel {

namespace {

// The text cut into the characters a reader sees.
QStringList graphemes(const QString& text) {
    // The finder starts at position 0, so each step yields the piece up to the next boundary; an
    // empty text yields no pieces.
    QStringList out;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    while (finder.toNextBoundary() != -1) {
        const qsizetype end = finder.position();
        out.append(text.mid(start, end - start));
        start = end;
    }
    return out;
}

// Whether `a` comes before `b` by Unicode code point (not by UTF-16 unit, which puts characters
// beyond U+FFFF before U+E000–U+FFFF).
bool codePointLess(const QString& a, const QString& b) {
    const QList<uint> ua = a.toUcs4();
    const QList<uint> ub = b.toUcs4();
    return std::lexicographical_compare(ua.cbegin(), ua.cend(), ub.cbegin(), ub.cend());
}

void sortByCodePoint(QStringList& names) { std::stable_sort(names.begin(), names.end(), &codePointLess); }

} // namespace

// Finds each "${name}" and returns the names without duplicates, sorted: "${b} ${a} ${b}" gives a,
// b. Comparing whole graphemes means that a brace carrying a combining mark does not count as a
// brace.
QStringList referencedVariableNames(const QStringList& texts) {
    const QString dollar = QStringLiteral("$");
    const QString open = QStringLiteral("{");
    const QString close = QStringLiteral("}");
    QStringList names;
    for (const QString& text : texts) {
        const QStringList chars = graphemes(text);
        qsizetype i = 0;
        while (i < chars.size()) {
            if (chars[i] != dollar || i + 1 >= chars.size() || chars[i + 1] != open) {
                ++i;
                continue;
            }
            // The name runs to the first closing brace, with no nesting: "${a${b}" gives the
            // single name "a${b".
            qsizetype end = i + 2;
            while (end < chars.size() && chars[end] != close) ++end;
            // An opening that is never closed adds no name; the scan just moves on by one
            // character.
            if (end >= chars.size()) {
                ++i;
                continue;
            }
            QString name;
            for (qsizetype k = i + 2; k < end; ++k) name += chars[k];
            if (!name.isEmpty() && !names.contains(name)) names.append(name);
            i = end + 1;
        }
    }
    sortByCodePoint(names);
    return names;
}

// Unlike referencedVariableNames, this keeps duplicates: "b, a,,b" gives a, b, b.
QStringList csvColumnVariableNames(const QString& csvColumns) {
    QStringList names;
    for (const QString& piece : csvColumns.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QString name = trimSpacesAndTabs(piece);
        if (!name.isEmpty()) names.append(name);
    }
    sortByCodePoint(names);
    return names;
}

namespace {
// Declared ahead because the constructor needs it, while its definition sits with the other JSON
// readers further down.
std::optional<WorkflowPermissionStore::State> decodePermissionState(const JsonValue& json);
} // namespace

WorkflowPermissionStore& WorkflowPermissionStore::shared() {
    // Never released: decisions may be read until the very end of the process.
    static auto* store = new WorkflowPermissionStore();
    return *store;
}

// The order here matters. The stored state enters the relay before anything subscribes, and
// skip(1) then passes over the value the relay already holds. Subscribing first would make loading
// count as a change and save the record again.
WorkflowPermissionStore::WorkflowPermissionStore() {
    // A record that cannot be read is kept and told; the decisions start empty, and each gated
    // step is asked about again.
    if (const std::optional<JsonDocument> stored = loadPreferenceRecord(settingsKey)) {
        if (std::optional<State> state = decodePermissionState(*stored)) relay.accept(*state);
        else
            keepDamagedPreferenceRecord(settingsKey,
                                        QStringLiteral("it does not hold each workflow's decisions as they are stored"));
    }
    // What was read is never written back by itself: only a change saves.
    m_bag += relay.asObservable().skip(1).subscribe([](const State& state) { save(state); });
}

// A document without a location has no key. Without a key decision finds nothing, and setDecision
// and clearDecision do nothing, so choices for such a document are not kept here.
std::optional<QString> WorkflowPermissionStore::fileKey(const std::optional<QString>& fileLocation) {
    if (!fileLocation || fileLocation->isEmpty()) return std::nullopt;
    QString path = cleanOutsidePath(*fileLocation);
    return path;
}

bool WorkflowPermissionStore::isGated(WorkflowStepKind kind) {
    return stepExecution(kind).permission != WorkflowStepPermission::none;
}

// Hashes the step kind followed by each bound setting on its own line, in the order given; a kind
// without a reach function is bound by its kind alone. The record thus holds 64 hex digits instead
// of the settings. Any change to how this text is built makes the stored decisions stop matching,
// and those steps count as undecided again.
QString WorkflowPermissionStore::reachFingerprint(const WorkflowStepConfig& c) {
    QString reach = toRaw(c.kind);
    if (const auto reachOf = stepExecution(c.kind).reach)
        for (const QString& setting : reachOf(c).boundTo) reach += QLatin1Char('\n') + setting;
    return QString::fromLatin1(QCryptographicHash::hash(reach.toUtf8(), QCryptographicHash::Sha256).toHex());
}

// This form is the key in both maps and in the saved record, so changing its case or braces would
// leave stored decisions unfound.
QString WorkflowPermissionStore::nodeIdText(const QUuid& id) { return id.toString(QUuid::WithoutBraces).toUpper(); }

// Gives none for a missing key, file or node, and also when the fingerprints differ. An absent
// fingerprint reads as an empty string, which never equals a 64-digit hash. It does not ask
// whether the step is gated; decisions does that.
std::optional<WorkflowNodePermission> WorkflowPermissionStore::decision(const std::optional<QString>& key,
                                                                       const WorkflowNode& node) const {
    if (!key) return std::nullopt;
    // A local copy, since the iterators below point into it.
    const State state = relay.value();
    const QString id = nodeIdText(node.id);
    auto file = state.files.constFind(*key);
    if (file == state.files.cend()) return std::nullopt;
    auto found = file->constFind(id);
    if (found == file->cend()) return std::nullopt;
    // A decision made for another reach (or stored without one) does not cover this node now.
    if (state.reach.value(*key).value(id) != reachFingerprint(*node.config)) return std::nullopt;
    return *found;
}

// Nodes missing from the result are either not gated or still undecided. Stored entries for nodes
// no longer in the document do not appear.
WorkflowPermissionStore::Decisions WorkflowPermissionStore::decisions(const std::optional<QString>& key,
                                                                      const WorkflowDocument& document) const {
    Decisions out;
    for (const WorkflowNode& node : document.nodes) {
        if (!isGated(node.config->kind)) continue;
        if (auto d = decision(key, node)) out.insert(nodeIdText(node.id), *d);
    }
    return out;
}

// Replaces any earlier decision for the node. Decision and fingerprint go out in one accept, so no
// subscriber sees one without the other. If a bound setting is edited afterwards, the entry stays
// stored but no longer counts; setting it back makes it count again.
void WorkflowPermissionStore::setDecision(WorkflowNodePermission decision, const std::optional<QString>& key,
                                          const WorkflowNode& node) {
    if (!key) return;
    State state = relay.value();
    const QString id = nodeIdText(node.id);
    state.files[*key].insert(id, decision);
    state.reach[*key].insert(id, reachFingerprint(*node.config));
    relay.accept(std::move(state));
}

void WorkflowPermissionStore::clearDecision(const std::optional<QString>& key, const QUuid& nodeId) {
    if (!key) return;
    State state = relay.value();
    auto file = state.files.find(*key);
    if (file == state.files.end()) return;
    const QString id = nodeIdText(nodeId);
    // Nothing was stored for this node, so the relay is left alone and no save follows.
    if (file->remove(id) == 0) return;
    // Empty maps are dropped so that the record keeps no files without decisions. The iterator is
    // invalid after the erase and is not used again.
    if (file->isEmpty()) state.files.erase(file);
    // Looked up separately, because a record stored without fingerprints has no entry here.
    if (auto r = state.reach.find(*key); r != state.reach.end()) {
        r->remove(id);
        if (r->isEmpty()) state.reach.erase(r);
    }
    relay.accept(std::move(state));
}

namespace {

// {"files":{key:{id:"approve"|"skip"}}, "reach":{key:{id:fingerprint}}}: the decisions keep
// their established shape; readers that know only "files" still read them.
template <class Value, class Write>
void writeByFile(JsonWriter& out, const char* name, const QMap<QString, QMap<QString, Value>>& byFile, Write write) {
    // QMap iterates in key order, so equal states are written as equal text.
    out.key(name).beginObject();
    for (auto f = byFile.cbegin(); f != byFile.cend(); ++f) {
        out.key(f.key()).beginObject();
        for (auto d = f->cbegin(); d != f->cend(); ++d) {
            out.key(d.key());
            write(d.value());
        }
        out.endObject();
    }
    out.endObject();
}

// Both encode and save write through this function, so a change of shape here must be matched in
// decodePermissionState.
void writeState(JsonWriter& out, const WorkflowPermissionStore::State& state) {
    out.beginObject();
    writeByFile(out, "files", state.files, [&](WorkflowNodePermission d) { out.text(rawText(d)); });
    writeByFile(out, "reach", state.reach, [&](const QString& print) { out.text(print); });
    out.endObject();
}

// Each file key's object of node ids and their texts; none when anything in it is not so.
template <class Value, class Read>
std::optional<QMap<QString, QMap<QString, Value>>> readByFile(const JsonValue& object, Read read) {
    // One wrong entry rejects the whole object. A partial result would look valid to the
    // constructor, and the next change would then save it without the entries that were passed
    // over.
    if (!object.IsObject()) return std::nullopt;
    QMap<QString, QMap<QString, Value>> byFile;
    for (const auto& file : object.GetObject()) {
        if (!file.value.IsObject()) return std::nullopt;
        QMap<QString, Value> entries;
        for (const auto& entry : file.value.GetObject()) {
            if (!entry.value.IsString()) return std::nullopt;
            // Fails for a decision text that is not one of the known ones; the reader used for
            // fingerprints accepts every string.
            const std::optional<Value> value = read(entry.value);
            if (!value) return std::nullopt;
            entries.insert(jsonText(entry.name), *value);
        }
        byFile.insert(jsonText(file.name), entries);
    }
    return byFile;
}

// The state a stored JSON object holds; none when anything in it is not as stored.
std::optional<WorkflowPermissionStore::State> decodePermissionState(const JsonValue& json) {
    using State = WorkflowPermissionStore::State;
    if (!json.IsObject()) return std::nullopt;
    const JsonValue* files = jsonMember(json, "files");
    // The decisions are required, while the fingerprints below are optional.
    if (!files) return std::nullopt;
    auto decisions = readByFile<WorkflowNodePermission>(*files, [](const JsonValue& v) {
        return fromRawUtf8<WorkflowNodePermission>(std::string_view(v.GetString(), v.GetStringLength()));
    });
    if (!decisions) return std::nullopt;
    State state;
    state.files = std::move(*decisions);
    // A record without "reach" still loads, but decision then covers none of its entries until
    // each is decided again. A "reach" that is present and malformed rejects the record.
    if (const JsonValue* reach = jsonMember(json, "reach")) {
        auto prints = readByFile<QString>(*reach, [](const JsonValue& v) { return std::optional<QString>(jsonText(v)); });
        if (!prints) return std::nullopt;
        state.reach = std::move(*prints);
    }
    return state;
}

} // namespace

// Gives an empty array when the writer has no finished text to hand over.
QByteArray WorkflowPermissionStore::encode(const State& state) {
    JsonWriter out;
    writeState(out, state);
    return out.take().value_or(QByteArray());
}

std::optional<WorkflowPermissionStore::State> WorkflowPermissionStore::decode(const QByteArray& text) {
    JsonDocument json;
    // parseJson reports failure through its result, so a true value here means that the text could
    // not be parsed.
    if (parseJson(text, json)) return std::nullopt;
    return decodePermissionState(json);
}

// Runs for each change after loading, and writes the whole state every time, not just the entry
// that changed.
void WorkflowPermissionStore::save(const State& state) {
    // A state that cannot be encoded is not saved; the stored value stays as it was.
    JsonWriter record;
    writeState(record, state);
    savePreferenceRecord(settingsKey, record);
}

} // namespace ostrel
