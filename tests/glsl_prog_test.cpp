/*
 * Tests cinder's GlslProg on an 8x8 headless GL context. Each shader source is written to a
 * temporary file named after the running test and handed over as a DataSource, and TearDown
 * removes these files. The expected compile-failure messages are built from the driver's own log,
 * which compilerLog gets by compiling the failing text alone, so the tests do not rely on any
 * particular driver's wording. Other tests cover the order in which sources are read, StreamExc
 * for unreadable files, a program that compiles but fails to link, deletion flags on attached
 * shaders, the handle's lifetime across copies, and bind and unbind.
 */
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cinder/gl/GlslProg.h"
#include "support/headless_gl.h"

using cinder::DataSource;
using cinder::DataSourceRef;
using cinder::StreamExc;
namespace gl = cinder::gl;

namespace {

const char* const kVertex = "#version 120\nvoid main() { gl_Position = ftransform(); }\n";
const char* const kFragment = "#version 120\nvoid main() { gl_FragColor = vec4(1.0); }\n";
// An undeclared identifier fails compilation at any stage, so this text serves as both the broken
// vertex source and the broken fragment source.
const char* const kBroken = "#version 120\nvoid main() { gl_Position = undeclared; }\n";
// Needs GLSL 1.50; the third compile case and the link test both depend on the context accepting
// geometry shaders.
const char* const kGeometry =
    "#version 150\nlayout(points) in;\nlayout(points, max_vertices = 1) out;\n"
    "void main() { gl_Position = gl_in[0].gl_Position; EmitVertex(); }\n";
// The unbalanced call makes the geometry stage fail to parse.
const char* const kBrokenGeometry = "#version 150\nlayout(points) in;\nvoid main() { EmitVertex(; }\n";

class GlslProgTest : public ::testing::Test {
protected:
    // A source file of this test's own, so test processes running side by side do not meet.
    DataSourceRef source(const std::string& name, const std::string& text) {
        // The file name joins TempDir, the current test's name and the role, so the vert, frag and
        // geom files of one test stay apart; writing the same role again overwrites the file and
        // adds its path to mFiles a second time.
        const auto path = std::filesystem::path(::testing::TempDir()) /
                          (std::string("glsl_prog_test_") + ::testing::UnitTest::GetInstance()->current_test_info()->name() +
                           "_" + name);
        // The temporary stream is flushed and closed at the end of the full expression, so the
        // file is complete before the DataSource reads it.
        std::ofstream(path) << text;
        mFiles.push_back(path);
        return std::make_shared<DataSource>(path);
    }
    // This path is never created, so any read of it fails.
    static DataSourceRef missing() { return std::make_shared<DataSource>("/nonexistent/glsl_prog_test/shader"); }

    void TearDown() override {
        for (const auto& path : mFiles) std::filesystem::remove(path);
    }

    morvane::testing::HeadlessGl context{8, 8};
    std::vector<std::filesystem::path> mFiles;
};

// What the compiler says about a source of that stage, compiled on its own.
std::string compilerLog(GLenum type, const std::string& text) {
    const GLuint shader = glCreateShader(type);
    const char* sources[] = {text.c_str()};
    glShaderSource(shader, 1, sources, nullptr);
    glCompileShader(shader);
    // The length reported by glGetShaderInfoLog leaves out the terminating null, so the string
    // holds only the log text.
    char log[4096] = {};
    GLsizei length = 0;
    glGetShaderInfoLog(shader, sizeof log, &length, log);
    glDeleteShader(shader);
    return std::string(log, static_cast<std::size_t>(length));
}

GLint programValue(GLuint program, GLenum name) {
    GLint value = 0;
    glGetProgramiv(program, name, &value);
    return value;
}

TEST_F(GlslProgTest, ACompileFailureThrowsTheStageNameAndTheCompilersLog) {
    struct Case {
        const char *vertex, *fragment, *geometry;
        GLenum failingType;
        const char* failingText;
        std::string prefix;
    };
    const Case cases[] = {
        {kBroken, kFragment, nullptr, GL_VERTEX_SHADER, kBroken, "VERTEX: "},
        {kVertex, kBroken, nullptr, GL_FRAGMENT_SHADER, kBroken, "FRAGMENT: "},
        {kVertex, kFragment, kBrokenGeometry, GL_GEOMETRY_SHADER, kBrokenGeometry, "GEOMETRY: "},
    };
    for (const Case& c : cases) {
        const std::string log = compilerLog(c.failingType, c.failingText);
        // A non-empty log keeps the equality below from checking nothing but the prefix.
        ASSERT_FALSE(log.empty());
        try {
            // Without a geometry text, an empty DataSourceRef is passed, which leaves the program
            // without a geometry stage.
            gl::GlslProg program(source("vert", c.vertex), source("frag", c.fragment),
                                 c.geometry ? source("geom", c.geometry) : DataSourceRef());
            ADD_FAILURE() << c.prefix << "source compiled";
        } catch (const gl::GlslProgCompileExc& e) {
            // The message must be exactly the stage prefix followed by the compiler's log.
            EXPECT_EQ(std::string(e.what()), c.prefix + log);
        }
    }
}

TEST_F(GlslProgTest, AVertexFailureLeavesTheFragmentSourceUnread) {
    // The fragment source is unreadable, so GlslProgCompileExc rather than StreamExc shows that
    // the vertex stage fails before the fragment file is read.
    EXPECT_THROW(gl::GlslProg(source("vert", kBroken), missing()), gl::GlslProgCompileExc);
}

TEST_F(GlslProgTest, AnUnreadableSourceThrowsStreamExc) {
    EXPECT_THROW(gl::GlslProg(missing(), source("frag", kFragment)), StreamExc);
    EXPECT_THROW(gl::GlslProg(source("vert", kVertex), missing()), StreamExc);
}

TEST_F(GlslProgTest, SourcesThatCompileButDoNotLinkGiveAProgramAnyway) {
    // The fragment stage calls a function that no stage defines.
    const char* const unresolved = "#version 120\nvec4 colour();\nvoid main() { gl_FragColor = colour(); }\n";
    gl::GlslProg program(source("vert", kVertex), source("frag", unresolved));
    ASSERT_TRUE(program);
    EXPECT_TRUE(glIsProgram(program.getHandle()));
    EXPECT_EQ(programValue(program.getHandle(), GL_LINK_STATUS), GL_FALSE);
}

TEST_F(GlslProgTest, LinksWithShaderObjectsFlaggedForDeletionAndGoesWithTheLastHandle) {
    GLuint handle = 0;
    {
        gl::GlslProg program(source("vert", kVertex), source("frag", kFragment), source("geom", kGeometry));
        handle = program.getHandle();
        EXPECT_EQ(programValue(handle, GL_LINK_STATUS), GL_TRUE);
        GLuint shaders[4] = {};
        GLsizei count = 0;
        // Room for 4 shaders, one more than the 3 expected, so an extra attached shader would show
        // up in count.
        glGetAttachedShaders(handle, 4, &count, shaders);
        EXPECT_EQ(count, 3);
        for (GLsizei i = 0; i < count; ++i) {
            GLint deleting = GL_FALSE;
            // GL_DELETE_STATUS true means glDeleteShader was already called on the shader; it
            // lives on only while it is attached to the program.
            glGetShaderiv(shaders[i], GL_DELETE_STATUS, &deleting);
            EXPECT_EQ(deleting, GL_TRUE);
        }
        // The copy shares the handle, so emptying the original leaves the program object alive
        // until the copy goes out of scope.
        const gl::GlslProg copy = program;
        program = gl::GlslProg();
        EXPECT_TRUE(glIsProgram(handle));
    }
    // Once the last GlslProg holding the handle is gone, the program object is deleted.
    EXPECT_FALSE(glIsProgram(handle));
}

TEST_F(GlslProgTest, BindMakesTheProgramCurrentAndUnbindClearsIt) {
    const gl::GlslProg program(source("vert", kVertex), source("frag", kFragment));
    GLint current = 0;
    program.bind();
    glGetIntegerv(GL_CURRENT_PROGRAM, &current);
    EXPECT_EQ(current, static_cast<GLint>(program.getHandle()));
    gl::GlslProg::unbind();
    glGetIntegerv(GL_CURRENT_PROGRAM, &current);
    EXPECT_EQ(current, 0);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace
