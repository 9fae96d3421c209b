#pragma once

// Helpers for the panels' tests: the easing by its formula, the band's colour, the text images read
// back from their textures, and the check that an image lies over what is under it with straight alpha.

#include <array>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <random>
#include <vector>

#include <epoxy/gl.h>

#include "cinder/Surface.h"
#include "cinder/gl/Texture.h"

namespace morvane::testing {

// A std::mt19937 seed whose fifth output is at least 0xFFFFFF80, an output that converts to exactly
// 2^32 as a float: after a box has drawn its four, the next nextFloat() is exactly 1.
constexpr std::uint32_t kSeedWithFifthDrawOne = 23499617;

// A calendar time for a fixed clock: early January 2015 in any time zone.
constexpr std::time_t kSomeDay = 1420362300;
// The offset of a panel fully shown.
constexpr float kShownOffset = 370.0f;

using Rgb8 = std::array<int, 3>;
constexpr Rgb8 kBandRgb = {26, 26, 26};  // 0.1 of 255
constexpr Rgb8 kWhiteRgb = {255, 255, 255};

inline bool near(const std::uint8_t* p, const Rgb8& rgb, int tolerance) {
    for (int c = 0; c < 3; ++c)
        if (std::abs(p[c] - rgb[static_cast<std::size_t>(c)]) > tolerance) return false;
    return true;
}
inline bool isBandColour(const std::uint8_t* p) { return near(p, kBandRgb, 2); }

// An offset after `draws` easings toward `aim`: 5 % of the single-precision difference, in double precision.
inline float eased(float offset, float aim, int draws) {
    for (int n = 0; n < draws; ++n) {
        volatile float difference = aim - offset;
        offset = static_cast<float>(static_cast<double>(offset) + static_cast<double>(difference) * 0.05);
    }
    return offset;
}

// The texture's image as RGBA, first row first; needs the texture's context current.
inline cinder::Surface8u imageOf(const cinder::gl::Texture& texture) {
    cinder::Surface8u image(texture.getWidth(), texture.getHeight(), true);
    GLint bound = 0, packAlignment = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    glGetIntegerv(GL_PACK_ALIGNMENT, &packAlignment);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glBindTexture(GL_TEXTURE_2D, texture.getId());
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, image.getData());
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound));
    glPixelStorei(GL_PACK_ALIGNMENT, packAlignment);
    return image;
}

// How an image drawn with its top-left corner on the pixel (left, top) lies in the picture.
struct Overlay {
    int partial = 0;     // pixels in view where the coverage is neither 0 nor full
    int mismatched = 0;  // pixels in view further than 2 from `ink` over `under` by the coverage
};

// The image's coverage (its alpha) mixes `ink` straight over `under`: ink * a + under * (1 - a).
// A premultiplied image, or one placed elsewhere, misses this at every partly covered pixel.
inline Overlay overlayOf(const cinder::Surface8u& picture, const cinder::Surface8u& image, int left, int top,
                         const Rgb8& ink, const Rgb8& under) {
    Overlay overlay;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x) {
            const int px = left + x, py = top + y;
            if (px < 0 || py < 0 || px >= picture.getWidth() || py >= picture.getHeight()) continue;
            const double a = image.getPixel(x, y)[3] / 255.0;
            if (a > 0 && a < 1) ++overlay.partial;
            Rgb8 expected{};
            for (std::size_t c = 0; c < 3; ++c)
                expected[c] = static_cast<int>(ink[c] * a + under[c] * (1 - a) + 0.5);
            if (!near(picture.getPixel(px, py), expected, 2)) ++overlay.mismatched;
        }
    return overlay;
}

// The height drawn from a generator just reseeded with `seed`, after a new box took its four outputs.
inline float heightAfterABox(std::uint32_t seed, int viewHeight) {
    std::mt19937 generator(seed);
    generator.discard(4);
    const float draw = static_cast<float>(generator()) * 0x1p-32f;
    const volatile float range = static_cast<float>(viewHeight - 100) - 100.0f;
    const volatile float scaled = range * draw;
    return scaled + 100.0f;
}

// How many pixels of the column, over the rows, have the band's colour.
inline int bandPixelsInColumn(const cinder::Surface8u& picture, int x, int fromRow, int toRow) {
    int count = 0;
    for (int y = fromRow; y < toRow; ++y) count += isBandColour(picture.getPixel(x, y));
    return count;
}

}  // namespace morvane::testing
