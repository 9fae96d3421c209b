/*
 * Tests of cinder::gl drawing helpers and textures in a headless context: drawCube's coverage,
 * normals, texture coordinates and client-array state, drawing a texture with and without a rect,
 * drawSolidRect, how Texture picks its internal format and when it deletes its GL object, clear
 * with and without depth, and the depth and blending switches. Tests render into a small view,
 * take a snapshot and compare pixels with colours worked out from a fixed projection. loadOrtho
 * gives 16 pixels per unit; the window matrices give one pixel per unit with the origin at the top
 * left. AttributeShader shows vertex attributes as colours.
 */
#include <algorithm>
#include <array>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cinder/gl/Texture.h"
#include "cinder/gl/gl.h"
#include "support/headless_gl.h"

using cinder::ColorA;
using cinder::Rectf;
using cinder::Surface8u;
using cinder::Vec3;
using morvane::testing::HeadlessGl;
using morvane::testing::pixelAt;
using morvane::testing::Rgb;
using morvane::testing::glInteger;
namespace gl = cinder::gl;

namespace {

// With loadOrtho's span of 4 units, 64 pixels give 16 per unit.
constexpr int kSize = 64;
const Rgb kBlack{0, 0, 0};

// The view spans -2..2 in x and y: 16 pixels per unit.
void loadOrtho() {
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // The depth range of -10..10 keeps cubes within about 2 units of the origin from being clipped
    // whatever their turn.
    glOrtho(-2, 2, -2, 2, -10, 10);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

// The compile status is not checked here; a bad source shows up as the link failure checked in
// AttributeShader.
GLuint compile(GLenum type, const char* source) {
    const GLuint shader = glCreateShader(type);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    return shader;
}

// A program that paints each fragment with the given expression of the cube's normal n and texture coordinate t.
class AttributeShader {
public:
    // The program is linked and made current in the constructor and unbound and deleted in the
    // destructor, so only draws inside the object's scope use it. Deleting the shaders after
    // linking leaves the program usable.
    explicit AttributeShader(const std::string& colour) {
        const GLuint vertex = compile(GL_VERTEX_SHADER,
                                      "#version 120\nvarying vec3 n; varying vec2 t;\n"
                                      "void main() { n = gl_Normal; t = gl_MultiTexCoord0.st; gl_Position = ftransform(); }");
        const std::string fragmentSource =
            "#version 120\nvarying vec3 n; varying vec2 t;\nvoid main() { gl_FragColor = " + colour + "; }";
        const GLuint fragment = compile(GL_FRAGMENT_SHADER, fragmentSource.c_str());
        glAttachShader(mProgram, vertex);
        glAttachShader(mProgram, fragment);
        glLinkProgram(mProgram);
        glDeleteShader(vertex);
        glDeleteShader(fragment);
        GLint linked = GL_FALSE;
        glGetProgramiv(mProgram, GL_LINK_STATUS, &linked);
        EXPECT_EQ(linked, GL_TRUE);
        glUseProgram(mProgram);
    }
    ~AttributeShader() {
        glUseProgram(0);
        glDeleteProgram(mProgram);
    }
    AttributeShader(const AttributeShader&) = delete;
    AttributeShader& operator=(const AttributeShader&) = delete;

private:
    // The initializer runs before the constructor body, so a context must already be current when
    // the object is built.
    GLuint mProgram = glCreateProgram();
};

struct PixelBox {
    int x0, y0, x1, y1;  // covered pixels [x0, x1) x [y0, y1), y from the top
    bool operator==(const PixelBox&) const = default;
};

struct CubeCase {
    const char* name;
    Vec3<float> center, size, rotation;
    PixelBox covered;
};

// For Front, x 0..1 maps to pixels (0 + 2) * 16 = 32 to 48, and y 0.5..1 maps to rows (2 - 1) * 16
// = 16 to (2 - 0.5) * 16 = 24 from the top.
const CubeCase kCubeCases[] = {
    {"Front", {0.5f, 0.75f, 0}, {1, 0.5f, 1}, {0, 0, 0}, {32, 16, 48, 24}},
    // Turned a quarter about y, its depth (z from -1.25 to -0.75) spreads across x.
    {"DepthSeenFromTheSide", {0, 0, -1}, {2, 1, 0.5f}, {0, 90, 0}, {12, 24, 20, 40}},
    // Turned a quarter about x, z from 1 to 2 lands at y from -2 to -1.
    {"DepthSeenFromBelow", {0, 0, 1.5f}, {1, 1, 1}, {90, 0, 0}, {24, 48, 40, 64}},
};

void PrintTo(const CubeCase& c, std::ostream* os) { *os << c.name; }

class DrawCube : public ::testing::TestWithParam<CubeCase> {
protected:
    HeadlessGl context{kSize, kSize};
};

TEST_P(DrawCube, CoversItsExtentInTheCurrentColourWithBuffersBoundAndLeavesNoArrayEnabled) {
    const CubeCase& c = GetParam();
    // Buffer objects bound by the caller must not capture the cube's client-side arrays.
    GLuint buffers[2];
    // Both buffers are filled with 0xff bytes, and the caller's vertex array is left enabled. If
    // drawCube read its data from the bound buffers, it would draw garbage and the pixel check
    // would fail.
    glGenBuffers(2, buffers);
    const std::vector<std::uint8_t> junk(4096, 0xff);
    glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
    glBufferData(GL_ARRAY_BUFFER, junk.size(), junk.data(), GL_STATIC_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[1]);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, junk.size(), junk.data(), GL_STATIC_DRAW);
    glEnableClientState(GL_VERTEX_ARRAY);

    gl::setViewport(0, 0, kSize, kSize);
    loadOrtho();
    gl::clear(ColorA(0, 0, 0, 1));
    glColor3f(0.2f, 0.6f, 1.0f);
    gl::rotate(c.rotation);
    gl::drawCube(c.center, c.size);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    // All four arrays must end disabled, including the vertex array the caller enabled beforehand.
    for (GLenum array : {GL_VERTEX_ARRAY, GL_NORMAL_ARRAY, GL_TEXTURE_COORD_ARRAY, GL_COLOR_ARRAY})
        EXPECT_FALSE(glIsEnabled(array)) << "array 0x" << std::hex << array;
    EXPECT_EQ(glInteger(GL_ARRAY_BUFFER_BINDING), static_cast<GLint>(buffers[0]));
    EXPECT_EQ(glInteger(GL_ELEMENT_ARRAY_BUFFER_BINDING), static_cast<GLint>(buffers[1]));

    const Surface8u image = context.snapshot();
    // The current colour 0.2, 0.6, 1.0 scaled by 255.
    const Rgb colour{51, 153, 255};
    int wrong = 0;
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            const bool inside = x >= c.covered.x0 && x < c.covered.x1 && y >= c.covered.y0 && y < c.covered.y1;
            // Every wrong pixel is counted, but only the first five are reported.
            if (pixelAt(image, x, y) != (inside ? colour : kBlack) && ++wrong <= 5)
                ADD_FAILURE() << "pixel " << x << "," << y << (inside ? " should be covered" : " should be clear");
        }
    EXPECT_EQ(wrong, 0);
    glDeleteBuffers(2, buffers);
}

INSTANTIATE_TEST_SUITE_P(Cases, DrawCube, ::testing::ValuesIn(kCubeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Each face is turned toward the viewer, and the pixel at the centre of the view shows the normal
// and texture coordinates of that face. Depth testing hides the back faces.
TEST(DrawCubeFaces, EveryFaceHasItsOutwardUnitNormalAndTextureCoordinatesFrom0To1) {
    HeadlessGl context(kSize, kSize);
    struct Face {
        Vec3<float> turnToFront;  // brings this face to the viewer (+z)
        Rgb normalColour;         // n * 0.5 + 0.5
    };
    // For example, the front normal (0, 0, 1) gives (0.5, 0.5, 1), which is about 128, 128, 255.
    const Face faces[] = {
        {{0, 0, 0}, {128, 128, 255}},  {{0, 180, 0}, {128, 128, 0}}, {{0, -90, 0}, {255, 128, 128}},
        {{0, 90, 0}, {0, 128, 128}},   {{90, 0, 0}, {128, 255, 128}}, {{-90, 0, 0}, {128, 0, 128}},
    };
    gl::setViewport(0, 0, kSize, kSize);
    gl::enableDepthRead();
    for (const Face& face : faces) {
        const std::string turn = "turned " + std::to_string(face.turnToFront.x) + "," + std::to_string(face.turnToFront.y);
        {
            // The shader's scope ends before the snapshot, so the program is unbound again before
            // the next face or test.
            AttributeShader normals("vec4(n * 0.5 + 0.5, 1.0)");
            loadOrtho();
            gl::clear(ColorA(0, 0, 0, 1));
            gl::rotate(face.turnToFront);
            gl::drawCube(Vec3<float>(0, 0, 0), Vec3<float>(2, 2, 2));
        }
        const Rgb seen = pixelAt(context.snapshot(), 32, 32);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(seen[i], face.normalColour[i], 1) << turn;

        {
            AttributeShader texCoords("vec4(t, 0.0, 1.0)");
            loadOrtho();
            gl::clear(ColorA(0, 0, 0, 1));
            gl::rotate(face.turnToFront);
            gl::drawCube(Vec3<float>(0, 0, 0), Vec3<float>(2, 2, 2));
        }
        // The face spans pixels 16..47 both ways; s and t each run over the full 0..1 across it.
        const Surface8u image = context.snapshot();
        std::array<int, 2> least{255, 255}, most{0, 0};
        for (int y = 16; y < 48; ++y)
            for (int x = 16; x < 48; ++x)
                for (int i = 0; i < 2; ++i) {
                    least[i] = std::min<int>(least[i], pixelAt(image, x, y)[i]);
                    most[i] = std::max<int>(most[i], pixelAt(image, x, y)[i]);
                }
        // A limit of 8 / 255 on the smallest value and of 247 on the largest means s and t come
        // within about 3 percent of 0 and 1.
        for (int i = 0; i < 2; ++i) {
            EXPECT_LE(least[i], 8) << turn;
            EXPECT_GE(most[i], 247) << turn;
        }
    }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// 30 x 30 RGB (rows of 90 bytes, so only an unpack alignment of 1 reads them right), in quadrants:
// red top-left, green top-right, blue bottom-left, white bottom-right; first row at the top.
Surface8u quadrantSurface(bool alpha = false) {
    Surface8u surface(30, 30, alpha);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 30; ++x) {
            std::uint8_t* p = surface.getPixel(x, y);
            const bool right = x >= 15, bottom = y >= 15;
            // Red is set where right equals bottom, so the top-left quadrant is red and the
            // bottom-right one is white. Green marks the right half and blue the bottom half.
            p[0] = right == bottom ? 255 : 0;
            p[1] = right ? 255 : 0;
            p[2] = bottom ? 255 : 0;
            if (alpha) p[3] = 255;
        }
    return surface;
}

gl::Texture quadrantTexture() {
    gl::Texture::Format format;
    // Nearest filtering keeps quadrant edges sharp when each texel is stretched to 2 x 2 pixels.
    format.setMinFilter(GL_NEAREST);
    format.setMagFilter(GL_NEAREST);
    return gl::Texture(quadrantSurface(), format);
}

const Rgb kRed{255, 0, 0}, kGreen{0, 255, 0}, kBlue{0, 0, 255}, kWhite{255, 255, 255};

class DrawTexture : public ::testing::Test {
protected:
    // The context member is built before SetUp runs. The window matrices give one pixel per unit
    // from the top-left corner.
    void SetUp() override {
        gl::setViewport(0, 0, 60, 60);
        gl::setMatricesWindowPersp(60, 60);
        gl::clear(ColorA(0, 0, 0, 1));
        glColor3f(1, 1, 1);
    }
    HeadlessGl context{60, 60};
};

TEST_F(DrawTexture, FirstRowLiesAlongTheTopOfTheRectUnlessFlipped) {
    for (bool flipped : {false, true}) {
        gl::Texture texture = quadrantTexture();
        texture.setFlipped(flipped);
        gl::draw(texture, Rectf(0, 0, 60, 60));
        const Surface8u image = context.snapshot();
        struct Probe {
            int x, y;
            Rgb upright, flipped;
        };
        // The 30-texel image is drawn 60 wide, so quadrant boundaries fall at pixel 30. Flipping
        // swaps top and bottom, so red trades places with blue and green with white.
        const Probe probes[] = {
            {0, 0, kRed, kBlue},      {29, 29, kRed, kBlue},      {30, 0, kGreen, kWhite},  {59, 29, kGreen, kWhite},
            {0, 30, kBlue, kRed},     {29, 59, kBlue, kRed},      {30, 30, kWhite, kGreen}, {59, 59, kWhite, kGreen},
        };
        for (const Probe& p : probes)
            EXPECT_EQ(pixelAt(image, p.x, p.y), flipped ? p.flipped : p.upright)
                << "pixel " << p.x << "," << p.y << (flipped ? " flipped" : "");
    }
}

// Only the 30 x 30 area from the origin is drawn; pixels from 30 on stay at the black clear
// colour.
TEST_F(DrawTexture, WithoutARectDrawsAtItsOwnSizeFromTheOrigin) {
    gl::draw(quadrantTexture());
    const Surface8u image = context.snapshot();
    EXPECT_EQ(pixelAt(image, 0, 0), kRed);
    EXPECT_EQ(pixelAt(image, 29, 0), kGreen);
    EXPECT_EQ(pixelAt(image, 0, 29), kBlue);
    EXPECT_EQ(pixelAt(image, 29, 29), kWhite);
    EXPECT_EQ(pixelAt(image, 30, 30), kBlack);
    EXPECT_EQ(pixelAt(image, 59, 10), kBlack);
}

TEST_F(DrawTexture, RestoresTheBindingAndTheEnableStateItFound) {
    const gl::Texture texture = quadrantTexture();
    GLuint other = 0;
    glGenTextures(1, &other);
    // Another texture is bound and GL_TEXTURE_2D is turned off and then on, so each state must be
    // restored after the draw.
    for (bool enabled : {false, true}) {
        glBindTexture(GL_TEXTURE_2D, other);
        if (enabled) glEnable(GL_TEXTURE_2D); else glDisable(GL_TEXTURE_2D);
        gl::draw(texture, Rectf(0, 0, 10, 10));
        EXPECT_EQ(glInteger(GL_TEXTURE_BINDING_2D), static_cast<GLint>(other));
        EXPECT_EQ(glIsEnabled(GL_TEXTURE_2D), enabled ? GL_TRUE : GL_FALSE);
    }
    glDisable(GL_TEXTURE_2D);
    glDeleteTextures(1, &other);
}

TEST_F(DrawTexture, DrawSolidRectFillsExactlyTheRectInTheCurrentColour) {
    glColor3f(0, 1, 0);
    gl::drawSolidRect(Rectf(10, 5, 30, 15));
    const Surface8u image = context.snapshot();
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 60; ++x) {
            const bool inside = x >= 10 && x < 30 && y >= 5 && y < 15;
            ASSERT_EQ(pixelAt(image, x, y), inside ? kGreen : kBlack) << x << "," << y;
        }
}

TEST(Texture, TakesItsFormatFromTheSurfaceUnlessTheFormatNamesOneAndKeepsTheCallersBinding) {
    HeadlessGl context(8, 8);
    GLuint other = 0;
    glGenTextures(1, &other);
    glBindTexture(GL_TEXTURE_2D, other);
    gl::Texture::Format rgba8;
    rgba8.setInternalFormat(GL_RGBA8);
    struct Case {
        gl::Texture texture;
        GLint internalFormat;
    };
    // These are built while other is bound. A plain surface gives GL_RGB and an alpha surface
    // gives GL_RGBA; an explicit format overrides the surface, and the size-only constructor gives
    // GL_RGBA8.
    const Case cases[] = {{gl::Texture(quadrantSurface(false)), GL_RGB},
                          {gl::Texture(quadrantSurface(true)), GL_RGBA},
                          {gl::Texture(quadrantSurface(false), rgba8), GL_RGBA8},
                          {gl::Texture(12, 7), GL_RGBA8}};
    for (const Case& c : cases) {
        EXPECT_EQ(c.texture.getInternalFormat(), c.internalFormat);
        EXPECT_EQ(c.texture.getTarget(), static_cast<GLenum>(GL_TEXTURE_2D));
        EXPECT_FALSE(c.texture.isFlipped());
        EXPECT_TRUE(glIsTexture(c.texture.getId()));
    }
    EXPECT_EQ(cases[0].texture.getWidth(), 30);
    EXPECT_EQ(cases[3].texture.getWidth(), 12);
    EXPECT_EQ(cases[3].texture.getHeight(), 7);
    EXPECT_EQ(glInteger(GL_TEXTURE_BINDING_2D), static_cast<GLint>(other));
    // The 90-byte rows need an unpack alignment of 1, yet afterwards it must be back at the
    // default of 4.
    EXPECT_EQ(glInteger(GL_UNPACK_ALIGNMENT), 4);
    glDeleteTextures(1, &other);
}

TEST(Texture, IsDeletedWithTheLastHandleUnlessWrappedNotToDispose) {
    HeadlessGl context(8, 8);
    GLuint id = 0;
    {
        gl::Texture first(4, 4);
        id = first.getId();
        // The copy shares the GL object, so emptying first must not delete it; it goes only when
        // copy leaves the scope.
        gl::Texture copy = first;
        first = gl::Texture();
        EXPECT_TRUE(glIsTexture(id));
    }
    EXPECT_FALSE(glIsTexture(id));

    for (bool doNotDispose : {true, false}) {
        GLuint made = 0;
        glGenTextures(1, &made);
        glBindTexture(GL_TEXTURE_2D, made);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB8, 2, 2, 0, GL_RGB, GL_UNSIGNED_BYTE, nullptr);
        glBindTexture(GL_TEXTURE_2D, 0);
        {
            // The texture wraps an id made outside it. With doNotDispose it leaves the object
            // alive, and the test deletes it afterwards.
            gl::Texture wrapped(GL_TEXTURE_2D, made, 2, 2, doNotDispose);
            EXPECT_EQ(wrapped.getInternalFormat(), GL_RGB8);
        }
        EXPECT_EQ(glIsTexture(made), doNotDispose ? GL_TRUE : GL_FALSE);
        if (doNotDispose) glDeleteTextures(1, &made);
    }
}

float depthAt(int x, int y) {
    // The value -1 lies outside the depth range of 0..1, so a failed read can be told apart from a
    // real depth.
    float depth = -1;
    glReadPixels(x, y, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
    return depth;
}

TEST(Clear, SwitchesDepthWritesOnWhenItClearsDepthAndLeavesDepthAloneOtherwise) {
    HeadlessGl context(8, 8);
    for (bool clearDepth : {true, false}) {
        // Depth is first filled with 0 and then depth writes are switched off. gl::clear must
        // switch writes on to store 1, or leave the 0 and the mask alone when not clearing depth.
        glClearDepth(0.0);
        glDepthMask(GL_TRUE);
        glClear(GL_DEPTH_BUFFER_BIT);
        glClearDepth(1.0);
        glDepthMask(GL_FALSE);

        gl::clear(ColorA(0, 1, 0, 1), clearDepth);
        EXPECT_EQ(pixelAt(context.snapshot(), 3, 3), kGreen);
        EXPECT_EQ(depthAt(3, 3), clearDepth ? 1.0f : 0.0f);
        EXPECT_EQ(glInteger(GL_DEPTH_WRITEMASK), clearDepth ? GL_TRUE : GL_FALSE);
    }
}

TEST(StateSwitches, EachSwitchSetsItsCapabilityAndFunctions) {
    HeadlessGl context(8, 8);
    struct Case {
        const char* name;
        std::function<void()> call;
        GLenum query;
        GLint expected;
    };
    // The cases run in order on one context, so state carries over. The entries with empty calls
    // check the blend factors set by the enableAlphaBlending just before them.
    const Case cases[] = {
        {"enableDepthRead", [] { gl::enableDepthRead(); }, GL_DEPTH_TEST, GL_TRUE},
        {"enableDepthRead(false)", [] { gl::enableDepthRead(false); }, GL_DEPTH_TEST, GL_FALSE},
        {"enableDepthRead again", [] { gl::enableDepthRead(true); }, GL_DEPTH_TEST, GL_TRUE},
        {"disableDepthRead", [] { gl::disableDepthRead(); }, GL_DEPTH_TEST, GL_FALSE},
        {"disableDepthWrite", [] { gl::disableDepthWrite(); }, GL_DEPTH_WRITEMASK, GL_FALSE},
        {"enableDepthWrite", [] { gl::enableDepthWrite(); }, GL_DEPTH_WRITEMASK, GL_TRUE},
        {"enableDepthWrite(false)", [] { gl::enableDepthWrite(false); }, GL_DEPTH_WRITEMASK, GL_FALSE},
        {"enableAlphaBlending", [] { gl::enableAlphaBlending(); }, GL_BLEND, GL_TRUE},
        {"  its source factor", [] {}, GL_BLEND_SRC_RGB, GL_SRC_ALPHA},
        {"  its destination factor", [] {}, GL_BLEND_DST_RGB, GL_ONE_MINUS_SRC_ALPHA},
        {"disableAlphaBlending", [] { gl::disableAlphaBlending(); }, GL_BLEND, GL_FALSE},
        {"enableAlphaBlending(premultiplied)", [] { gl::enableAlphaBlending(true); }, GL_BLEND, GL_TRUE},
        {"  its source factor", [] {}, GL_BLEND_SRC_RGB, GL_ONE},
        {"  its destination factor", [] {}, GL_BLEND_DST_RGB, GL_ONE_MINUS_SRC_ALPHA},
    };
    for (const Case& c : cases) {
        c.call();
        EXPECT_EQ(glInteger(c.query), c.expected) << c.name;
    }
}

}  // namespace
