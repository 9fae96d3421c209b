/*
 * A 4x4 matrix stored column-major for OpenGL, read and written by row and column through at(); a
 * new matrix is the identity.
 */
#pragma once

#include "cinder/Vector.h"

namespace cinder {

// Column-major 4x4, the layout OpenGL uses: m[12], m[13], m[14] are the translation.
template <typename T>
struct Matrix44 {
    T m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

    // Element (row, col) is m[col*4+row], so (0,3) is m[12].
    constexpr T& at(int row, int col) { return m[col * 4 + row]; }
    constexpr T at(int row, int col) const { return m[col * 4 + row]; }

    // Ordinary matrix product: A*B applied to a point applies B first.
    constexpr Matrix44 operator*(const Matrix44& o) const {
        Matrix44 r;
        for (int row = 0; row < 4; ++row)
            for (int col = 0; col < 4; ++col) {
                T sum{};
                for (int k = 0; k < 4; ++k) sum += at(row, k) * o.at(k, col);
                r.at(row, col) = sum;
            }
        return r;
    }

    constexpr Vec3<T> transformPoint(const Vec3<T>& p) const {
        // Takes p as (x, y, z, 1) and drops the fourth row, so the result is exact only for
        // matrices whose bottom row is 0 0 0 1.
        return {at(0, 0) * p.x + at(0, 1) * p.y + at(0, 2) * p.z + at(0, 3),
                at(1, 0) * p.x + at(1, 1) * p.y + at(1, 2) * p.z + at(1, 3),
                at(2, 0) * p.x + at(2, 1) * p.y + at(2, 2) * p.z + at(2, 3)};
    }

    constexpr Vec3<T> getTranslate() const { return {m[12], m[13], m[14]}; }

    constexpr bool operator==(const Matrix44&) const = default;
};

using Matrix44f = Matrix44<float>;

}  // namespace cinder
