// The built morvane program on an OpenGL that cannot run its drawing: too old a version, no framebuffer
// objects, indirect GLX. Mesa's own variables make the driver that old; it ends with one line naming what
// is missing and exit 1, where libepoxy would otherwise abort at the first call the context lacks.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "support/program_support.h"

namespace {

using namespace morvane::testing;

struct UnusableGlCase {
    const char* name;
    Env env;
    std::vector<std::string> args;  // "DIR" stands for the scratch folder
    std::optional<std::vector<std::string>> xvfbArgs;  // a window on an Xvfb started so; none: headless
    std::vector<std::string> says;  // what the line says, in this order
};

void PrintTo(const UnusableGlCase& c, std::ostream* out) { *out << c.name; }

class UnusableGl : public ::testing::TestWithParam<UnusableGlCase> {
protected:
    ScratchDir mScratch;
};

TEST_P(UnusableGl, EndsWithOneLineNamingWhatIsMissingAndExit1) {
    const UnusableGlCase& c = GetParam();
    Env env = c.env;
    std::unique_ptr<Xvfb> xvfb;
    if (c.xvfbArgs) {
        const auto binary = findXvfb();
        if (!binary) GTEST_SKIP() << "Xvfb is not installed (scripts/install-deps.sh installs it)";
        try {
            xvfb = std::make_unique<Xvfb>(*binary, 24, *c.xvfbArgs);
        } catch (const std::runtime_error& error) {
            GTEST_SKIP() << "this Xvfb does not start with these arguments: " << error.what();
        }
        env["DISPLAY"] = xvfb->name();
    }
    std::vector<std::string> args = c.args;
    for (auto& arg : args)
        if (arg.starts_with("DIR")) arg = (mScratch.path() / arg.substr(4)).string();

    const Exit exit = runMorvane(args, env, mScratch.path());
    EXPECT_EQ(exit.signal, 0) << exit.err;
    EXPECT_EQ(exit.code, 1) << exit.err;
    EXPECT_EQ(exit.out, "");
    const auto lines = linesOf(exit.err);
    ASSERT_EQ(lines.size(), 1u) << exit.err;
    std::size_t at = 0;
    for (const std::string& part : c.says) {
        at = lines[0].find(part, at);
        EXPECT_NE(at, std::string::npos) << "no \"" << part << "\" in order in: " << lines[0];
        if (at == std::string::npos) break;
    }
    // Nothing but the child's output: no picture, and no temporary file beside it.
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(mScratch.path())) left.push_back(entry.path().filename());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"stderr.txt", "stdout.txt"}));
}

const std::string kNeeds = "the screen saver needs OpenGL 2.0 or later, with framebuffer objects";
const std::vector<std::string> kHeadless{"--headless", "--size", "64x64", "--frames", "2", "--snapshot", "DIR/x.png"};

INSTANTIATE_TEST_SUITE_P(
    MesaMadeOld, UnusableGl,
    ::testing::Values(
        UnusableGlCase{"HeadlessOpenGl11", {{"MESA_GL_VERSION_OVERRIDE", "1.1"}}, kHeadless, std::nullopt,
                       {"morvane: OpenGL 1.1 (", ") through EGL has no GLSL shaders", kNeeds}},
        UnusableGlCase{"HeadlessOpenGl21WithoutMultisampledFramebuffers",
                       {{"MESA_GL_VERSION_OVERRIDE", "2.1"},
                        {"MESA_EXTENSION_OVERRIDE", "-GL_ARB_framebuffer_object -GL_EXT_framebuffer_multisample"}},
                       kHeadless, std::nullopt,
                       {"morvane: OpenGL 2.1 (", ") through EGL has no framebuffer objects with multisampling", kNeeds}},
        UnusableGlCase{"WindowOpenGl14", {{"MESA_GL_VERSION_OVERRIDE", "1.4"}}, {"--size", "100x100"},
                       std::vector<std::string>{},
                       {"morvane: OpenGL 1.4 (", ") on the X display has no GLSL shaders", kNeeds}},
        UnusableGlCase{"IndirectGlx", {{"LIBGL_ALWAYS_INDIRECT", "1"}}, {"--size", "100x100"},
                       std::vector<std::string>{"+iglx"},
                       {"morvane: the X display gives only indirect OpenGL rendering (LIBGL_ALWAYS_INDIRECT is set), "
                        "which has no GLSL shaders;",
                        kNeeds}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
