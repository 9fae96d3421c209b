/*
 * Resolves font names through fontconfig to scalable font files, opens each file once per process
 * for FreeType rasterising and HarfBuzz shaping, and renders right-aligned lines of text into an
 * 8-bit surface. FontLibrary maps names and file/index pairs to shared Face objects, Font pairs a
 * face with a size, and TextLayout records each line with the font and colour current when it was
 * added. render shapes every line and sizes the image to the widest advance and the summed line
 * heights. For each line it then fills a coverage mask from the face's glyph cache and composites
 * that mask in the line's colour over earlier lines. A face's mutex guards its size table, glyph
 * cache, FreeType size and shaping buffer.
 */
#include "cinder/Text.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <unordered_map>
#include <utility>

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb-ot.h>
#include <hb.h>

namespace cinder {

namespace {

// Owning handles for the C libraries' objects.
template <auto Destroy>
struct Deleter {
    template <typename T>
    void operator()(T* p) const { if (p) Destroy(p); }
};
using FcConfigPtr = std::unique_ptr<FcConfig, Deleter<FcConfigDestroy>>;
using FcPatternPtr = std::unique_ptr<FcPattern, Deleter<FcPatternDestroy>>;
using FcFontSetPtr = std::unique_ptr<FcFontSet, Deleter<FcFontSetDestroy>>;
using FcObjectSetPtr = std::unique_ptr<FcObjectSet, Deleter<FcObjectSetDestroy>>;
using FtFacePtr = std::unique_ptr<FT_FaceRec_, Deleter<FT_Done_Face>>;
using HbBlobPtr = std::unique_ptr<hb_blob_t, Deleter<hb_blob_destroy>>;
using HbFacePtr = std::unique_ptr<hb_face_t, Deleter<hb_face_destroy>>;
using HbFontPtr = std::unique_ptr<hb_font_t, Deleter<hb_font_destroy>>;
using HbBufferPtr = std::unique_ptr<hb_buffer_t, Deleter<hb_buffer_destroy>>;
using FtLibraryRef = std::shared_ptr<FT_LibraryRec_>;

// Positions are kept in 26.6 fixed point (1/64 pixel), as FreeType and our HarfBuzz scale use.
constexpr int kUnit = 64;
// Glyph images are reused across draws at quarter-pixel horizontal steps: finer than the eye can tell
// at these sizes, and it keeps the per-draw cost to copying coverage rather than rasterising outlines.
constexpr int kPhaseStep = kUnit / 4;
// Bounds the glyph cache of one face; the clock and title need a few dozen entries.
constexpr std::size_t kMaxCachedGlyphs = 4096;

// Lower-cases and drops blanks, hyphens and underscores, so "Semi Bold", "semi-bold" and
// "SemiBold" all compare as "semibold".
std::string lowerNoBlanks(std::string_view s) {
    std::string out;
    for (char c : s)
        if (c != ' ' && c != '-' && c != '_') out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

bool contains(const std::string& haystack, std::string_view needle) {
    return haystack.find(needle) != std::string::npos;
}

// The n-th value of a string object, or empty when it is absent; hasFamily takes the empty result
// as the end of the list.
std::string patternString(FcPattern* pattern, const char* object, int n = 0) {
    FcChar8* value = nullptr;
    if (FcPatternGetString(pattern, object, n, &value) != FcResultMatch || !value) return {};
    return reinterpret_cast<const char*>(value);
}

int patternInt(FcPattern* pattern, const char* object, int fallback) {
    int value = 0;
    return FcPatternGetInteger(pattern, object, 0, &value) == FcResultMatch ? value : fallback;
}

bool patternBool(FcPattern* pattern, const char* object, bool fallback) {
    FcBool value = FcFalse;
    return FcPatternGetBool(pattern, object, 0, &value) == FcResultMatch ? value != FcFalse : fallback;
}

// "HelveticaNeue" -> "Helvetica Neue": PostScript names drop the blanks of the family name.
std::string spacedWords(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        // A blank goes only between a lower-case letter and a capital after it, so runs of
        // capitals stay whole: "DejaVuSans" gives "Deja Vu Sans", and "ABCBold" is unchanged.
        if (i > 0 && std::isupper(c) && std::islower(static_cast<unsigned char>(s[i - 1]))) out += ' ';
        out += s[i];
    }
    return out;
}

// The weight a PostScript style word stands for, so that a family without that exact style
// still yields its nearest weight.
std::optional<int> weightOfStyle(const std::string& style) {
    const std::string s = lowerNoBlanks(style);
    // Tested in order by substring, so each compound word comes before the word it contains
    // ("extrabold" before "bold", "semilight" before "light"). "SemiBold Italic" becomes
    // "semibolditalic" and matches "semibold".
    static constexpr std::pair<std::string_view, int> kWeights[] = {
        {"extralight", FC_WEIGHT_EXTRALIGHT}, {"ultralight", FC_WEIGHT_ULTRALIGHT},
        {"semilight", FC_WEIGHT_SEMILIGHT},   {"demilight", FC_WEIGHT_DEMILIGHT},
        {"thin", FC_WEIGHT_THIN},             {"light", FC_WEIGHT_LIGHT},
        {"extrabold", FC_WEIGHT_EXTRABOLD},   {"ultrabold", FC_WEIGHT_ULTRABOLD},
        {"semibold", FC_WEIGHT_SEMIBOLD},     {"demibold", FC_WEIGHT_DEMIBOLD},
        {"bold", FC_WEIGHT_BOLD},             {"medium", FC_WEIGHT_MEDIUM},
        {"black", FC_WEIGHT_BLACK},           {"heavy", FC_WEIGHT_HEAVY},
        {"book", FC_WEIGHT_BOOK},             {"regular", FC_WEIGHT_REGULAR},
    };
    for (const auto& [word, weight] : kWeights)
        if (contains(s, word)) return weight;
    return std::nullopt;
}

// What candidateOf reads from a fontconfig pattern: the file and index that open the face, plus
// the names and weight that rank and describe it.
struct Candidate {
    std::string file;
    int index = 0;
    std::string family;
    std::string style;
    int weight = FC_WEIGHT_REGULAR;
};

// Refuses bitmap-only faces (neither scalable nor outline), the whole of a variable font, and any
// pattern without a file.
std::optional<Candidate> candidateOf(FcPattern* pattern) {
    if (!patternBool(pattern, FC_SCALABLE, false) && !patternBool(pattern, FC_OUTLINE, false)) return std::nullopt;
    // The whole of a variable font; its named instances are listed on their own.
    if (patternBool(pattern, FC_VARIABLE, false)) return std::nullopt;
    Candidate c;
    c.file = patternString(pattern, FC_FILE);
    if (c.file.empty()) return std::nullopt;
    c.index = patternInt(pattern, FC_INDEX, 0);
    c.family = patternString(pattern, FC_FAMILY);
    c.style = patternString(pattern, FC_STYLE);
    c.weight = patternInt(pattern, FC_WEIGHT, FC_WEIGHT_REGULAR);
    return c;
}

bool hasFamily(FcPattern* pattern, const std::string& family) {
    const std::string wanted = lowerNoBlanks(family);
    // Walks every family value the pattern lists, since one face may name its family several
    // times, until patternString runs out.
    for (int n = 0;; ++n) {
        const std::string f = patternString(pattern, FC_FAMILY, n);
        if (f.empty()) return false;
        if (lowerNoBlanks(f) == wanted) return true;
    }
}

}  // namespace

// One opened font file: the FreeType face that rasterises and the HarfBuzz face that shapes.
struct Font::Face {
    struct Glyph {
        // left and top place the bitmap against the pen position in pixels, with top counted
        // upward; coverage holds rows of exactly width bytes, without the bitmap's pitch.
        int left = 0, top = 0, width = 0, rows = 0;
        std::vector<std::uint8_t> coverage;
    };
    struct Sized {
        HbFontPtr hbFont;
        hb_font_extents_t extents{};
    };

    FtLibraryRef library;
    FtFacePtr ftFace;
    HbBlobPtr hbBlob;
    HbFacePtr hbFace;
    HbBufferPtr buffer;
    // The named instance of a variable font, counted from 0, or -1 for none.
    int namedInstance = -1;
    std::string description;
    bool fallback = false;

    std::mutex mutex;
    // The size last set on ftFace, so FT_Set_Char_Size runs only when the size changes between
    // glyphs.
    FT_F26Dot6 ftSize = 0;
    std::map<FT_F26Dot6, Sized> sizes;
    std::unordered_map<std::uint64_t, Glyph> glyphs;

    // The shaping font at a size in 26.6; the caller holds the mutex.
    Sized& sized(FT_F26Dot6 size) {
        // A shaping font is made once per size and kept for the face's life; this map is never
        // trimmed.
        auto it = sizes.find(size);
        if (it != sizes.end()) return it->second;
        Sized s;
        s.hbFont.reset(hb_font_create(hbFace.get()));
        // Setting the scale equal to the 26.6 size makes HarfBuzz's positions and extents come out
        // in 1/64 pixel, the same unit FreeType uses.
        hb_font_set_scale(s.hbFont.get(), static_cast<int>(size), static_cast<int>(size));
        if (namedInstance >= 0) hb_font_set_var_named_instance(s.hbFont.get(), static_cast<unsigned>(namedInstance));
        hb_font_get_h_extents(s.hbFont.get(), &s.extents);
        return sizes.emplace(size, std::move(s)).first->second;
    }

    // The anti-aliased coverage of a glyph whose origin lies phaseX, phaseY (26.6, y down)
    // past a whole pixel; the caller holds the mutex.
    const Glyph& glyph(FT_F26Dot6 size, unsigned id, int phaseX, int phaseY) {
        // phaseY (0..63) and phaseX (0..48 after quantising) take six bits each, the glyph id
        // starts at bit 12 and the size at bit 40; a 12-pixel size is 768.
        const std::uint64_t key = (static_cast<std::uint64_t>(size) << 40) | (static_cast<std::uint64_t>(id) << 12) |
                                  (static_cast<std::uint64_t>(phaseX) << 6) | static_cast<std::uint64_t>(phaseY);
        auto it = glyphs.find(key);
        if (it != glyphs.end()) return it->second;
        // The whole cache is dropped at once when full, so a Glyph reference is valid only until
        // the next call; render uses each one before asking for another.
        if (glyphs.size() >= kMaxCachedGlyphs) glyphs.clear();

        Glyph g;
        // At 72 dpi a point is a pixel, so the 26.6 size is the pixel size. When the call fails,
        // ftSize keeps its old value and the next glyph tries again.
        if (ftSize != size && FT_Set_Char_Size(ftFace.get(), 0, size, 72, 72) == 0) ftSize = size;
        // FreeType's y axis points up while phaseY runs down, hence the sign change.
        FT_Vector delta{phaseX, -phaseY};
        FT_Set_Transform(ftFace.get(), nullptr, &delta);
        // No hinting, so the sub-pixel shift survives into the outline; no embedded bitmaps, so
        // the shift is always applied; FT_LOAD_RENDER gives anti-aliased gray.
        if (FT_Load_Glyph(ftFace.get(), id, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP | FT_LOAD_RENDER) == 0) {
            const FT_GlyphSlot slot = ftFace->glyph;
            const FT_Bitmap& bitmap = slot->bitmap;
            // Any other pixel mode, or a failed load, leaves an empty glyph that is cached and
            // draws nothing.
            if (bitmap.pixel_mode == FT_PIXEL_MODE_GRAY) {
                g.left = slot->bitmap_left;
                g.top = slot->bitmap_top;
                g.width = static_cast<int>(bitmap.width);
                g.rows = static_cast<int>(bitmap.rows);
                g.coverage.resize(static_cast<std::size_t>(g.width) * g.rows);
                for (int y = 0; y < g.rows; ++y)
                    std::copy_n(bitmap.buffer + static_cast<std::ptrdiff_t>(y) * bitmap.pitch, g.width,
                                g.coverage.begin() + static_cast<std::ptrdiff_t>(y) * g.width);
            }
        }
        // Cleared so that this glyph's shift does not carry into later loads from the face.
        FT_Set_Transform(ftFace.get(), nullptr, nullptr);
        return glyphs.emplace(key, std::move(g)).first->second;
    }
};

namespace {

// Fontconfig's configuration, the FreeType library and every face opened so far, for the
// life of the process: opening a face costs far more than a frame, so each is opened once.
class FontLibrary {
public:
    // A function-local static: made on first use, only once even across threads, and kept until
    // exit.
    static FontLibrary& get() {
        static FontLibrary library;
        return library;
    }

    std::shared_ptr<Font::Face> faceFor(const std::string& name) {
        std::lock_guard lock(mMutex);
        // A name is cached after its first resolution, including a name that fell back.
        if (auto it = mByName.find(name); it != mByName.end()) return it->second;
        std::shared_ptr<Font::Face> face;
        if (auto exact = resolveExact(name)) face = open(*exact, false);
        if (!face) face = fallback();
        // Reached only when neither the name nor any fallback opens; the throw caches nothing, so
        // the next Font with this name resolves again.
        if (!face) throw FontInvalidNameExc(name);
        mByName.emplace(name, face);
        return face;
    }

private:
    // Either library may fail to start; without a configuration resolveExact finds nothing, and
    // without FreeType open refuses every face.
    FontLibrary() {
        mConfig.reset(FcInitLoadConfigAndFonts());
        FT_Library ft = nullptr;
        if (FT_Init_FreeType(&ft) == 0) mFreeType = FtLibraryRef(ft, FT_Done_FreeType);
    }

    // The face the name stands for: a PostScript name, a full name, or "Family-Style".
    std::optional<Candidate> resolveExact(const std::string& name) {
        // Each try ends the search when it finds a face. For "HelveticaNeue-Bold" the order is
        // that PostScript name, that full name, the full name "Helvetica Neue Bold", family
        // "Helvetica Neue" with style "Bold", and finally the whole name as a family.
        if (!mConfig || name.empty()) return std::nullopt;
        if (auto c = listFirst(FC_POSTSCRIPT_NAME, name)) return c;
        if (auto c = listFirst(FC_FULLNAME, name)) return c;

        const auto dash = name.find('-');
        const std::string family = spacedWords(name.substr(0, dash));
        const std::string style = dash == std::string::npos ? std::string() : name.substr(dash + 1);
        if (!style.empty())
            if (auto c = listFirst(FC_FULLNAME, family + " " + spacedWords(style))) return c;
        if (auto c = matchFamily(family, style)) return c;
        // When the name has no dash and no capital after a lower-case letter, family equals name,
        // and this try would repeat the one before.
        if (family != name)
            if (auto c = matchFamily(name, {})) return c;
        return std::nullopt;
    }

    std::optional<Candidate> listFirst(const char* object, const std::string& value) {
        FcPatternPtr pattern(FcPatternCreate());
        FcPatternAddString(pattern.get(), object, reinterpret_cast<const FcChar8*>(value.c_str()));
        FcObjectSetPtr objects(FcObjectSetBuild(FC_FILE, FC_INDEX, FC_FAMILY, FC_STYLE, FC_WEIGHT, FC_SCALABLE,
                                                FC_OUTLINE, FC_VARIABLE, nullptr));
        FcFontSetPtr set(FcFontList(mConfig.get(), pattern.get(), objects.get()));
        if (!set) return std::nullopt;
        // FcFontList returns only fonts carrying exactly that value, unranked; the first one that
        // candidateOf accepts wins.
        for (int i = 0; i < set->nfont; ++i)
            if (auto c = candidateOf(set->fonts[i])) return c;
        return std::nullopt;
    }

    // Fontconfig always answers with some face; only one of the asked family counts here.
    std::optional<Candidate> matchFamily(const std::string& family, const std::string& style) {
        FcPatternPtr pattern(FcPatternCreate());
        FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
        if (!style.empty()) {
            FcPatternAddString(pattern.get(), FC_STYLE, reinterpret_cast<const FcChar8*>(style.c_str()));
            if (auto weight = weightOfStyle(style)) FcPatternAddInteger(pattern.get(), FC_WEIGHT, *weight);
            const std::string s = lowerNoBlanks(style);
            if (contains(s, "italic")) FcPatternAddInteger(pattern.get(), FC_SLANT, FC_SLANT_ITALIC);
            else if (contains(s, "oblique")) FcPatternAddInteger(pattern.get(), FC_SLANT, FC_SLANT_OBLIQUE);
        }
        FcPatternAddBool(pattern.get(), FC_SCALABLE, FcTrue);
        // The two substitution steps complete the pattern as fontconfig's matching expects before
        // FcFontMatch.
        FcConfigSubstitute(mConfig.get(), pattern.get(), FcMatchPattern);
        FcDefaultSubstitute(pattern.get());
        FcResult result = FcResultNoMatch;
        FcPatternPtr match(FcFontMatch(mConfig.get(), pattern.get(), &result));
        if (!match || !hasFamily(match.get(), family)) return std::nullopt;
        return candidateOf(match.get());
    }

    // The installed upright sans-serif face nearest to light weight, in fontconfig's order of
    // preference among equals; any scalable face when there is no such one.
    std::shared_ptr<Font::Face> fallback() {
        // Settled on the first call: a failure stays as a null mFallback, so later calls return
        // null without searching again.
        if (mFallbackTried) return mFallback;
        mFallbackTried = true;
        if (!mConfig) return nullptr;

        FcPatternPtr pattern(FcPatternCreate());
        FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>("sans-serif"));
        FcPatternAddInteger(pattern.get(), FC_WEIGHT, FC_WEIGHT_LIGHT);
        FcPatternAddInteger(pattern.get(), FC_SLANT, FC_SLANT_ROMAN);
        FcPatternAddInteger(pattern.get(), FC_WIDTH, FC_WIDTH_NORMAL);
        FcConfigSubstitute(mConfig.get(), pattern.get(), FcMatchPattern);
        FcDefaultSubstitute(pattern.get());
        FcResult result = FcResultNoMatch;
        // Untrimmed, so every installed font comes back, with the nearest to the pattern first.
        FcFontSetPtr sorted(FcFontSort(mConfig.get(), pattern.get(), FcFalse, nullptr, &result));
        if (!sorted) return nullptr;

        std::vector<Candidate> sans;
        std::vector<Candidate> any;
        for (int i = 0; i < sorted->nfont; ++i) {
            FcPattern* font = sorted->fonts[i];
            auto c = candidateOf(font);
            if (!c) continue;
            // Every scalable candidate goes here in fontconfig's order, as the last resort.
            any.push_back(*c);
            // Condensed faces report a normal width in some fonts, so their names decide too.
            const std::string family = lowerNoBlanks(c->family);
            const bool serifName = contains(family, "serif") && !contains(family, "sans");
            const bool narrowName = contains(family, "condensed") || contains(family, "narrow") ||
                                    contains(family, "compressed");
            // Italic or oblique faces, monospaced or char-cell faces (FC_MONO and above) and faces
            // of non-normal width stay out of the sans list.
            if (patternInt(font, FC_SLANT, FC_SLANT_ROMAN) != FC_SLANT_ROMAN) continue;
            if (patternInt(font, FC_SPACING, FC_PROPORTIONAL) >= FC_MONO) continue;
            if (patternInt(font, FC_WIDTH, FC_WIDTH_NORMAL) != FC_WIDTH_NORMAL) continue;
            if (serifName || narrowName || contains(family, "mono") || contains(family, "math")) continue;
            sans.push_back(*c);
        }
        // Stable, so faces at equal distance from light keep fontconfig's order; light (50) sorts
        // before book (75), and book before regular (80).
        std::stable_sort(sans.begin(), sans.end(), [](const Candidate& a, const Candidate& b) {
            return std::abs(a.weight - FC_WEIGHT_LIGHT) < std::abs(b.weight - FC_WEIGHT_LIGHT);
        });
        // The first candidate that opens wins, with the sans list tried first.
        for (const auto* list : {&sans, &any})
            for (const Candidate& c : *list)
                if (auto face = open(c, true)) return mFallback = face;
        return nullptr;
    }

    std::shared_ptr<Font::Face> open(const Candidate& c, bool fallback) {
        const auto key = std::make_pair(c.file, c.index);
        // Faces are shared by file and index, so several names for one face use one Face and one
        // glyph cache.
        if (auto it = mByFile.find(key); it != mByFile.end()) return it->second;
        if (!mFreeType) return nullptr;

        auto face = std::make_shared<Font::Face>();
        face->library = mFreeType;
        FT_Face ft = nullptr;
        // Each failure returns before the face is recorded, and the half-built Face releases
        // whatever it had opened.
        if (FT_New_Face(mFreeType.get(), c.file.c_str(), c.index, &ft) != 0) return nullptr;
        face->ftFace.reset(ft);
        if (!FT_IS_SCALABLE(ft)) return nullptr;
        face->hbBlob.reset(hb_blob_create_from_file_or_fail(c.file.c_str()));
        if (!face->hbBlob) return nullptr;
        // FreeType packs the named instance, counted from 1, above bit 16 of the index; HarfBuzz
        // gets only the face number, and the instance is applied to each sized font.
        face->hbFace.reset(hb_face_create(face->hbBlob.get(), static_cast<unsigned>(c.index) & 0xFFFFu));
        face->namedInstance = (c.index >> 16) - 1;
        face->buffer.reset(hb_buffer_create());
        if (!hb_buffer_allocation_successful(face->buffer.get())) return nullptr;
        face->description = c.family + " " + c.style + " (" + c.file + ")";
        face->fallback = fallback;
        mByFile.emplace(key, face);
        return face;
    }

    std::mutex mMutex;
    FcConfigPtr mConfig;
    FtLibraryRef mFreeType;
    std::map<std::string, std::shared_ptr<Font::Face>> mByName;
    std::map<std::pair<std::string, int>, std::shared_ptr<Font::Face>> mByFile;
    std::shared_ptr<Font::Face> mFallback;
    bool mFallbackTried = false;
};

// Rounds to the nearest 1/64 pixel: 12.0 gives 768 and 10.3 gives 659.
FT_F26Dot6 toUnits(float size) { return static_cast<FT_F26Dot6>(std::lround(size * kUnit)); }

// Clamps first, so out-of-range channels saturate: 1.5 gives 255 and 0.5 gives 128.
std::uint8_t toByte(float channel) {
    return static_cast<std::uint8_t>(std::lround(std::clamp(channel, 0.0f, 1.0f) * 255.0f));
}

// Coverage of two overlapping shapes: their union rather than their sum.
std::uint8_t unite(unsigned a, unsigned b) { return static_cast<std::uint8_t>(a + b - (a * b + 127) / 255); }

}  // namespace

FontInvalidNameExc::FontInvalidNameExc(const std::string& fontName)
    : std::runtime_error("No usable font face for \"" + fontName + "\"") {}

Font::Font(const std::string& name, float size) : mName(name), mSize(size) {
    // The negated test also refuses NaN; a name that cannot be resolved throws from faceFor.
    if (!(size > 0)) throw std::invalid_argument("Font size must be positive: \"" + name + "\"");
    mFace = FontLibrary::get().faceFor(name);
}

const std::string& Font::getName() const { return mName; }

std::string Font::getResolvedFace() const { return mFace ? mFace->description : std::string(); }

bool Font::isFallback() const { return mFace && mFace->fallback; }

float Font::getAscent() const {
    if (!mFace) return 0;
    std::lock_guard lock(mFace->mutex);
    // Extents are in 26.6, so dividing by 64 gives pixels.
    return static_cast<float>(mFace->sized(toUnits(mSize)).extents.ascender) / kUnit;
}

float Font::getDescent() const {
    if (!mFace) return 0;
    std::lock_guard lock(mFace->mutex);
    // HarfBuzz's descender is negative below the baseline, so negating it gives a positive
    // descent.
    return static_cast<float>(-mFace->sized(toUnits(mSize)).extents.descender) / kUnit;
}

float Font::getLeading() const {
    if (!mFace) return 0;
    std::lock_guard lock(mFace->mutex);
    return static_cast<float>(mFace->sized(toUnits(mSize)).extents.line_gap) / kUnit;
}

TextLayout::TextLayout() = default;

// Applies only to lines added afterwards; lines already added keep their own font.
void TextLayout::setFont(const Font& font) { mFont = font; }

void TextLayout::setColor(const ColorT<float>& color) { mColor = color; }

// Copies the current font and colour into the line.
void TextLayout::addRightLine(const std::string& line) { mLines.push_back({line, mFont, mColor}); }

namespace {

struct PlacedGlyph {
    unsigned id;
    FT_Pos x;  // 26.6, from the line's start
    FT_Pos y;  // 26.6, downward from the baseline
};

struct ShapedLine {
    std::vector<PlacedGlyph> glyphs;
    FT_Pos advance = 0;
    FT_Pos ascent = 0, descent = 0, leading = 0;
};

// Shapes with the font's default features, kerning included; the caller holds the face's mutex.
ShapedLine shape(Font::Face& face, FT_F26Dot6 size, const std::string& text) {
    ShapedLine line;
    Font::Face::Sized& sized = face.sized(size);
    line.ascent = sized.extents.ascender;
    line.descent = -sized.extents.descender;
    line.leading = sized.extents.line_gap;

    hb_buffer_t* buffer = face.buffer.get();
    // The buffer is the face's only one and is reused on every call, which is why the caller must
    // hold the face's mutex.
    hb_buffer_clear_contents(buffer);
    hb_buffer_add_utf8(buffer, text.data(), static_cast<int>(text.size()), 0, static_cast<int>(text.size()));
    // Script, direction and language are guessed from the text, since none are set.
    hb_buffer_guess_segment_properties(buffer);
    hb_shape(sized.hbFont.get(), buffer, nullptr, 0);

    unsigned count = 0;
    const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &count);
    const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer, &count);
    line.glyphs.reserve(count);
    for (unsigned i = 0; i < count; ++i) {
        // HarfBuzz's y offset points up, so it is negated to match the downward y used in
        // rendering; x adds the line's advance so far to the glyph's own offset.
        line.glyphs.push_back({info[i].codepoint, line.advance + pos[i].x_offset, -pos[i].y_offset});
        line.advance += pos[i].x_advance;
    }
    return line;
}

// Correct for non-negative values only: 1000 gives 16.
FT_Pos ceilToPixel(FT_Pos v) { return (v + kUnit - 1) / kUnit; }
// Floors negative values too: -1 gives -1, -64 gives -1 and -65 gives -2.
FT_Pos floorDiv(FT_Pos v) { return v >= 0 ? v / kUnit : -((-v + kUnit - 1) / kUnit); }

}  // namespace

Surface8u TextLayout::render(bool useAlpha, bool premultiplied) {
    // With no lines, the result is a default surface, which tests false.
    if (mLines.empty()) return {};
    // Without a font set, lines take the kit's default face.
    const Font fallbackFont = std::any_of(mLines.begin(), mLines.end(), [](const Line& l) { return !l.font.getFace(); })
                                  ? Font("Helvetica", 12)
                                  : Font();

    std::vector<ShapedLine> shaped;
    shaped.reserve(mLines.size());
    FT_Pos width = 0, height = 0;
    for (const Line& line : mLines) {
        // fallbackFont is built only when some line's font has no face, so "Helvetica" is
        // resolved, and may throw, only then.
        const Font& font = line.font.getFace() ? line.font : fallbackFont;
        std::lock_guard lock(font.getFace()->mutex);
        shaped.push_back(shape(*font.getFace(), toUnits(font.getSize()), line.text));
        const ShapedLine& s = shaped.back();
        width = std::max(width, s.advance);
        // Each line adds its ascent, descent and leading, the last line's leading included; the
        // width is the widest advance.
        height += s.ascent + s.descent + s.leading;
    }

    // Rounded up to whole pixels: a widest advance of 1000 units gives 16.
    const int w = static_cast<int>(ceilToPixel(width));
    const int h = static_cast<int>(ceilToPixel(height));
    // RGBA, straight colour; converted at the end when asked otherwise.
    Surface8u rgba(w, h, true);
    // An image with no width or no height is returned blank at that size, in the format asked for.
    if (w <= 0 || h <= 0) return useAlpha ? rgba : Surface8u(w, h, false);

    // One mask for the current line, cleared for each line so that every line is composited in its
    // own colour.
    std::vector<std::uint8_t> coverage(static_cast<std::size_t>(w) * h);
    FT_Pos top = 0;
    for (std::size_t n = 0; n < mLines.size(); ++n) {
        const Line& line = mLines[n];
        const ShapedLine& s = shaped[n];
        const Font& font = line.font.getFace() ? line.font : fallbackFont;
        Font::Face& face = *font.getFace();
        const FT_F26Dot6 size = toUnits(font.getSize());

        // Right-aligned: the line's advance ends at the image's right edge.
        const FT_Pos startX = static_cast<FT_Pos>(w) * kUnit - s.advance;
        // The baseline sits one ascent below the line's top. For example, with w 16 and an advance
        // of 1000, startX is 1024 - 1000 = 24.
        const FT_Pos baseline = top + s.ascent;
        std::fill(coverage.begin(), coverage.end(), 0);
        // The rows this line touched; when there are none, minRow stays above maxRow and
        // compositing skips the line.
        int minRow = h, maxRow = -1;
        {
            std::lock_guard lock(face.mutex);
            for (const PlacedGlyph& g : s.glyphs) {
                const FT_Pos x = startX + g.x;
                const FT_Pos y = baseline + g.y;
                const FT_Pos px = floorDiv(x), py = floorDiv(y);
                // The horizontal phase is rounded down to a quarter pixel: x = 1000 gives px 15, a
                // remainder of 40 and a phase of 32.
                const int phaseX = static_cast<int>((x - px * kUnit) / kPhaseStep * kPhaseStep);
                // The vertical phase keeps full 1/64 precision.
                const int phaseY = static_cast<int>(y - py * kUnit);
                const Font::Face::Glyph& glyph = face.glyph(size, g.id, phaseX, phaseY);
                const int x0 = static_cast<int>(px) + glyph.left;
                // bitmap_top counts up from the baseline, so the bitmap's first row sits top
                // pixels above py.
                const int y0 = static_cast<int>(py) - glyph.top;
                // Rows and columns outside the image are skipped, which clips glyphs at every
                // edge.
                for (int row = std::max(0, -y0); row < glyph.rows && y0 + row < h; ++row) {
                    const int yy = y0 + row;
                    minRow = std::min(minRow, yy);
                    maxRow = std::max(maxRow, yy);
                    const std::uint8_t* src = glyph.coverage.data() + static_cast<std::size_t>(row) * glyph.width;
                    std::uint8_t* dst = coverage.data() + static_cast<std::size_t>(yy) * w;
                    // Overlapping glyphs of one line are united rather than summed, so coverage
                    // never passes 255.
                    for (int col = std::max(0, -x0); col < glyph.width && x0 + col < w; ++col)
                        if (src[col]) dst[x0 + col] = unite(dst[x0 + col], src[col]);
                }
            }
        }
        // Advances by the same amount the height sum used, so the lines exactly fill the image.
        top += s.ascent + s.descent + s.leading;

        // Straight colour over what earlier lines left, alpha carrying the coverage.
        const unsigned colour[3] = {toByte(line.color.r), toByte(line.color.g), toByte(line.color.b)};
        for (int yy = minRow; yy <= maxRow; ++yy) {
            const std::uint8_t* cov = coverage.data() + static_cast<std::size_t>(yy) * w;
            std::uint8_t* p = rgba.getPixel(0, yy);
            for (int xx = 0; xx < w; ++xx, p += 4) {
                const unsigned srcA = cov[xx];
                if (!srcA) continue;
                const unsigned dstA = p[3];
                // Nothing has been drawn here yet, so the line's colour and coverage are taken as
                // they are.
                if (!dstA) {
                    p[0] = static_cast<std::uint8_t>(colour[0]);
                    p[1] = static_cast<std::uint8_t>(colour[1]);
                    p[2] = static_cast<std::uint8_t>(colour[2]);
                    p[3] = static_cast<std::uint8_t>(srcA);
                    continue;
                }
                // Weights scaled by 255 * 255: the source's, and what shows of the destination.
                const unsigned src = srcA * 255;
                const unsigned dst = dstA * (255 - srcA);
                const unsigned out = src + dst;
                for (int c = 0; c < 3; ++c)
                    p[c] = static_cast<std::uint8_t>((colour[c] * src + p[c] * dst + out / 2) / out);
                // Over-operator alpha: srcA 128 on dstA 255 gives out = 32640 + 32385 = 65025 and
                // alpha 255; each colour is the weighted mean of source and destination, rounded.
                p[3] = static_cast<std::uint8_t>((out + 127) / 255);
            }
        }
    }

    // Straight alpha, returned as built.
    if (useAlpha && !premultiplied) return rgba;
    if (useAlpha) {
        std::uint8_t* p = rgba.getData();
        // Each colour channel is scaled by its alpha and rounded: 200 at alpha 128 gives 100.
        for (std::size_t i = 0, n = static_cast<std::size_t>(w) * h; i < n; ++i, p += 4)
            for (int c = 0; c < 3; ++c) p[c] = static_cast<std::uint8_t>((p[c] * p[3] + 127) / 255);
        return rgba;
    }
    // Without alpha the text lies over the black of the transparent background.
    Surface8u rgb(w, h, false);
    // The same as premultiplying and dropping alpha, which gives the text over black.
    for (int yy = 0; yy < h; ++yy)
        for (int xx = 0; xx < w; ++xx) {
            const std::uint8_t* s = rgba.getPixel(xx, yy);
            std::uint8_t* d = rgb.getPixel(xx, yy);
            for (int c = 0; c < 3; ++c) d[c] = static_cast<std::uint8_t>((s[c] * s[3] + 127) / 255);
        }
    return rgb;
}

}  // namespace cinder
