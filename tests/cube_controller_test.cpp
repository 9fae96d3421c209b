#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CubeController.h"
#include "cinder/Rand.h"
#include "cinder/app/AppScreenSaver.h"
#include "cinder/gl/gl.h"
#include "support/headless_gl.h"
#include "support/scene_support.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using cinder::ColorT;
using cinder::Vec3;
using morvane::testing::HeadlessGl;
using morvane::testing::referenceBoxDraws;
using morvane::testing::referenceFloat;
using morvane::testing::TickScope;
using morvane::testing::TempDir;

namespace {

// Stands in for standard output; keeps what had been written at each flush.
class CapturedOutput : public std::stringbuf {
public:
    CapturedOutput() : mPrevious(std::cout.rdbuf(this)) {}
    ~CapturedOutput() override { std::cout.rdbuf(mPrevious); }
    CapturedOutput(const CapturedOutput&) = delete;
    CapturedOutput& operator=(const CapturedOutput&) = delete;

    std::vector<std::string> flushes;

protected:
    int sync() override {
        flushes.push_back(str());
        return 0;
    }

private:
    std::streambuf* mPrevious;
};


// The current application, with its resources in a folder of the test's choosing.
class TestSaver : public cinder::app::AppScreenSaver {
public:
    explicit TestSaver(fs::path resources) : mResources(std::move(resources)) {}
    fs::path getResourceDirectory() const override { return mResources; }

private:
    fs::path mResources;
};

// Reports whether a file was opened since the watch began.
class OpenWatch {
public:
    explicit OpenWatch(const fs::path& file) : mFd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        if (mFd < 0 || inotify_add_watch(mFd, file.c_str(), IN_OPEN | IN_ACCESS) < 0)
            throw std::runtime_error("cannot watch " + file.string());
    }
    ~OpenWatch() { ::close(mFd); }
    OpenWatch(const OpenWatch&) = delete;
    OpenWatch& operator=(const OpenWatch&) = delete;

    bool opened() const {
        alignas(inotify_event) char buffer[4096];
        return ::read(mFd, buffer, sizeof buffer) > 0;
    }

private:
    int mFd;
};

std::string readFile(const fs::path& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// What the driver says about this source, compiled on its own.
std::string compileLog(GLenum type, const std::string& source) {
    const GLuint shader = glCreateShader(type);
    const GLchar* text = source.c_str();
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    GLint length = 0;
    glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
    std::string log(static_cast<std::size_t>(std::max(length, 1)), '\0');
    GLsizei written = 0;
    glGetShaderInfoLog(shader, length, &written, log.data());
    glDeleteShader(shader);
    log.resize(static_cast<std::size_t>(written));
    return log;
}

const std::string kBrokenVertex = "#version 120\nvoid main() { gl_Position = notDeclaredAnywhere; }\n";
const std::string kBrokenFragment = "#version 120\nvoid main() { gl_FragColor = vec4(1.0) + ; }\n";
// Compiles, but a program without a fragment main does not link.
const std::string kUnlinkableFragment = "#version 120\nvoid helper() {}\n";

const std::string& shippedVertex() {
    static const std::string text = readFile(fs::path(MORVANE_SOURCE_DIR) / "resources/cube.vert");
    return text;
}
const std::string& shippedFragment() {
    static const std::string text = readFile(fs::path(MORVANE_SOURCE_DIR) / "resources/cube.frag");
    return text;
}

}  // namespace

TEST(CubeController, ColourModesZeroAndOneAreFixedAndTouchNoGenerator) {
    const std::pair<int, ColorT<float>> cases[] = {{0, {0.8f, 0.0f, 0.0f}}, {1, {0.8f, 0.8f, 0.8f}}};
    for (const auto& [mode, colour] : cases) {
        SCOPED_TRACE(mode);
        TickScope ticks(1000, 7);
        CubeController controller(mode, 0);
        EXPECT_EQ(controller.cubeColor, colour);
        // The only reseed is the first box's, and it draws first after it.
        EXPECT_EQ(ticks.reads(), 1);
        EXPECT_EQ(controller.firstChain.front()->driftSpeed, referenceBoxDraws(1000).driftSpeed);
    }
}

TEST(CubeController, EveryOtherColourModeReseedsAndDrawsRedGreenBlue) {
    const int modes[] = {2, 3, 4, 5, 6, 7, 8, 100, INT_MAX, -1, -8, INT_MIN};
    for (int mode : modes) {
        SCOPED_TRACE(mode);
        TickScope ticks(1000, 7);
        CubeController controller(mode, 0);
        std::mt19937 reference(1000);
        const float r = referenceFloat(reference) * 0.7f + 0.1f;
        const float g = referenceFloat(reference) * 0.7f + 0.1f;
        const float b = referenceFloat(reference) * 0.7f + 0.1f;
        EXPECT_EQ(controller.cubeColor, ColorT<float>(r, g, b));
        EXPECT_EQ(ticks.reads(), 2);
        // The first box reseeds again, at the next tick.
        EXPECT_EQ(controller.firstChain.front()->driftSpeed, referenceBoxDraws(1007).driftSpeed);
    }
}

// The largest outputs round up to a draw of exactly 1, which makes a channel exactly the 0.8 of
// the fixed colours. (No tick gives a colour draw of exactly 0, so the other end is out of reach.)
TEST(CubeController, ARandomChannelDrawnAsOneIsExactlyEightTenths) {
    // Ticks whose red, green or blue draw is 1, found by a search over every tick.
    const std::pair<std::uint64_t, int> cases[] = {{14784396, 0}, {2180022, 1}, {1472677, 2}};
    for (const auto& [tick, channel] : cases) {
        SCOPED_TRACE(channel);
        std::mt19937 reference(static_cast<std::uint32_t>(tick));
        reference.discard(static_cast<unsigned long long>(channel));
        ASSERT_EQ(referenceFloat(reference), 1.0f);
        TickScope ticks(tick);
        CubeController controller(6, 0);
        const float channels[] = {controller.cubeColor.r, controller.cubeColor.g, controller.cubeColor.b};
        EXPECT_EQ(channels[channel], 0.8f);
    }
}

TEST(CubeController, HoldsOneBoxOfItsColourAndNothingElseAfterConstruction) {
    const std::pair<int, int> cases[] = {{0, 0}, {1, 3}, {6, 4}, {2, -5}, {-3, INT_MIN}};
    for (const auto& [colourMode, growthMode] : cases) {
        SCOPED_TRACE(::testing::Message() << colourMode << ", " << growthMode);
        CubeController controller(colourMode, growthMode);
        ASSERT_EQ(controller.firstChain.size(), 1u);
        EXPECT_EQ(controller.firstChain.front()->color, controller.cubeColor);
        EXPECT_FALSE(controller.firstChain.front()->clearing);
        EXPECT_TRUE(controller.secondChain.empty());
        EXPECT_EQ(controller.clearCount, 0);
        EXPECT_EQ(controller.growthMode, growthMode);
        EXPECT_EQ(controller.camTargetPos, Vec3<float>(0, 0, 0));
        EXPECT_EQ(controller.headPos, Vec3<float>(0, 0, 0));
        EXPECT_EQ(controller.basePos, Vec3<float>(0, 0, 0));
        EXPECT_FALSE(controller.shader);
        EXPECT_EQ(controller.getCamTargetPos(), Vec3<float>(0, 0, 0));
    }
}

class CubeControllerSetup : public ::testing::Test {
protected:
    HeadlessGl gl{96, 96};
};

TEST_F(CubeControllerSetup, BuildsTheShippedShaderSilentlyAndFreesItWithTheController) {
    ASSERT_EQ(cinder::app::App::get(), nullptr);  // the program's own resources, next to it
    GLuint program = 0;
    {
        CapturedOutput output;
        CubeController controller(0, 0);
        controller.setup();
        ASSERT_TRUE(controller.shader);
        program = controller.shader.getHandle();
        GLint linked = GL_FALSE;
        glGetProgramiv(program, GL_LINK_STATUS, &linked);
        EXPECT_EQ(linked, GL_TRUE);
        EXPECT_EQ(output.str(), "");
    }
    EXPECT_FALSE(glIsProgram(program));
}

struct ShaderCase {
    const char* name;
    const std::string* vertex;    // nullptr: no such file
    const std::string* fragment;  // nullptr: no such file
    GLenum failingStage;          // 0: nothing fails to compile
};

TEST_F(CubeControllerSetup, CompileFailureWritesTheStageAndLogThenCarriesOnUnshaded) {
    const ShaderCase cases[] = {
        {"broken vertex", &kBrokenVertex, &shippedFragment(), GL_VERTEX_SHADER},
        {"both broken", &kBrokenVertex, &kBrokenFragment, GL_VERTEX_SHADER},
        {"broken fragment", &shippedVertex(), &kBrokenFragment, GL_FRAGMENT_SHADER},
        {"compiles but does not link", &shippedVertex(), &kUnlinkableFragment, 0},
    };
    for (const ShaderCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir resources;
        resources.write("cube.vert", *c.vertex);
        resources.write("cube.frag", *c.fragment);
        TestSaver saver(resources.path());
        cinder::app::AppScreenSaver::executeLaunch(&saver, std::make_shared<cinder::app::RendererGl>(), "test");
        OpenWatch fragmentWatch(resources.path() / "cube.frag");

        std::string expected;
        if (c.failingStage == GL_VERTEX_SHADER) expected = "VERTEX: " + compileLog(GL_VERTEX_SHADER, *c.vertex) + "\n";
        if (c.failingStage == GL_FRAGMENT_SHADER)
            expected = "FRAGMENT: " + compileLog(GL_FRAGMENT_SHADER, *c.fragment) + "\n";

        CubeController controller(0, 0);
        for (int i = 0; i < 40; ++i) controller.update();
        {
            CapturedOutput output;
            ASSERT_NO_THROW(controller.setup());
            EXPECT_EQ(output.str(), expected);
            if (c.failingStage != 0) {
                EXPECT_GT(expected.size(), std::string("VERTEX: \n").size());  // the driver did say why
                // One flush, after the whole message and its line end.
                EXPECT_EQ(output.flushes, std::vector<std::string>{expected});
            }
        }
        EXPECT_EQ(static_cast<bool>(controller.shader), c.failingStage == 0);
        // A vertex stage that fails stops the build before the fragment source is read.
        EXPECT_EQ(fragmentWatch.opened(), c.failingStage != GL_VERTEX_SHADER);
        if (c.failingStage == 0) continue;

        // The scene goes on, drawn fixed-function: flat box colour, which the fog state leaves alone.
        cinder::gl::clear(cinder::ColorA(1, 1, 1, 1));
        controller.draw(morvane::testing::makeCamera({0, 0, 160}, {0, 0, 0}), {});
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        const cinder::Surface8u picture = gl.snapshot();
        int boxPixels = 0;
        for (int y = 0; y < picture.getHeight(); ++y)
            for (int x = 0; x < picture.getWidth(); ++x) {
                const morvane::testing::Rgb p = morvane::testing::pixelAt(picture, x, y);
                if (p == morvane::testing::Rgb{255, 255, 255}) continue;
                ASSERT_EQ(p, (morvane::testing::Rgb{204, 0, 0})) << "at " << x << ", " << y;
                ++boxPixels;
            }
        EXPECT_GT(boxPixels, 50);
    }
}

// Both names are looked up before either source is read or compiled; a missing one is not
// the controller's to handle.
TEST_F(CubeControllerSetup, MissingShaderFileLeavesSetupWithTheKitsExceptionAndSaysNothing) {
    const ShaderCase cases[] = {
        {"no vertex file", nullptr, &shippedFragment(), 0},
        {"no fragment file, broken vertex", &kBrokenVertex, nullptr, 0},
    };
    for (const ShaderCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir resources;
        if (c.vertex) resources.write("cube.vert", *c.vertex);
        if (c.fragment) resources.write("cube.frag", *c.fragment);
        TestSaver saver(resources.path());
        cinder::app::AppScreenSaver::executeLaunch(&saver, std::make_shared<cinder::app::RendererGl>(), "test");

        CubeController controller(1, 1);
        CapturedOutput output;
        EXPECT_THROW(controller.setup(), cinder::app::ResourceLoadExc);
        EXPECT_EQ(output.str(), "");
        EXPECT_FALSE(controller.shader);
    }
}
