/*
 * Computes the value of an arithmetic text while parsing it, without building a tree. Each
 * precedence level has a method that calls the next tighter one, from sums down to numbers, and
 * parentheses lead back up to sums. They share one read position that only moves forward, and an
 * empty result at any level ends the whole parse. evaluateArithmetic runs the parser once and then
 * turns away values that are not finite.
 */
#include "workflow/executor/WorkflowExpression.h"

#include <QByteArray>

#include <cmath>
#include <locale.h>
#include <stdlib.h>

namespace ostrel {

namespace {

// Deep enough for any expression typed by hand, shallow enough that a hostile "((((..." or
// "----..." of any length cannot exhaust the stack.
constexpr int kMaxDepth = 200;

// Serves for one parse of one text. It keeps a view, so the text must outlive it.
class Parser {
public:
    explicit Parser(QStringView text) : m_text(text) {}

    std::optional<double> parseAll() {
        auto value = parseSum(0);
        if (!value) return std::nullopt;
        skipBlanks();
        // parseSum stops at the first character it cannot use, so anything left over means the
        // text was not one whole expression.
        if (m_pos != m_text.size()) return std::nullopt;
        return value;
    }

private:
    void skipBlanks() {
        while (m_pos < m_text.size() && (m_text[m_pos] == u' ' || m_text[m_pos] == u'\t')) ++m_pos;
    }

    bool take(char16_t c) {
        skipBlanks();
        if (m_pos < m_text.size() && m_text[m_pos] == c) {
            ++m_pos;
            return true;
        }
        return false;
    }

    // Unlike take, this neither skips blanks nor moves on, so callers skip blanks first. Both
    // stars of a power must touch: in "2 * * 3" the first is a product, whose right side then
    // fails.
    bool peekIs(char16_t c, qsizetype ahead = 0) const {
        return m_pos + ahead < m_text.size() && m_text[m_pos + ahead] == c;
    }

    // sum := product (('+' | '-') product)*
    std::optional<double> parseSum(int depth) {
        auto left = parseProduct(depth);
        if (!left) return std::nullopt;
        double value = *left;
        for (;;) {
            skipBlanks();
            if (peekIs(u'+') || peekIs(u'-')) {
                const bool plus = peekIs(u'+');
                ++m_pos;
                auto right = parseProduct(depth);
                if (!right) return std::nullopt;
                value = plus ? value + *right : value - *right;
            } else {
                return value;
            }
        }
    }

    // product := unary (('*' | '/') unary)*
    std::optional<double> parseProduct(int depth) {
        auto left = parseUnary(depth);
        if (!left) return std::nullopt;
        double value = *left;
        for (;;) {
            skipBlanks();
            if (peekIs(u'*') && !peekIs(u'*', 1)) {
                ++m_pos;
                auto right = parseUnary(depth);
                if (!right) return std::nullopt;
                value *= *right;
            } else if (peekIs(u'/')) {
                ++m_pos;
                auto right = parseUnary(depth);
                if (!right) return std::nullopt;
                if (*right == 0.0) return std::nullopt; // no number to give for x / 0
                value /= *right;
            } else {
                return value;
            }
        }
    }

    // unary := ('+' | '-') unary | power
    std::optional<double> parseUnary(int depth) {
        // Signs, exponents and parentheses each add a level: 200 nested parentheses pass, the
        // 201st is refused. Chains such as 1+1+1 loop at the same depth and are not limited.
        if (depth > kMaxDepth) return std::nullopt;
        skipBlanks();
        if (peekIs(u'-') || peekIs(u'+')) {
            const bool minus = peekIs(u'-');
            ++m_pos;
            // The operand includes a following power, so -2^2 is -(2^2) = -4.
            auto operand = parseUnary(depth + 1);
            if (!operand) return std::nullopt;
            return minus ? -*operand : *operand;
        }
        return parsePower(depth);
    }

    // power := primary (('^' | '**') unary)?   -- right-associative, so 2^3^2 is 2^9
    std::optional<double> parsePower(int depth) {
        auto base = parsePrimary(depth);
        if (!base) return std::nullopt;
        skipBlanks();
        if (peekIs(u'^') || (peekIs(u'*') && peekIs(u'*', 1))) {
            m_pos += peekIs(u'^') ? 1 : 2;
            // Reading the exponent as a unary allows a sign, as in 2^-1 = 0.5, and takes in
            // further powers first: 2^3^2 reads 3^2 = 9, then gives 512.
            auto exponent = parseUnary(depth + 1);
            if (!exponent) return std::nullopt;
            return std::pow(*base, *exponent);
        }
        return base;
    }

    // primary := number | '(' sum ')'
    std::optional<double> parsePrimary(int depth) {
        if (depth > kMaxDepth) return std::nullopt;
        if (take(u'(')) {
            auto inner = parseSum(depth + 1);
            if (!inner || !take(u')')) return std::nullopt;
            return inner;
        }
        return parseNumber();
    }

    // number := digits ['.' digits] [('e'|'E') ['+'|'-'] digits], with digits on at least one
    // side of the point.
    std::optional<double> parseNumber() {
        skipBlanks();
        const qsizetype start = m_pos;
        // Only ASCII digits count, so toLatin1 below loses nothing. The scan also keeps out forms
        // strtod_l would take, such as 0x10: it ends after the 0 and parseAll rejects the rest.
        auto isDigit = [this](qsizetype i) { return i < m_text.size() && m_text[i] >= u'0' && m_text[i] <= u'9'; };
        qsizetype i = m_pos;
        qsizetype mantissaDigits = 0;
        while (isDigit(i)) ++i, ++mantissaDigits;
        if (i < m_text.size() && m_text[i] == u'.') {
            ++i;
            while (isDigit(i)) ++i, ++mantissaDigits;
        }
        if (mantissaDigits == 0) return std::nullopt;
        if (i < m_text.size() && (m_text[i] == u'e' || m_text[i] == u'E')) {
            qsizetype j = i + 1;
            if (j < m_text.size() && (m_text[j] == u'+' || m_text[j] == u'-')) ++j;
            if (!isDigit(j)) return std::nullopt; // "1e" or "1e+" is no number
            while (isDigit(j)) ++j;
            i = j;
        }
        const QByteArray ascii = m_text.mid(start, i - start).toLatin1();
        // Made once and kept for later calls. The C locale fixes the point as decimal sign; under
        // a locale with a decimal comma, 2.5 would be read only up to the 2 and fail the end
        // check.
        static locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(0));
        char* end = nullptr;
        const double value = strtod_l(ascii.constData(), &end, cLocale);
        if (end != ascii.constData() + ascii.size()) return std::nullopt;
        m_pos = i;
        return value;
    }

    QStringView m_text;
    qsizetype m_pos = 0;
};

} // namespace

// Empty or blank text gives nothing too, as parseNumber finds no digit.
std::optional<double> evaluateArithmetic(QStringView text) {
    auto value = Parser(text).parseAll();
    // Overflow, 0 ^ -1 or a root of a negative number leave no number worth storing.
    if (value && !std::isfinite(*value)) return std::nullopt;
    return value;
}

} // namespace ostrel
