// JSON Extract: a path on the first line, the JSON text after it. The streaming walker agrees
// with a walk over the whole parsed document: the text is invalid exactly when it is not JSON,
// told as holding a number too big exactly when the first fault met is a number beyond a double's
// range, the path finds a value exactly when the document holds one there, and the value found
// reads back as that value (a container as its JSON, a scalar as the step renders it).

#include "FuzzSupport.h"

#include "workflow/executor/WorkflowJsonExtract.h"
#include "workflow/executor/WorkflowNumberText.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstddef>
#include <cstdint>

using namespace ostrel;

namespace {

using Json = nlohmann::ordered_json;

// The oracle's verdict on a text: JSON, not JSON, or JSON but for a number beyond a double's
// range (its error 406, "number overflow"), the first fault it meets.
enum class Verdict { json, notJson, numberTooBig };

struct Judge : nlohmann::json_sax<Json> {
    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool start_object(std::size_t) override { return true; }
    bool key(string_t&) override { return true; }
    bool end_object() override { return true; }
    bool start_array(std::size_t) override { return true; }
    bool end_array() override { return true; }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
        verdict = e.id == 406 ? Verdict::numberTooBig : Verdict::notJson;
        return false;
    }
    Verdict verdict = Verdict::json;
};

Verdict judge(const QByteArray& utf8) {
    // The oracle takes a NUL byte for the end of the text, and so a text cut there for a whole
    // one; JSON has no NUL byte, and the step refuses it.
    if (utf8.contains('\0')) return Verdict::notJson;
    Judge judge;
    if (!Json::sax_parse(utf8.constData(), utf8.constData() + utf8.size(), &judge) && judge.verdict == Verdict::json)
        return Verdict::notJson;
    return judge.verdict;
}

const Json* walk(const Json& document, QStringView path) {
    const Json* at = &document;
    for (QStringView segment : path.split(u'.', Qt::SkipEmptyParts)) {
        if (at->is_object()) {
            const auto it = at->find(segment.toUtf8().toStdString());
            if (it == at->end()) return nullptr;
            at = &*it;
        } else if (at->is_array()) {
            // A numeric segment is digits after an optional sign and nothing else: QString's
            // conversion below would also take blanks around them.
            const QStringView digits = segment.startsWith(u'+') || segment.startsWith(u'-') ? segment.mid(1) : segment;
            if (digits.isEmpty() || !std::all_of(digits.begin(), digits.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
                return nullptr;
            bool ok = false;
            const qlonglong index = segment.toLongLong(&ok);
            const bool negativeZero = segment.size() > 1 && segment[0] == u'-' && segment.mid(1).toULongLong() == 0 && ok;
            if (!ok || (index < 0 && !negativeZero)) return nullptr;
            if (index < 0 || std::size_t(index) >= at->size()) return nullptr;
            at = &(*at)[std::size_t(index)];
        } else {
            return nullptr;
        }
    }
    return at;
}

QString rendered(const Json& value) {
    switch (value.type()) {
    case Json::value_t::null: return QString();
    case Json::value_t::boolean: return value.get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
    case Json::value_t::string: return QString::fromStdString(value.get<std::string>());
    case Json::value_t::number_integer: return QString::number(value.get<std::int64_t>());
    case Json::value_t::number_unsigned: return QString::number(value.get<std::uint64_t>());
    case Json::value_t::number_float: return formatJsonNumberText(value.get<double>());
    default: return QString();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    const qsizetype newline = input.indexOf('\n');
    const QString path = QString::fromUtf8(newline < 0 ? input : input.left(newline));
    const QString json = QString::fromUtf8(newline < 0 ? QByteArray() : input.mid(newline + 1));

    const auto result = WorkflowJsonExtract::extract(json, path);
    const QByteArray utf8 = json.toUtf8();
    const Verdict verdict = judge(utf8);
    OSTREL_FUZZ_CHECK((result.status == WorkflowJsonExtract::Status::invalidJson) == (verdict == Verdict::notJson), json);
    OSTREL_FUZZ_CHECK((result.status == WorkflowJsonExtract::Status::numberTooBig) == (verdict == Verdict::numberTooBig),
                      json);
    if (verdict != Verdict::json) return 0;
    // The whole-document walk nests as deep as the text; keep it to what its stack holds.
    if (utf8.count('[') + utf8.count('{') > 2000) return 0;

    const Json document = Json::parse(utf8.constData(), utf8.constData() + utf8.size());
    const Json* expected = walk(document, path);
    OSTREL_FUZZ_CHECK((result.status == WorkflowJsonExtract::Status::found) == (expected != nullptr),
                      path + u'\n' + json);
    if (!expected) return 0;
    if (expected->is_structured()) {
        const QByteArray text = result.text.toUtf8();
        OSTREL_FUZZ_CHECK(Json::accept(text.constData(), text.constData() + text.size()), result.text);
        OSTREL_FUZZ_CHECK(Json::parse(text.constData(), text.constData() + text.size()) == *expected,
                          result.text + u'\n' + json);
    } else {
        OSTREL_FUZZ_CHECK(result.text == rendered(*expected), result.text + u'\n' + json);
    }
    return 0;
}
