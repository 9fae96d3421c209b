#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>

#include "MorvaneApp.h"
#include "support/app_support.h"
#include "support/headless_gl.h"
#include "support/layer_harness.h"
#include "support/scene_support.h"

using namespace morvane::testing;

namespace {

struct MatrixState {
    GLint modelViewDepth;
    GLint projectionDepth;
    GLint mode;
    bool operator==(const MatrixState&) const = default;
};

void PrintTo(const MatrixState& s, std::ostream* out) {
    *out << "modelview depth " << s.modelViewDepth << ", projection depth " << s.projectionDepth << ", mode 0x"
         << std::hex << s.mode << std::dec;
}

MatrixState matrixState() {
    return {glInteger(GL_MODELVIEW_STACK_DEPTH), glInteger(GL_PROJECTION_STACK_DEPTH), glInteger(GL_MATRIX_MODE)};
}

}  // namespace

// A frame that leaves one matrix pushed goes unseen for a while; once the stacks are full (32 levels
// here) the scene's and the panels' pushes fail and their pops take the frames of other draws, so
// the chains and the panels land in the wrong places. Every frame must leave both stacks as it found them.
TEST(FrameState, EveryFrameLeavesBothMatrixStacksAndTheMatrixModeAsItFoundThem) {
    for (int sceneMode : {0, 2}) {
        SCOPED_TRACE(::testing::Message() << "scene mode " << sceneMode);
        TickScope ticks(tickForSceneMode(sceneMode), 1);
        HeadlessScreenSaver saver(&ScreenSaverFactoryMethod);
        const auto view = saver.start(160, 120);
        saver.view(view).makeCurrent();
        const MatrixState before = matrixState();
        ASSERT_EQ(before, (MatrixState{1, 1, GL_MODELVIEW}));

        // Past the depth of either stack, so that a leak of one level per frame would overflow.
        for (int frame = 1; frame <= 40; ++frame) {
            saver.tick(view);
            saver.view(view).makeCurrent();
            ASSERT_EQ(matrixState(), before) << "after frame " << frame;
        }
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }
}
