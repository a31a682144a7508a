#include "workflow/executor/WorkflowJsonExtract.h"

#include "workflow/executor/WorkflowNumberText.h"

#include <QList>

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

namespace ostrel {

namespace {

using Json = nlohmann::ordered_json;

// A whole segment as a decimal integer with an optional sign; nothing when it is not one or
// does not fit. Negative indices read as -1 (never an element), except "-0".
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

struct Segment {
    std::string name;
    std::optional<std::int64_t> index;
};

std::string compactString(const std::string& s) {
    return Json(s).dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Walks the document as it is parsed, keeping only the value at the path: a response body of
// many megabytes is checked completely but never built in memory. The parse is iterative, so no
// nesting depth can exhaust the stack. When an object repeats a member name, the last one counts.
class PathFinder : public nlohmann::json_sax<Json> {
public:
    explicit PathFinder(std::vector<Segment> path) : m_path(std::move(path)) {}

    bool found() const { return m_found; }
    const QString& text() const { return m_text; }

    bool null() override { return scalar([] { return QString(); }, "null"); }
    bool boolean(bool v) override {
        return scalar([v] { return v ? QStringLiteral("true") : QStringLiteral("false"); }, v ? "true" : "false");
    }
    bool number_integer(number_integer_t v) override {
        return scalar([v] { return QString::number(v); }, std::to_string(v));
    }
    bool number_unsigned(number_unsigned_t v) override {
        return scalar([v] { return QString::number(v); }, std::to_string(v));
    }
    bool number_float(number_float_t v, const string_t&) override {
        if (m_capturing) return scalar([] { return QString(); }, Json(v).dump());
        return scalar([v] { return formatJsonNumberText(v); }, std::string());
    }
    bool string(string_t& v) override {
        if (m_capturing) return scalar([] { return QString(); }, compactString(v));
        return scalar([&v] { return QString::fromStdString(v); }, std::string());
    }
    bool binary(binary_t&) override { return false; } // never produced by JSON text

    bool start_object(std::size_t) override { return startContainer(false); }
    bool start_array(std::size_t) override { return startContainer(true); }
    bool end_object() override { return endContainer('}'); }
    bool end_array() override { return endContainer(']'); }

    bool key(string_t& k) override {
        if (m_capturing) {
            separator();
            m_captured += compactString(k);
            m_captured += ':';
            m_afterKey = true;
            return true;
        }
        Frame& f = m_frames.back();
        const std::size_t level = m_frames.size() - 1;
        f.keyMatches = f.onPath && level < m_path.size() && k == m_path[level].name;
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::json::exception&) override { return false; }

private:
    struct Frame {
        bool isArray = false;
        bool onPath = false;
        bool keyMatches = false;
        std::int64_t nextIndex = 0;
    };

    // Whether the value starting now sits where the path leads so far; its level is the number
    // of containers around it.
    bool childOnPath() {
        if (m_frames.empty()) return true;
        Frame& f = m_frames.back();
        const std::size_t level = m_frames.size() - 1;
        const std::int64_t index = f.isArray ? f.nextIndex++ : 0;
        if (!f.onPath || level >= m_path.size()) return false;
        if (f.isArray) return m_path[level].index && *m_path[level].index == index;
        return f.keyMatches;
    }

    template <class Render>
    bool scalar(Render render, const std::string& jsonText) {
        if (m_capturing) {
            separator();
            m_captured += jsonText;
            return true;
        }
        if (!childOnPath()) return true;
        // A later value at the same place (a repeated member name) replaces an earlier find.
        m_found = m_frames.size() == m_path.size();
        m_text = m_found ? render() : QString();
        return true;
    }

    bool startContainer(bool isArray) {
        if (m_capturing) {
            separator();
            m_captured += isArray ? '[' : '{';
            m_firstStack.push_back(true);
            return true;
        }
        const bool onPath = childOnPath();
        if (onPath) {
            m_found = false;
            m_text.clear();
        }
        if (onPath && m_frames.size() == m_path.size()) {
            m_capturing = true;
            m_captured.assign(1, isArray ? '[' : '{');
            m_firstStack.assign(1, true);
            return true;
        }
        m_frames.push_back(Frame{isArray, onPath, false, 0});
        return true;
    }

    bool endContainer(char close) {
        if (m_capturing) {
            m_captured += close;
            m_firstStack.pop_back();
            if (m_firstStack.empty()) {
                m_capturing = false;
                m_found = true;
                m_text = QString::fromStdString(m_captured);
                m_captured.clear();
            }
            return true;
        }
        m_frames.pop_back();
        return true;
    }

    void separator() {
        if (m_afterKey) {
            m_afterKey = false;
            return;
        }
        if (m_firstStack.empty()) return;
        if (!m_firstStack.back()) m_captured += ',';
        m_firstStack.back() = false;
    }

    std::vector<Segment> m_path;
    std::vector<Frame> m_frames;
    bool m_found = false;
    QString m_text;

    bool m_capturing = false;
    bool m_afterKey = false;
    std::string m_captured;
    std::vector<bool> m_firstStack;
};

} // namespace

WorkflowJsonExtract WorkflowJsonExtract::extract(QStringView json, QStringView path) {
    std::vector<Segment> segments;
    for (QStringView segment : path.split(u'.', Qt::SkipEmptyParts))
        segments.push_back(Segment{segment.toUtf8().toStdString(), parseIndex(segment)});

    const QByteArray utf8 = json.toUtf8();
    PathFinder finder(std::move(segments));
    const bool valid = Json::sax_parse(utf8.constData(), utf8.constData() + utf8.size(), &finder);
    if (!valid) return {Status::invalidJson, {}};
    if (!finder.found()) return {Status::notFound, {}};
    return {Status::found, finder.text()};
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
