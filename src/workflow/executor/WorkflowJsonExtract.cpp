#include "workflow/executor/WorkflowJsonExtract.h"

#include "workflow/executor/WorkflowNumberText.h"

#include <QList>

#include "storage/JsonRecord.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cmath>
#include <limits>

namespace ostrel {

namespace {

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

// Walks the document as it is parsed, keeping only the value at the path: a response body of
// many megabytes is checked completely but never built in memory. The parse is iterative, so no
// nesting depth can exhaust the stack. When an object repeats a member name, the last one counts.
// A container found is written again, compact, as it is read.
class PathFinder : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, PathFinder> {
public:
    explicit PathFinder(std::vector<Segment> path) : m_path(std::move(path)) {}

    bool found() const { return m_found; }
    const QString& text() const { return m_text; }

    bool Null() {
        return scalar([] { return QString(); }, [](auto& w) { return w.Null(); });
    }
    bool Bool(bool v) {
        return scalar([v] { return v ? QStringLiteral("true") : QStringLiteral("false"); }, [v](auto& w) { return w.Bool(v); });
    }
    bool Int(int v) { return Int64(v); }
    bool Uint(unsigned v) { return Uint64(v); }
    bool Int64(std::int64_t v) {
        return scalar([v] { return QString::number(v); }, [v](auto& w) { return w.Int64(v); });
    }
    bool Uint64(std::uint64_t v) {
        return scalar([v] { return QString::number(v); }, [v](auto& w) { return w.Uint64(v); });
    }
    // A whole number beyond 64 bits, as its digits: every one is kept (a fraction of zeros is not
    // shown, as for any integral number).
    bool WholeNumber(const char* digits, rapidjson::SizeType length) {
        return scalar([=] { return QString::fromLatin1(digits, qsizetype(length)).section(QLatin1Char('.'), 0, 0); },
                      [=](auto& w) { return w.RawValue(digits, length, rapidjson::kNumberType); });
    }
    bool Double(double v) {
        return scalar([v] { return formatJsonNumberText(v); }, [v](auto& w) { return w.Double(v); });
    }
    bool String(const char* text, rapidjson::SizeType length, bool) {
        return scalar([=] { return QString::fromUtf8(text, qsizetype(length)); },
                      [=](auto& w) { return w.String(text, length); });
    }

    bool StartObject() { return startContainer(false); }
    bool StartArray() { return startContainer(true); }
    bool EndObject(rapidjson::SizeType) { return endContainer(false); }
    bool EndArray(rapidjson::SizeType) { return endContainer(true); }

    bool Key(const char* text, rapidjson::SizeType length, bool) {
        if (m_capturing) return m_writer.Key(text, length);
        Frame& f = m_frames.back();
        const std::size_t level = m_frames.size() - 1;
        f.keyMatches = f.onPath && level < m_path.size() && std::string_view(text, length) == m_path[level].name;
        return true;
    }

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

    template <class Render, class Write>
    bool scalar(Render render, Write write) {
        if (m_capturing) return write(m_writer);
        if (!childOnPath()) return true;
        // A later value at the same place (a repeated member name) replaces an earlier find.
        m_found = m_frames.size() == m_path.size();
        m_text = m_found ? render() : QString();
        return true;
    }

    bool startContainer(bool isArray) {
        if (m_capturing) {
            ++m_capturedDepth;
            return isArray ? m_writer.StartArray() : m_writer.StartObject();
        }
        const bool onPath = childOnPath();
        if (onPath) {
            m_found = false;
            m_text.clear();
        }
        if (onPath && m_frames.size() == m_path.size()) {
            m_capturing = true;
            m_capturedDepth = 1;
            m_captured.Clear();
            m_writer.Reset(m_captured);
            return isArray ? m_writer.StartArray() : m_writer.StartObject();
        }
        m_frames.push_back(Frame{isArray, onPath, false, 0});
        return true;
    }

    bool endContainer(bool isArray) {
        if (m_capturing) {
            if (!(isArray ? m_writer.EndArray() : m_writer.EndObject())) return false;
            if (--m_capturedDepth == 0) {
                m_capturing = false;
                m_found = true;
                m_text = QString::fromUtf8(m_captured.GetString(), qsizetype(m_captured.GetSize()));
            }
            return true;
        }
        m_frames.pop_back();
        return true;
    }

    std::vector<Segment> m_path;
    std::vector<Frame> m_frames;
    bool m_found = false;
    QString m_text;

    bool m_capturing = false;
    std::size_t m_capturedDepth = 0;
    rapidjson::StringBuffer m_captured;
    rapidjson::Writer<rapidjson::StringBuffer> m_writer;
};

} // namespace

WorkflowJsonExtract WorkflowJsonExtract::extract(QStringView json, QStringView path) {
    std::vector<Segment> segments;
    for (QStringView segment : path.split(u'.', Qt::SkipEmptyParts))
        segments.push_back(Segment{segment.toUtf8().toStdString(), parseIndex(segment)});

    const QByteArray utf8 = json.toUtf8();
    PathFinder finder(std::move(segments));
    if (const auto refused = parseJsonEventsTelling(utf8, finder))
        return refused->numberTooBig ? WorkflowJsonExtract{Status::numberTooBig, refused->place}
                                     : WorkflowJsonExtract{Status::invalidJson, {}};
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
    case WorkflowJsonExtract::Status::numberTooBig:
        return workflowDataFailure(
            QStringLiteral("JSON Extract: variable \"%1\" holds a number too big to be stored in double (%2).")
                .arg(inputName, found.text));
    case WorkflowJsonExtract::Status::notFound:
        return workflowDataFailure(QStringLiteral("JSON Extract: path \"%1\" not found in %2.").arg(path, inputName));
    case WorkflowJsonExtract::Status::found: break;
    }
    const QString& shownAs = outputName.isEmpty() ? path : outputName;
    return WorkflowDataOutput{found.text, shownAs + QStringLiteral(" = ") + found.text};
}

} // namespace ostrel
