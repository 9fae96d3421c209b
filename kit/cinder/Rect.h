/*
 * An axis-aligned rectangle held as two corners, in the order given.
 */
#pragma once

namespace cinder {

template <typename T>
struct RectT {
    T x1{}, y1{}, x2{}, y2{};

    constexpr RectT() = default;
    constexpr RectT(T x1_, T y1_, T x2_, T y2_) : x1(x1_), y1(y1_), x2(x2_), y2(y2_) {}

    // Stores the corners as given, unordered.
    constexpr void set(T x1_, T y1_, T x2_, T y2_) { x1 = x1_; y1 = y1_; x2 = x2_; y2 = y2_; }
    // Negative when x2 lies left of x1, since the corners are never reordered.
    constexpr T getWidth() const { return x2 - x1; }
    constexpr T getHeight() const { return y2 - y1; }
};

using Rectf = RectT<float>;

}  // namespace cinder
