/*
 * Tests of cinder::gl::Fbo in a headless GL context: multisampled and single-sample RGB buffers,
 * the textures they hand out, the framebuffer bindings around getTexture, size and sample-count
 * handling, the exception thrown for sizes that cannot be built, and use from a second context
 * that shares objects. Most checks go through drawThroughBuffer, which renders a known pattern
 * into the buffer and then draws the buffer's texture into the 40 x 40 window. Probing the
 * snapshot then checks the render, the resolve and the texture's orientation in one pass.
 */
#include <string>

#include <gtest/gtest.h>

#include "cinder/gl/Fbo.h"
#include "cinder/gl/gl.h"
#include "support/headless_gl.h"

using cinder::ColorA;
using cinder::Rectf;
using cinder::Surface8u;
using morvane::testing::HeadlessGl;
using morvane::testing::pixelAt;
using morvane::testing::Rgb;
using morvane::testing::glInteger;
namespace gl = cinder::gl;

namespace {

const Rgb kRed{255, 0, 0}, kWhite{255, 255, 255};

// The same count goes to both samples and coverage samples; 0 asks for a single-sample buffer.
gl::Fbo::Format compositionFormat(int samples) {
    gl::Fbo::Format format;
    format.setColorInternalFormat(GL_RGB);
    format.setSamples(samples);
    format.setCoverageSamples(samples);
    return format;
}

// Paints the buffer white with a red band over its top quarter in window coordinates (origin top-left),
// then shows its texture over the whole 40 x 40 view, first row at the top.
Surface8u drawThroughBuffer(HeadlessGl& context, gl::Fbo& fbo) {
    fbo.bindFramebuffer();
    gl::setViewport(0, 0, fbo.getWidth(), fbo.getHeight());
    // Matrices sized to the buffer make rect coordinates buffer pixels, so a 20 x 16 buffer gets a
    // band 20 wide and 16 / 4 = 4 rows tall.
    gl::setMatricesWindowPersp(fbo.getWidth(), fbo.getHeight());
    gl::clear(ColorA(1, 1, 1, 1));
    glColor3f(1, 0, 0);
    gl::drawSolidRect(Rectf(0, 0, static_cast<float>(fbo.getWidth()), fbo.getHeight() / 4.0f));
    // Drawing returns to the window here, so the texture drawn below is composed into the snapshot
    // rather than into the buffer itself.
    gl::Fbo::unbindFramebuffer();

    gl::setViewport(0, 0, 40, 40);
    gl::setMatricesWindowPersp(40, 40);
    gl::clear(ColorA(0, 0, 0, 1));
    // White replaces the red left current by the band, so the texture is not tinted when drawn.
    glColor3f(1, 1, 1);
    gl::draw(fbo.getTexture(), Rectf(0, 0, 40, 40));
    return context.snapshot();
}

TEST(Fbo, MultisampledRgbBufferResolvesIntoItsTextureOnGetTexture) {
    HeadlessGl context(40, 40);
    gl::Fbo fbo(20, 16, compositionFormat(2));
    // Two samples were asked for, so the buffer must really be multisampled for the resolve to be
    // tested.
    ASSERT_GT(fbo.getSamples(), 0);
    EXPECT_LE(fbo.getSamples(), gl::Fbo::getMaxSamples());
    EXPECT_EQ(fbo.getTexture().getInternalFormat(), GL_RGB);
    EXPECT_EQ(fbo.getTexture().getWidth(), 20);
    EXPECT_EQ(fbo.getTexture().getHeight(), 16);
    EXPECT_EQ(fbo.getFormat().getCoverageSamples(), 2);

    // The band drawn at the top of the buffer is its texture's last rows, so it shows at the bottom.
    const Surface8u image = drawThroughBuffer(context, fbo);
    // The 4 buffer rows are stretched by 40 / 16 = 2.5 into window rows 30..39, so row 31 is red
    // and row 28 is white.
    EXPECT_EQ(pixelAt(image, 20, 39), kRed);
    EXPECT_EQ(pixelAt(image, 5, 31), kRed);
    EXPECT_EQ(pixelAt(image, 20, 28), kWhite);
    EXPECT_EQ(pixelAt(image, 20, 0), kWhite);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST(Fbo, GetTextureRestoresTheCallersFramebufferBindings) {
    HeadlessGl context(8, 8);
    gl::Fbo fbo(8, 8, compositionFormat(2));
    gl::Fbo other(8, 8);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, other.getId());
    fbo.bindFramebuffer();  // draw and read
    // Read is pointed away from the buffer again, so draw and read differ and the checks can tell
    // whether each is restored separately.
    glBindFramebuffer(GL_READ_FRAMEBUFFER, other.getId());
    fbo.getTexture();
    EXPECT_EQ(glInteger(GL_DRAW_FRAMEBUFFER_BINDING), static_cast<GLint>(fbo.getId()));
    EXPECT_EQ(glInteger(GL_READ_FRAMEBUFFER_BINDING), static_cast<GLint>(other.getId()));
    // Unbinding resets both draw and read bindings to the window's framebuffer.
    gl::Fbo::unbindFramebuffer();
    EXPECT_EQ(glInteger(GL_DRAW_FRAMEBUFFER_BINDING), 0);
    EXPECT_EQ(glInteger(GL_READ_FRAMEBUFFER_BINDING), 0);
}

TEST(Fbo, SingleSampleBufferDrawsStraightIntoItsTextureWithADepthTexture) {
    HeadlessGl context(40, 40);
    gl::Fbo fbo(10, 12, compositionFormat(0));
    EXPECT_EQ(fbo.getSamples(), 0);
    // Only a single-sample buffer is checked for a depth texture; the query reads the object type
    // attached at the depth point.
    glBindFramebuffer(GL_FRAMEBUFFER, fbo.getId());
    GLint depthType = 0;
    glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE,
                                          &depthType);
    EXPECT_EQ(depthType, GL_TEXTURE);
    gl::Fbo::unbindFramebuffer();

    const Surface8u image = drawThroughBuffer(context, fbo);
    EXPECT_EQ(pixelAt(image, 20, 39), kRed);
    EXPECT_EQ(pixelAt(image, 20, 0), kWhite);
}

TEST(Fbo, KeepsItsSizeAndClampsSamplesToTheMost) {
    HeadlessGl context(8, 8);
    EXPECT_GE(gl::Fbo::getMaxSamples(), 2);
    // Each row is width, height, samples: 1 x 1 is the smallest case, and 1000 samples must be
    // clamped to the maximum while staying multisampled.
    const int sizes[][3] = {{1, 1, 0}, {37, 23, 2}, {640, 480, 2}, {16, 9, 1000}};
    for (const auto& s : sizes) {
        gl::Fbo fbo(s[0], s[1], compositionFormat(s[2]));
        EXPECT_EQ(fbo.getWidth(), s[0]);
        EXPECT_EQ(fbo.getHeight(), s[1]);
        EXPECT_EQ(fbo.getTexture().getWidth(), s[0]);
        EXPECT_EQ(fbo.getTexture().getHeight(), s[1]);
        // Only whether the buffer is multisampled has to match the request, not the exact count.
        EXPECT_EQ(fbo.getSamples() > 0, s[2] > 0) << s[2] << " samples";
        EXPECT_LE(fbo.getSamples(), gl::Fbo::getMaxSamples());
    }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST(Fbo, ImpossibleSizeThrowsNamingTheSizeAndLeavesBindingsAlone) {
    HeadlessGl context(8, 8);
    gl::Fbo bound(4, 4);
    bound.bindFramebuffer();
    // Zero and negative sizes, and a width of 1 << 20, with and without samples; each must throw,
    // and the earlier binding must survive.
    const int specs[][3] = {{0, 0, 0}, {0, 0, 2}, {-5, 10, 2}, {1 << 20, 4, 0}, {1 << 20, 4, 2}};
    for (const auto& s : specs) {
        // The message must name the size in this form, for example "-5x10".
        const std::string size = std::to_string(s[0]) + "x" + std::to_string(s[1]);
        try {
            gl::Fbo fbo(s[0], s[1], compositionFormat(s[2]));
            ADD_FAILURE() << size << " did not throw";
        } catch (const gl::FboExceptionInvalidSpecification& e) {
            EXPECT_NE(std::string(e.what()).find(size), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find("GL_FRAMEBUFFER_INCOMPLETE"), std::string::npos) << e.what();
        }
        EXPECT_EQ(glInteger(GL_DRAW_FRAMEBUFFER_BINDING), static_cast<GLint>(bound.getId())) << size;
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << size;
    }
}

TEST(Fbo, OneFramebufferServesEveryContextThatSharesObjects) {
    HeadlessGl first(16, 16);
    morvane::host::HeadlessView second(morvane::testing::sharedDisplay(), cinder::Vec2<int>(16, 16));
    first.view().makeCurrent();
    // second shares objects with the first context, so the clear and draw below are checked in the
    // second view's snapshot using the framebuffer and texture made under the first.
    gl::Fbo fbo(16, 16, compositionFormat(2));  // deleted last thing, with the first context current
    second.createContext(0, &first.view());

    fbo.bindFramebuffer();
    gl::clear(ColorA(1, 0, 0, 1));
    gl::Fbo::unbindFramebuffer();
    gl::setMatricesWindowPersp(16, 16);
    glColor3f(1, 1, 1);
    gl::draw(fbo.getTexture(), Rectf(0, 0, 16, 16));
    EXPECT_EQ(pixelAt(second.snapshot(), 8, 8), kRed);
    // fbo is declared after both views, so it is destroyed first, with the first context current
    // as its comment requires.
    first.view().makeCurrent();
}

}  // namespace
