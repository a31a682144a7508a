#pragma once

// A look key: a plain struct (an aggregate) that a widget declares, whose members are everything
// its picture depends on besides its size and the pixel ratio, which the render cache adds. Keys
// are compared and hashed over every member by walking the struct, so a member added to a key is
// in it: nobody writes the comparison or the hash by hand, and none can leave an input out.
// Boost.PFR counts a key's members and reads them in declaration order. A member the walk cannot
// read (a pointer, a type without a hash below) stops the build, as does a key PFR cannot read
// member by member (one with a base class, or with an array member) or one of more members than
// it reads (100).
//
// Members may be numbers, enumerations and their flags, texts and byte strings (or views of bytes,
// for a key written only to be looked up), colours, palettes, points, sizes and rectangles (whole
// or not), optionals, lists and vectors of those, and look keys themselves. Besides its hash, a
// key writes bytes that only an equal key writes (appendLookBytes), by which a cache finds it.

#include <QByteArray>
#include <QByteArrayView>
#include <QBrush>
#include <QColor>
#include <QFlags>
#include <QHashFunctions>
#include <QList>
#include <QPalette>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <boost/pfr/core.hpp>
#include <boost/pfr/tuple_size.hpp>

#include <cstddef>
#include <cstring>
#include <optional>
#include <tuple>
#include <type_traits>
#include <vector>

namespace ostrel {

template <typename Key>
concept LookKey = std::is_aggregate_v<Key> && !std::is_array_v<Key> && std::is_copy_constructible_v<Key>;

// How many members `Key` has, as Boost.PFR counts them for the walk below.
template <LookKey Key>
constexpr std::size_t lookMemberCount() {
    return boost::pfr::tuple_size_v<Key>;
}

template <typename T>
void hashLookValue(std::size_t& seed, const T& value);

namespace detail {

inline void mixLookHash(std::size_t& seed, std::size_t value) {
    seed ^= value + 0x9e3779b97f4a7c15ull + (seed << 6) + (seed >> 2);
}

template <typename T>
constexpr bool isLookList = false;
template <typename T>
constexpr bool isLookList<QList<T>> = true;
template <typename T, typename A>
constexpr bool isLookList<std::vector<T, A>> = true;

template <typename T>
constexpr bool isLookFlags = false;
template <typename E>
constexpr bool isLookFlags<QFlags<E>> = true;

template <typename T>
constexpr bool isLookOptional = false;
template <typename T>
constexpr bool isLookOptional<std::optional<T>> = true;

template <typename T>
bool lookValuesEqual(const T& a, const T& b);

template <typename... A>
bool lookTuplesEqual(const std::tuple<A...>& a, const std::tuple<A...>& b) {
    return std::apply(
        [&](const auto&... x) {
            return std::apply([&](const auto&... y) { return (lookValuesEqual(x, y) && ...); }, b);
        },
        a);
}

template <typename T>
bool lookValuesEqual(const T& a, const T& b) {
    if constexpr (std::is_same_v<T, QColor>) {
        // Equal colours are equal in every channel and in how they were given.
        return a.spec() == b.spec() && a.rgba64() == b.rgba64();
    } else if constexpr (std::is_floating_point_v<T>) {
        return std::memcmp(&a, &b, sizeof a) == 0; // bit for bit, as the hash reads them
    } else if constexpr (isLookOptional<T>) {
        return a.has_value() == b.has_value() && (!a || lookValuesEqual(*a, *b));
    } else if constexpr (isLookList<T>) {
        if (a.size() != b.size()) return false;
        for (qsizetype i = 0; i < qsizetype(a.size()); ++i)
            if (!lookValuesEqual(a[i], b[i])) return false;
        return true;
    } else if constexpr (LookKey<T> && !std::is_arithmetic_v<T> && !std::is_enum_v<T>) {
        return lookTuplesEqual(boost::pfr::structure_tie(a), boost::pfr::structure_tie(b));
    } else {
        return a == b;
    }
}

} // namespace detail

namespace detail {

template <typename T>
constexpr bool isLookLeaf = std::is_arithmetic_v<T> || std::is_same_v<T, QString> || std::is_same_v<T, QByteArray> ||
                            std::is_same_v<T, QByteArrayView>;

// Calls `leaf` with each number, text and byte string `value` is made of, in order: the one walk
// that both the hash and the bytes of a key read. Enumerations and flags are their integers, a
// colour its spec and its channels, a list its length and its items, an optional whether it holds
// a value and that value.
template <typename T, typename Leaf>
void forEachLookLeaf(const T& value, Leaf& leaf) {
    if constexpr (isLookLeaf<T>) {
        leaf(value);
    } else if constexpr (std::is_enum_v<T>) {
        leaf(std::underlying_type_t<T>(value));
    } else if constexpr (isLookFlags<T>) {
        leaf(value.toInt());
    } else if constexpr (std::is_same_v<T, QColor>) {
        leaf(int(value.spec()));
        leaf(quint64(value.rgba64()));
    } else if constexpr (std::is_same_v<T, QPointF> || std::is_same_v<T, QPoint>) {
        leaf(value.x());
        leaf(value.y());
    } else if constexpr (std::is_same_v<T, QSizeF> || std::is_same_v<T, QSize>) {
        leaf(value.width());
        leaf(value.height());
    } else if constexpr (std::is_same_v<T, QRectF> || std::is_same_v<T, QRect>) {
        forEachLookLeaf(value.topLeft(), leaf);
        forEachLookLeaf(value.size(), leaf);
    } else if constexpr (std::is_same_v<T, QPalette>) {
        // Brush by brush: its style and colour, which tell apart every brush a colour or a pattern
        // fills with, and what a gradient or a picture fills with besides.
        for (int group = 0; group < int(QPalette::NColorGroups); ++group)
            for (int role = 0; role < int(QPalette::NColorRoles); ++role) {
                const QBrush& brush = value.brush(QPalette::ColorGroup(group), QPalette::ColorRole(role));
                forEachLookLeaf(brush.style(), leaf);
                forEachLookLeaf(brush.color(), leaf);
                if (const QGradient* gradient = brush.gradient()) {
                    forEachLookLeaf(gradient->type(), leaf);
                    forEachLookLeaf(gradient->spread(), leaf);
                    forEachLookLeaf(gradient->coordinateMode(), leaf);
                    leaf(qsizetype(gradient->stops().size()));
                    for (const auto& [at, colour] : gradient->stops()) {
                        leaf(at);
                        forEachLookLeaf(colour, leaf);
                    }
                    if (gradient->type() == QGradient::LinearGradient) {
                        const auto* g = static_cast<const QLinearGradient*>(gradient);
                        forEachLookLeaf(g->start(), leaf);
                        forEachLookLeaf(g->finalStop(), leaf);
                    } else if (gradient->type() == QGradient::RadialGradient) {
                        const auto* g = static_cast<const QRadialGradient*>(gradient);
                        forEachLookLeaf(g->center(), leaf);
                        forEachLookLeaf(g->focalPoint(), leaf);
                        leaf(g->centerRadius());
                        leaf(g->focalRadius());
                    } else if (gradient->type() == QGradient::ConicalGradient) {
                        const auto* g = static_cast<const QConicalGradient*>(gradient);
                        forEachLookLeaf(g->center(), leaf);
                        leaf(g->angle());
                    }
                }
                if (brush.style() == Qt::TexturePattern) leaf(brush.textureImage().cacheKey());
                if (!brush.transform().isIdentity())
                    for (const qreal m : {brush.transform().m11(), brush.transform().m12(), brush.transform().m21(),
                                          brush.transform().m22(), brush.transform().dx(), brush.transform().dy()})
                        leaf(m);
            }
    } else if constexpr (isLookOptional<T>) {
        leaf(value.has_value());
        if (value) forEachLookLeaf(*value, leaf);
    } else if constexpr (isLookList<T>) {
        leaf(qsizetype(value.size()));
        for (const auto& item : value) forEachLookLeaf(item, leaf);
    } else if constexpr (LookKey<T>) {
        boost::pfr::for_each_field(value, [&leaf](const auto& member) { forEachLookLeaf(member, leaf); });
    } else {
        static_assert(sizeof(T) == 0, "a look key's member of a type the walk cannot read");
    }
}

} // namespace detail

// Adds `value` to `seed`. Qt's qHash is named from the global namespace: one declared in this
// namespace for some other type would hide it here.
template <typename T>
void hashLookValue(std::size_t& seed, const T& value) {
    auto leaf = [&seed](const auto& v) { detail::mixLookHash(seed, std::size_t(::qHash(v))); };
    detail::forEachLookLeaf(value, leaf);
}

// Appends `value` to `out` as bytes that only an equal value writes: numbers as they lie in
// memory, texts and byte strings after their length. A cache that keeps pictures under many keys
// looks them up by these bytes (one hash of one buffer), and a look-up of many keys writes them all
// into one buffer.
template <typename T>
void appendLookBytes(QByteArray& out, const T& value) {
    auto leaf = [&out](const auto& v) {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_arithmetic_v<V>) {
            out.append(reinterpret_cast<const char*>(&v), sizeof v);
        } else {
            const qsizetype size = v.size();
            out.append(reinterpret_cast<const char*>(&size), sizeof size);
            if constexpr (std::is_same_v<V, QString>) out.append(reinterpret_cast<const char*>(v.utf16()), size * 2);
            else out.append(v.data(), size);
        }
    };
    detail::forEachLookLeaf(value, leaf);
}

// A key's hash, over every member.
template <LookKey Key>
std::size_t lookHash(const Key& key) {
    std::size_t seed = 0;
    hashLookValue(seed, key);
    return seed;
}

// Whether two keys are equal in every member.
template <LookKey Key>
bool lookKeysEqual(const Key& a, const Key& b) {
    return detail::lookValuesEqual(a, b);
}

} // namespace ostrel
