#include "workflow/executor/WorkflowPermissionStore.h"

#include "workflow/executor/WorkflowStepExecution.h"

#include "state/PreferenceRecord.h"
#include "storage/OutsidePath.h"
#include "text/TextRules.h"

#include <nlohmann/json.hpp>

#include <QCryptographicHash>
#include <QDir>

namespace ostrel {

namespace {

QString fromStd(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

} // namespace

WorkflowPermissionStore& WorkflowPermissionStore::shared() {
    // Never released: decisions may be read until the very end of the process.
    static auto* store = new WorkflowPermissionStore();
    return *store;
}

WorkflowPermissionStore::WorkflowPermissionStore() {
    if (std::optional<nlohmann::json> stored = loadPreferenceRecord(settingsKey)) {
        if (std::optional<State> state = decode(QByteArray::fromStdString(stored->dump()))) relay.accept(*state);
    }
    // What was read is never written back by itself: only a change saves.
    m_bag += relay.asObservable().skip(1).subscribe([](const State& state) { save(state); });
}

std::optional<QString> WorkflowPermissionStore::fileKey(const std::optional<QString>& fileLocation) {
    if (!fileLocation || fileLocation->isEmpty()) return std::nullopt;
    QString path = cleanOutsidePath(*fileLocation);
    return path;
}

bool WorkflowPermissionStore::isGated(WorkflowStepKind kind) {
    return stepExecution(kind).permission != WorkflowStepPermission::none;
}

QString WorkflowPermissionStore::reachFingerprint(const WorkflowStepConfig& c) {
    QString reach = toRaw(c.kind);
    switch (c.kind) {
    case WorkflowStepKind::httpRequest:
        reach += QLatin1Char('\n') + toRaw(c.httpMethod) + QLatin1Char('\n') + trimBlanksAndLineBreaks(c.httpUrl);
        break;
    case WorkflowStepKind::appendCSV:
    case WorkflowStepKind::saveToFile:
        reach += QLatin1Char('\n') + trimBlanksAndLineBreaks(c.filePath);
        break;
    case WorkflowStepKind::gps:
        reach += QLatin1Char('\n') + toRaw(c.gpsMode);
        break;
    default:
        break;
    }
    return QString::fromLatin1(QCryptographicHash::hash(reach.toUtf8(), QCryptographicHash::Sha256).toHex());
}

QString WorkflowPermissionStore::nodeIdText(const QUuid& id) { return id.toString(QUuid::WithoutBraces).toUpper(); }

std::optional<WorkflowNodePermission> WorkflowPermissionStore::decision(const std::optional<QString>& key,
                                                                       const WorkflowNode& node) const {
    if (!key) return std::nullopt;
    const State state = relay.value();
    const QString id = nodeIdText(node.id);
    auto file = state.files.constFind(*key);
    if (file == state.files.cend()) return std::nullopt;
    auto found = file->constFind(id);
    if (found == file->cend()) return std::nullopt;
    // A decision made for another reach (or stored without one) does not cover this node now.
    if (state.reach.value(*key).value(id) != reachFingerprint(node.config)) return std::nullopt;
    return *found;
}

WorkflowPermissionStore::Decisions WorkflowPermissionStore::decisions(const std::optional<QString>& key,
                                                                      const WorkflowDocument& document) const {
    Decisions out;
    for (const WorkflowNode& node : document.nodes) {
        if (!isGated(node.config.kind)) continue;
        if (auto d = decision(key, node)) out.insert(nodeIdText(node.id), *d);
    }
    return out;
}

void WorkflowPermissionStore::setDecision(WorkflowNodePermission decision, const std::optional<QString>& key,
                                          const WorkflowNode& node) {
    if (!key) return;
    State state = relay.value();
    const QString id = nodeIdText(node.id);
    state.files[*key].insert(id, decision);
    state.reach[*key].insert(id, reachFingerprint(node.config));
    relay.accept(std::move(state));
}

void WorkflowPermissionStore::clearDecision(const std::optional<QString>& key, const QUuid& nodeId) {
    if (!key) return;
    State state = relay.value();
    auto file = state.files.find(*key);
    if (file == state.files.end()) return;
    const QString id = nodeIdText(nodeId);
    if (file->remove(id) == 0) return;
    if (file->isEmpty()) state.files.erase(file);
    if (auto r = state.reach.find(*key); r != state.reach.end()) {
        r->remove(id);
        if (r->isEmpty()) state.reach.erase(r);
    }
    relay.accept(std::move(state));
}

namespace {

nlohmann::ordered_json toJson(const WorkflowPermissionStore::State& state) {
    // {"files":{key:{id:"approve"|"skip"}}, "reach":{key:{id:fingerprint}}}: the decisions keep
    // their established shape; readers that know only "files" still read them.
    nlohmann::ordered_json files = nlohmann::ordered_json::object();
    for (auto f = state.files.cbegin(); f != state.files.cend(); ++f) {
        nlohmann::ordered_json entry = nlohmann::ordered_json::object();
        for (auto d = f->cbegin(); d != f->cend(); ++d) entry[d.key().toStdString()] = rawText(d.value());
        files[f.key().toStdString()] = std::move(entry);
    }
    nlohmann::ordered_json reach = nlohmann::ordered_json::object();
    for (auto f = state.reach.cbegin(); f != state.reach.cend(); ++f) {
        nlohmann::ordered_json entry = nlohmann::ordered_json::object();
        for (auto d = f->cbegin(); d != f->cend(); ++d) entry[d.key().toStdString()] = d.value().toStdString();
        reach[f.key().toStdString()] = std::move(entry);
    }
    return nlohmann::ordered_json{{"files", std::move(files)}, {"reach", std::move(reach)}};
}

} // namespace

QByteArray WorkflowPermissionStore::encode(const State& state) {
    return QByteArray::fromStdString(toJson(state).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

std::optional<WorkflowPermissionStore::State> WorkflowPermissionStore::decode(const QByteArray& text) {
    const nlohmann::json json = nlohmann::json::parse(text.constBegin(), text.constEnd(), nullptr, false);
    if (!json.is_object()) return std::nullopt;
    auto files = json.find("files");
    if (files == json.end() || !files->is_object()) return std::nullopt;
    State state;
    for (const auto& [key, entry] : files->items()) {
        if (!entry.is_object()) return std::nullopt;
        Decisions decisions;
        for (const auto& [id, value] : entry.items()) {
            if (!value.is_string()) return std::nullopt;
            const auto d = fromRawUtf8<WorkflowNodePermission>(value.get_ref<const std::string&>());
            if (!d) return std::nullopt;
            decisions.insert(fromStd(id), *d);
        }
        state.files.insert(fromStd(key), decisions);
    }
    if (auto reach = json.find("reach"); reach != json.end()) {
        if (!reach->is_object()) return std::nullopt;
        for (const auto& [key, entry] : reach->items()) {
            if (!entry.is_object()) return std::nullopt;
            QMap<QString, QString> prints;
            for (const auto& [id, value] : entry.items()) {
                if (!value.is_string()) return std::nullopt;
                prints.insert(fromStd(id), fromStd(value.get_ref<const std::string&>()));
            }
            state.reach.insert(fromStd(key), prints);
        }
    }
    return state;
}

void WorkflowPermissionStore::save(const State& state) {
    // A state that cannot be encoded is not saved; the stored value stays as it was.
    savePreferenceRecord(settingsKey, toJson(state));
}

} // namespace ostrel
