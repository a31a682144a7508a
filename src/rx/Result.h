#pragma once

#include "rx/Error.h"

#include <utility>
#include <variant>

namespace ostrel::rx {

// The value type of operations that complete with nothing to report.
struct Unit {
    friend bool operator==(Unit, Unit) { return true; }
};

// A value or an Error: how a Single completes.
template <class T>
class Result {
public:
    Result(T value) : m_data(std::in_place_index<0>, std::move(value)) {}
    Result(Error error) : m_data(std::in_place_index<1>, std::move(error)) {}

    bool hasValue() const { return m_data.index() == 0; }
    explicit operator bool() const { return hasValue(); }
    const T& value() const& { return std::get<0>(m_data); }
    T&& value() && { return std::get<0>(std::move(m_data)); }
    const Error& error() const { return std::get<1>(m_data); }

private:
    std::variant<T, Error> m_data;
};

} // namespace ostrel::rx
