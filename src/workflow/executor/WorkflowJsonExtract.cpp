#include "workflow/executor/WorkflowJsonExtract.h"

#include "workflow/executor/WorkflowNumberText.h"

#include <QList>

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

namespace ostrel {

namespace {

using Json = nlohmann::ordered_json;

constexpr int kMaxDepth = 512;

// Rendering and freeing a parsed document recurse per nesting level, so the depth is checked on
// the raw text first, in one pass that skips string contents.
bool nestingWithinLimit(const std::string& text) {
    int depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\') ++i;
            else if (c == '"') inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > kMaxDepth) return false;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return true;
}

// A whole segment as a decimal integer with an optional sign; nothing when it is not one or
// does not fit.
std::optional<std::int64_t> parseIndex(QStringView segment) {
    qsizetype i = 0;
    bool negative = false;
    if (i < segment.size() && (segment[i] == u'+' || segment[i] == u'-')) negative = segment[i++] == u'-';
    if (i == segment.size()) return std::nullopt;
    std::uint64_t value = 0;
    for (; i < segment.size(); ++i) {
        const char16_t c = segment[i].unicode();
        if (c < u'0' || c > u'9') return std::nullopt;
        if (value > (std::numeric_limits<std::uint64_t>::max() - 9) / 10) return std::nullopt;
        value = value * 10 + (c - u'0');
    }
    if (negative) return value == 0 ? std::optional<std::int64_t>(0) : std::optional<std::int64_t>(-1);
    if (value > std::uint64_t(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return std::int64_t(value);
}

QString render(const Json& value) {
    switch (value.type()) {
    case Json::value_t::string:
        return QString::fromStdString(value.get_ref<const std::string&>());
    case Json::value_t::boolean:
        return value.get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
    case Json::value_t::number_integer:
        return QString::number(value.get<std::int64_t>());
    case Json::value_t::number_unsigned:
        return QString::number(value.get<std::uint64_t>());
    case Json::value_t::number_float:
        return formatNumberText(value.get<double>());
    case Json::value_t::null:
    case Json::value_t::discarded:
        return QString();
    default:
        return QString::fromStdString(value.dump(-1, ' ', false, Json::error_handler_t::replace));
    }
}

} // namespace

WorkflowJsonExtract WorkflowJsonExtract::extract(QStringView json, QStringView path) {
    const std::string text = json.toUtf8().toStdString();
    if (!nestingWithinLimit(text)) return {Status::invalidJson, {}};
    Json document = Json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (document.is_discarded()) return {Status::invalidJson, {}};

    const Json* current = &document;
    for (QStringView segment : path.split(u'.', Qt::SkipEmptyParts)) {
        if (current->is_array()) {
            const auto index = parseIndex(segment);
            if (!index || *index < 0 || std::uint64_t(*index) >= current->size()) return {Status::notFound, {}};
            current = &(*current)[std::size_t(*index)];
        } else if (current->is_object()) {
            const auto it = current->find(segment.toUtf8().toStdString());
            if (it == current->end()) return {Status::notFound, {}};
            current = &*it;
        } else {
            return {Status::notFound, {}};
        }
    }
    return {Status::found, render(*current)};
}

WorkflowDataResult runJsonExtract(const QString& inputName, const std::optional<QString>& input, const QString& path,
                                  const QString& outputName) {
    if (inputName.isEmpty())
        return workflowDataFailure(
            QStringLiteral("JSON Extract: set the source variable name (typically your HTTP node's \"Store as\")."));
    if (!input || input->isEmpty())
        return workflowDataFailure(QStringLiteral("JSON Extract: variable \"%1\" is empty.").arg(inputName));
    const auto found = WorkflowJsonExtract::extract(*input, path);
    switch (found.status) {
    case WorkflowJsonExtract::Status::invalidJson:
        return workflowDataFailure(QStringLiteral("JSON Extract: variable \"%1\" is not valid JSON.").arg(inputName));
    case WorkflowJsonExtract::Status::notFound:
        return workflowDataFailure(QStringLiteral("JSON Extract: path \"%1\" not found in %2.").arg(path, inputName));
    case WorkflowJsonExtract::Status::found: break;
    }
    const QString& shownAs = outputName.isEmpty() ? path : outputName;
    return WorkflowDataOutput{found.text, shownAs + QStringLiteral(" = ") + found.text};
}

} // namespace ostrel
