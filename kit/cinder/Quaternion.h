#pragma once

#include "cinder/Vector.h"

namespace cinder {

// Only carried through, never applied: the identity by default.
template <typename T>
struct Quaternion {
    Vec3<T> v{};
    T w{1};

    constexpr Quaternion() = default;
    constexpr Quaternion(T w_, T x, T y, T z) : v(x, y, z), w(w_) {}
    constexpr bool operator==(const Quaternion&) const = default;
};

using Quatf = Quaternion<float>;

}  // namespace cinder
