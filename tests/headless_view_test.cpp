// The headless view's snapshot and resize on a real EGL context, pixels read back.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "cinder/gl/Fbo.h"
#include "cinder/gl/gl.h"
#include "support/headless_gl.h"

using cinder::ColorA;
using morvane::testing::glInteger;
using morvane::testing::HeadlessGl;
using morvane::testing::pixelAt;
using morvane::testing::Rgb;
namespace gl = cinder::gl;

namespace {

const Rgb kRed{255, 0, 0}, kGreen{0, 255, 0}, kBlue{0, 0, 255};

// Paints the view blue with its top `redRows` rows red (GL counts rows from the bottom).
void paintTopRowsRed(int width, int height, int redRows) {
    gl::Fbo::unbindFramebuffer();
    gl::setViewport(0, 0, width, height);
    gl::clear(ColorA(0, 0, 1, 1));
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, height - redRows, width, redRows);
    gl::clear(ColorA(1, 0, 0, 1));
    glDisable(GL_SCISSOR_TEST);
    glFinish();
}

// Every pixel of the picture: the top rows red, the rest blue.
void expectTopRowsRed(const cinder::Surface8u& picture, int width, int height, int redRows) {
    ASSERT_EQ(picture.getWidth(), width);
    ASSERT_EQ(picture.getHeight(), height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            ASSERT_EQ(pixelAt(picture, x, y), y < redRows ? kRed : kBlue) << "at " << x << "," << y;
}

// A width whose rows are no multiple of 4 bytes, so that a reading with another pack alignment shows.
TEST(HeadlessView, SnapshotIsTheViewsOwnPixelsTopRowFirstAndLeavesTheReadStateAsItWas) {
    constexpr int kWidth = 13, kHeight = 7, kRedRows = 2;
    HeadlessGl context(kWidth, kHeight);
    paintTopRowsRed(kWidth, kHeight, kRedRows);

    // Whatever the caller had bound for reading, and however it packs rows, stays so.
    gl::Fbo other(kWidth, kHeight);
    other.bindFramebuffer();
    gl::clear(ColorA(0, 1, 0, 1));
    gl::Fbo::unbindFramebuffer();
    glBindFramebuffer(GL_READ_FRAMEBUFFER, other.getId());
    glPixelStorei(GL_PACK_ALIGNMENT, 8);

    expectTopRowsRed(context.snapshot(), kWidth, kHeight, kRedRows);
    EXPECT_EQ(glInteger(GL_READ_FRAMEBUFFER_BINDING), static_cast<GLint>(other.getId()));
    EXPECT_EQ(glInteger(GL_PACK_ALIGNMENT), 8);
    Rgb seen{};
    glReadPixels(0, 0, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, seen.data());
    EXPECT_EQ(seen, kGreen);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
}

TEST(HeadlessView, AResizedViewDrawsAndReadsBackAtItsNewSize) {
    HeadlessGl context(13, 7);
    struct Case {
        int width, height;
    };
    for (const Case c : {Case{21, 9}, Case{5, 11}, Case{1, 1}, Case{13, 7}}) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        context.view().resize({c.width, c.height});
        EXPECT_EQ(context.view().getSize(), cinder::Vec2<int>(c.width, c.height));
        paintTopRowsRed(c.width, c.height, 1);
        expectTopRowsRed(context.snapshot(), c.width, c.height, 1);
    }
    for (const cinder::Vec2<int> bad : {cinder::Vec2<int>(0, 5), cinder::Vec2<int>(5, 0), cinder::Vec2<int>(-1, 5)})
        EXPECT_THROW(context.view().resize(bad), std::invalid_argument);
    EXPECT_EQ(context.view().getSize(), cinder::Vec2<int>(13, 7));
}

}  // namespace
