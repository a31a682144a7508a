#pragma once

// Enumerations that are stored as text. Each one lists its raw texts once, in declaration order;
// reading, writing and the list of all cases all come from that one table, so a case can never be
// written under one text and read under another. Matching is exact: case-sensitive, no trimming.

#include <QString>
#include <QStringView>

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

namespace ostrel {

namespace detail {
// Specialised once per enumeration: `static constexpr std::array<std::string_view, N> raw`, the
// raw texts (plain ASCII) in declaration order, whose cases are numbered 0 ... N-1.
template <class E>
struct RawTextTable;
} // namespace detail

template <class E>
concept RawTextEnum = std::is_enum_v<E> && requires { detail::RawTextTable<E>::raw; };

template <RawTextEnum E>
std::string_view rawText(E value) {
    return detail::RawTextTable<E>::raw[static_cast<std::size_t>(value)];
}

template <RawTextEnum E>
QString toRaw(E value) {
    const std::string_view raw = rawText(value);
    return QString::fromLatin1(raw.data(), static_cast<qsizetype>(raw.size()));
}

// From UTF-8 bytes, as they come out of a JSON reader.
template <RawTextEnum E>
std::optional<E> fromRawUtf8(std::string_view text) {
    const auto& table = detail::RawTextTable<E>::raw;
    for (std::size_t i = 0; i < table.size(); ++i)
        if (table[i] == text) return static_cast<E>(i);
    return std::nullopt;
}

template <RawTextEnum E>
std::optional<E> fromRaw(QStringView text) {
    const auto& table = detail::RawTextTable<E>::raw;
    for (std::size_t i = 0; i < table.size(); ++i)
        if (QLatin1StringView(table[i].data(), static_cast<qsizetype>(table[i].size())) == text)
            return static_cast<E>(i);
    return std::nullopt;
}

template <RawTextEnum E>
constexpr auto allCases() {
    constexpr std::size_t n = detail::RawTextTable<E>::raw.size();
    std::array<E, n> cases{};
    for (std::size_t i = 0; i < n; ++i) cases[i] = static_cast<E>(i);
    return cases;
}

} // namespace ostrel
