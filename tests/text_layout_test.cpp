/*
 * Checks how fonts are resolved from names and how a single line of text renders. Each Font's
 * resolved description is parsed and looked up in fontconfig's list of installed faces, so its
 * weight and slant can be checked. Rendered images are measured pixel by pixel for size, alpha
 * coverage, colour and where the ink falls. One test runs a death-test child under an empty
 * fontconfig configuration, so that constructing a font throws.
 */
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>

#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>

#include "cinder/Text.h"

namespace {

using cinder::Color;
using cinder::Font;
using cinder::Surface8u;
using cinder::TextLayout;

// Lets unique_ptr free an FcPattern with FcPatternDestroy, so every early return in
// installedFaceOf releases the pattern.
struct PatternDeleter {
    void operator()(FcPattern* pattern) const { FcPatternDestroy(pattern); }
};
using FcPatternPtr = std::unique_ptr<FcPattern, PatternDeleter>;

// Each call builds a fresh layout holding one right-aligned line; premultiplied is passed to
// render unchanged, and its default of false gives straight colour.
Surface8u renderLine(const Font& font, const Color& color, const std::string& text, bool premultiplied = false) {
    TextLayout layout;
    layout.setFont(font);
    layout.setColor(color);
    layout.addRightLine(text);
    return layout.render(true, premultiplied);
}

struct Ink {
    // Left and top start at INT32_MAX and right and bottom at -1, so the first covered pixel sets
    // all four through min and max; right stays -1 when no pixel has alpha, which any() tests.
    int left = INT32_MAX, right = -1, top = INT32_MAX, bottom = -1;
    bool any() const { return right >= 0; }
};

// The box of the pixels with any coverage, within rows [fromRow, toRow).
Ink inkOf(const Surface8u& s, int fromRow = 0, int toRow = -1) {
    Ink ink;
    // A negative toRow means through the last row; toRow itself is never scanned.
    if (toRow < 0) toRow = s.getHeight();
    for (int y = fromRow; y < toRow; ++y)
        for (int x = 0; x < s.getWidth(); ++x)
            if (s.getPixel(x, y)[3]) {
                ink.left = std::min(ink.left, x);
                ink.right = std::max(ink.right, x);
                ink.top = std::min(ink.top, y);
                ink.bottom = std::max(ink.bottom, y);
            }
    return ink;
}

// Fontconfig's description of the installed face that the font resolved to: the face in the
// resolved file whose family and style begin the resolved description.
FcPatternPtr installedFaceOf(const Font& font) {
    const std::string resolved = font.getResolvedFace();
    // rfind takes the last " (", so a face name holding " (" still splits before the file. For
    // "DejaVu Sans Book (/fonts/a.ttf)", name is "DejaVu Sans Book", and the file starts at open +
    // 2 with length size - open - 3, which drops the closing ")".
    const auto open = resolved.rfind(" (");
    // Without the parenthesised file there is nothing to look up; returning null makes the
    // caller's ASSERT_NE fail with the description.
    if (open == std::string::npos || resolved.back() != ')') return nullptr;
    const std::string name = resolved.substr(0, open);
    const std::string file = resolved.substr(open + 2, resolved.size() - open - 3);

    FcPatternPtr pattern(FcPatternCreate());
    // The pattern holds only the file, so FcFontList returns every face in that file, each reduced
    // to family, style, weight and slant.
    FcPatternAddString(pattern.get(), FC_FILE, reinterpret_cast<const FcChar8*>(file.c_str()));
    std::unique_ptr<FcObjectSet, decltype(&FcObjectSetDestroy)> objects(
        FcObjectSetBuild(FC_FAMILY, FC_STYLE, FC_WEIGHT, FC_SLANT, nullptr), &FcObjectSetDestroy);
    std::unique_ptr<FcFontSet, decltype(&FcFontSetDestroy)> faces(FcFontList(nullptr, pattern.get(), objects.get()),
                                                                  &FcFontSetDestroy);
    if (!faces) return nullptr;
    for (int i = 0; i < faces->nfont; ++i) {
        FcChar8 *family = nullptr, *style = nullptr;
        // Faces lacking a family or a style are skipped, and only the first value of each is
        // compared.
        if (FcPatternGetString(faces->fonts[i], FC_FAMILY, 0, &family) != FcResultMatch ||
            FcPatternGetString(faces->fonts[i], FC_STYLE, 0, &style) != FcResultMatch)
            continue;
        const std::string described = std::string(reinterpret_cast<const char*>(family)) + " " +
                                      reinterpret_cast<const char*>(style);
        // The face is duplicated because faces is destroyed on return; the caller owns the copy.
        if (described == name) return FcPatternPtr(FcPatternDuplicate(faces->fonts[i]));
    }
    return nullptr;
}

TEST(Font, ResolvesThePanelsFontToAnInstalledLightFace) {
    const Font font("HelveticaNeue-Light", 20);
    std::cout << "HelveticaNeue-Light resolves to " << font.getResolvedFace()
              << (font.isFallback() ? " (fallback)" : "") << "\n";
    const FcPatternPtr face = installedFaceOf(font);
    ASSERT_NE(face, nullptr) << font.getResolvedFace();
    int weight = -1, slant = -1;
    ASSERT_EQ(FcPatternGetInteger(face.get(), FC_WEIGHT, 0, &weight), FcResultMatch);
    ASSERT_EQ(FcPatternGetInteger(face.get(), FC_SLANT, 0, &slant), FcResultMatch);
    // Light: lighter than a book weight, heavier than thin and extra-light; and upright.
    EXPECT_GT(weight, FC_WEIGHT_EXTRALIGHT) << font.getResolvedFace();
    EXPECT_LT(weight, FC_WEIGHT_BOOK) << font.getResolvedFace();
    EXPECT_EQ(slant, FC_SLANT_ROMAN) << font.getResolvedFace();
    // Where Helvetica Neue is missing, the light sans-serif stand-in that the set-up installs.
    const Font roboto("Roboto-Light", 20);
    // Compared only when the panel font fell back and Roboto-Light resolved to a face of its own.
    if (font.isFallback() && !roboto.isFallback()) {
        EXPECT_EQ(font.getResolvedFace(), roboto.getResolvedFace());
    }
}

TEST(Font, ResolvesPostScriptFullAndFamilyStyleNames) {
    const struct {
        const char* name;
        const char* face;
    } cases[] = {
        {"DejaVuSans", "DejaVu Sans Book ("},           // PostScript name
        {"DejaVuSans-Bold", "DejaVu Sans Bold ("},      // PostScript name with a style
        {"DejaVu Sans Bold", "DejaVu Sans Bold ("},     // full name
        {"DejaVuSans-Book", "DejaVu Sans Book ("},      // family and style split from the name
        {"DejaVuSansMono-Book", "DejaVu Sans Mono Book ("},
        {"DejaVu Sans Mono", "DejaVu Sans Mono Book ("},  // a family alone
    };
    for (const auto& c : cases) {
        const Font font(c.name, 12);
        EXPECT_FALSE(font.isFallback()) << c.name;
        // rfind(prefix, 0) is 0 only when the description starts with the prefix. The trailing "
        // (" makes the style end there, so "DejaVu Sans Bold (" rejects "DejaVu Sans Bold Oblique
        // (".
        EXPECT_EQ(font.getResolvedFace().rfind(c.face, 0), 0u) << c.name << " -> " << font.getResolvedFace();
    }
}

TEST(Font, NameWithoutAnyInstalledFaceStillRendersWithTheFallback) {
    const Font missing("NoSuchFamilyAnywhere-Light", 20);
    EXPECT_TRUE(missing.isFallback());
    // An unknown name must resolve to the same face as the panel font.
    EXPECT_EQ(missing.getResolvedFace(), Font("HelveticaNeue-Light", 20).getResolvedFace());
    const Surface8u image = renderLine(missing, Color(1, 1, 1), "12 : 34");
    EXPECT_GT(image.getWidth(), 0);
    EXPECT_TRUE(inkOf(image).any());
}

TEST(Font, OpensEachFaceOncePerProcessWhateverTheSize) {
    const Font a("HelveticaNeue-Light", 20);
    const Font b("HelveticaNeue-Light", 16);
    const Font c("NoSuchFamilyAnywhere-Light", 20);
    // The raw face pointers must match across sizes 20 and 16 and for the fallback name. Ascent
    // must still scale with size: 20 / 16 = 1.25, within 0.01.
    EXPECT_EQ(a.getFace().get(), b.getFace().get());
    EXPECT_EQ(a.getFace().get(), c.getFace().get());
    EXPECT_NEAR(a.getAscent() / b.getAscent(), 20.0f / 16.0f, 0.01f);
}

TEST(Font, ThrowsNamingTheFontOnlyWhenNoFaceIsUsableAtAll) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process sees the empty configuration
    // The child runs this test anew from its start, so it writes a file of its own under its own pid:
    // it removes that file itself, once fontconfig has read it, since it ends by exit().
    const auto config = std::filesystem::temp_directory_path() / ("morvane-no-fonts-" + std::to_string(getpid()) + ".conf");
    // The configuration names no font directories, so no face is usable in the child.
    std::ofstream(config) << "<?xml version=\"1.0\"?>\n<fontconfig></fontconfig>\n";
    // Passes only if the child exits with 3, meaning the exception was caught, and its stderr
    // matches "HelveticaNeue-Light", meaning the message names the font. A constructor that does
    // not throw exits with 0.
    EXPECT_EXIT(
        {
            setenv("FONTCONFIG_FILE", config.c_str(), 1);
            int status = 0;
            try {
                Font font("HelveticaNeue-Light", 20);
            } catch (const cinder::FontInvalidNameExc& e) {
                std::fprintf(stderr, "%s\n", e.what());
                status = 3;
            }
            std::filesystem::remove(config);
            std::exit(status);
        },
        testing::ExitedWithCode(3), "HelveticaNeue-Light");
    // The parent removes its own file too; std::filesystem::remove returns false rather than
    // throwing when the file is already gone.
    std::filesystem::remove(config);
}

TEST(TextLayout, ImageIsTheAdvanceWideAndAscentDescentLeadingHigh) {
    // DejaVu Sans Mono: every glyph advances 1233/2048 em, so the line's advance is known.
    const Font mono("DejaVuSansMono", 20);
    ASSERT_FALSE(mono.isFallback());
    // 1233 / 2048 × 20 ≈ 12.04 px per glyph; for n = 33 that is 397.4, so the expected width is
    // ceil(397.4) = 398.
    const float advance = 1233.0f / 2048.0f * 20.0f;
    // The sum of ascent, descent and leading is rounded up once per image.
    const int height = static_cast<int>(std::ceil(mono.getAscent() + mono.getDescent() + mono.getLeading()));
    for (int n : {1, 5, 10, 33}) {
        const Surface8u image = renderLine(mono, Color(1, 1, 1), std::string(static_cast<std::size_t>(n), '0'));
        EXPECT_EQ(image.getWidth(), static_cast<int>(std::ceil(n * advance))) << n;
        EXPECT_EQ(image.getHeight(), height) << n;
        EXPECT_TRUE(image.hasAlpha());
    }
    const Font light("HelveticaNeue-Light", 20);
    const Surface8u line = renderLine(light, Color(1, 1, 1), "2015 Sunday, January 4, 09 : 05 : 07");
    EXPECT_EQ(line.getHeight(), static_cast<int>(std::ceil(light.getAscent() + light.getDescent() + light.getLeading())));
    EXPECT_GT(line.getWidth(), 250);
    EXPECT_LT(line.getWidth(), 400);
}

TEST(TextLayout, BackgroundTransparentAndColourStraightWithCoverageInAlpha) {
    const Color color(1.0f, 0.5f, 0.25f);
    // 0.5 × 255 = 127.5 gives 128 and 0.25 × 255 = 63.75 gives 64, so the expected channels round
    // to nearest.
    const std::uint8_t rgb[3] = {255, 128, 64};
    const Surface8u straight = renderLine(Font("HelveticaNeue-Light", 16), color, "Corvantis : Halvery");
    const Surface8u premultiplied = renderLine(Font("HelveticaNeue-Light", 16), color, "Corvantis : Halvery", true);
    ASSERT_EQ(straight.getWidth(), premultiplied.getWidth());
    int transparent = 0, strong = 0, partial = 0;
    for (int y = 0; y < straight.getHeight(); ++y)
        for (int x = 0; x < straight.getWidth(); ++x) {
            const std::uint8_t* p = straight.getPixel(x, y);
            const std::uint8_t* q = premultiplied.getPixel(x, y);
            // Premultiplying may change only colour, so coverage must agree pixel for pixel.
            ASSERT_EQ(p[3], q[3]);
            if (p[3] == 0) {
                ++transparent;
                // A fully transparent pixel must carry no colour either.
                EXPECT_TRUE(p[0] == 0 && p[1] == 0 && p[2] == 0) << x << "," << y;
                continue;
            }
            // Alpha of 192 or more counts as glyph body; anything lower counts as an anti-aliased
            // edge.
            p[3] >= 192 ? ++strong : ++partial;
            for (int c = 0; c < 3; ++c) {
                EXPECT_EQ(p[c], rgb[c]) << x << "," << y;
                // A premultiplied channel is the straight one times alpha / 255, within rounding.
                // For example, green 128 at alpha 128 gives 64.25.
                EXPECT_NEAR(q[c], rgb[c] * p[3] / 255.0, 0.51) << x << "," << y;
            }
        }
    EXPECT_GT(transparent, strong + partial);  // mostly background
    EXPECT_GT(strong, 0);
    EXPECT_GT(partial, strong / 4);  // anti-aliased edges
}

TEST(TextLayout, LinesEndAtTheRightEdgeAndTheFirstRowIsTheTopOfTheText) {
    const Font mono("DejaVuSansMono", 20);
    TextLayout layout;
    layout.setFont(mono);
    layout.addRightLine("1");
    layout.addRightLine("11111");
    const Surface8u image = layout.render(true, false);
    const int lineHeight = static_cast<int>(std::ceil(mono.getAscent() + mono.getDescent() + mono.getLeading()));
    const float lineHeightExact = mono.getAscent() + mono.getDescent() + mono.getLeading();
    // Two lines are ceil(2 × exact) high, not 2 × ceil, so rounding is not added once per line.
    ASSERT_EQ(image.getHeight(), static_cast<int>(std::ceil(2 * lineHeightExact)));
    // Row lineHeight - 1 belongs to neither band, keeping the two lines' ink apart.
    const Ink first = inkOf(image, 0, lineHeight - 1);
    const Ink second = inkOf(image, lineHeight, image.getHeight());
    ASSERT_TRUE(first.any() && second.any());
    // The short line sits at the right end, its last glyph exactly above the long line's last.
    EXPECT_GT(first.left, image.getWidth() * 3 / 4);
    EXPECT_EQ(first.right, second.right);
    // The right end of the ink lies within 4 pixels of the image's right edge.
    EXPECT_GE(first.right, image.getWidth() - 4);
    EXPECT_LT(second.left, image.getWidth() / 4);

    // "H" stands on the baseline, the ascent below the first row, and reaches near the top.
    const Font light("HelveticaNeue-Light", 20);
    const Ink h = inkOf(renderLine(light, Color(1, 1, 1), "H"));
    // bottom + 1 is the number of rows down to the baseline, and it must equal the ascent within a
    // pixel.
    EXPECT_NEAR(h.bottom + 1, light.getAscent(), 1.0);
    EXPECT_LT(h.top, light.getAscent() * 0.4f);
}

}  // namespace
