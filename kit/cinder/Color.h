/*
 * Plain RGB and RGBA colour values with memberwise equality. A default RGB colour is black, and a
 * default RGBA colour is opaque black, because alpha starts at 1 and the conversion from RGB also
 * defaults it to 1.
 */
#pragma once

namespace cinder {

template <typename T>
struct ColorT {
    T r{}, g{}, b{};

    constexpr ColorT() = default;
    constexpr ColorT(T r_, T g_, T b_) : r(r_), g(g_), b(b_) {}
    constexpr bool operator==(const ColorT&) const = default;
};

template <typename T>
struct ColorAT {
    T r{}, g{}, b{}, a{1};

    constexpr ColorAT() = default;
    constexpr ColorAT(T r_, T g_, T b_, T a_ = T(1)) : r(r_), g(g_), b(b_), a(a_) {}
    constexpr ColorAT(const ColorT<T>& c, T a_ = T(1)) : r(c.r), g(c.g), b(c.b), a(a_) {}
    constexpr bool operator==(const ColorAT&) const = default;
};

using Color = ColorT<float>;
using ColorA = ColorAT<float>;

}  // namespace cinder
