/*
 * An owned buffer of width*height pixels, three or four bytes each, with rows stored back to back
 * and no padding.
 */
#pragma once

#include <cstdint>
#include <vector>

namespace cinder {

// Tightly packed pixels, first row at the top; RGBA when it has alpha, else RGB.
template <typename T>
class SurfaceT {
public:
    SurfaceT() = default;
    // The vector value-initialises its bytes, so a new surface is all zero: transparent black when
    // it has alpha. For example, 3x2 with alpha holds 24 bytes.
    SurfaceT(int width, int height, bool alpha)
        : mWidth(width), mHeight(height), mAlpha(alpha),
          mData(static_cast<std::size_t>(width) * height * (alpha ? 4 : 3)) {}

    int getWidth() const { return mWidth; }
    int getHeight() const { return mHeight; }
    bool hasAlpha() const { return mAlpha; }
    int getPixelInc() const { return mAlpha ? 4 : 3; }
    int getRowBytes() const { return mWidth * getPixelInc(); }
    T* getData() { return mData.data(); }
    const T* getData() const { return mData.data(); }
    // The offset is (y*width+x)*pixelInc, so in a 3x2 RGBA surface pixel (1,1) starts at byte 16;
    // x and y must lie within the surface.
    T* getPixel(int x, int y) { return mData.data() + (static_cast<std::size_t>(y) * mWidth + x) * getPixelInc(); }
    const T* getPixel(int x, int y) const { return mData.data() + (static_cast<std::size_t>(y) * mWidth + x) * getPixelInc(); }
    // A default or zero-sized surface tests false.
    explicit operator bool() const { return mWidth > 0 && mHeight > 0; }

private:
    int mWidth = 0;
    int mHeight = 0;
    bool mAlpha = false;
    std::vector<T> mData;
};

using Surface8u = SurfaceT<std::uint8_t>;

}  // namespace cinder
