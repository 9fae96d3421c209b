#include "cinder/gl/GlslProg.h"

#include <vector>

namespace cinder::gl {

struct GlslProg::Obj {
    GLuint handle = glCreateProgram();

    Obj() = default;
    Obj(const Obj&) = delete;
    Obj& operator=(const Obj&) = delete;
    ~Obj() { glDeleteProgram(handle); }
};

namespace {

// A shader object, flagged for deletion when it goes; GL frees it once no program holds it.
class Shader {
public:
    explicit Shader(GLenum type) : mId(glCreateShader(type)) {}
    ~Shader() { glDeleteShader(mId); }
    Shader(const Shader&) = delete;
    Shader& operator=(const Shader&) = delete;
    GLuint id() const { return mId; }

private:
    GLuint mId;
};

std::string infoLog(GLuint shader) {
    GLint length = 0;
    glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
    if (length <= 0) return {};
    std::vector<GLchar> log(static_cast<std::size_t>(length));
    GLsizei written = 0;
    glGetShaderInfoLog(shader, length, &written, log.data());
    return std::string(log.data(), static_cast<std::size_t>(written));
}

// Reads, compiles and attaches one stage; throws at once when it does not compile.
void attachStage(GLuint program, std::vector<std::unique_ptr<Shader>>& shaders, const DataSource& source,
                 GLenum type, const char* stageName) {
    const std::string text = source.readAll();
    auto shader = std::make_unique<Shader>(type);
    const GLchar* sources[] = {text.c_str()};
    const GLint lengths[] = {static_cast<GLint>(text.size())};
    glShaderSource(shader->id(), 1, sources, lengths);
    glCompileShader(shader->id());
    GLint compiled = GL_FALSE;
    glGetShaderiv(shader->id(), GL_COMPILE_STATUS, &compiled);
    if (compiled != GL_TRUE) throw GlslProgCompileExc(std::string(stageName) + ": " + infoLog(shader->id()));
    glAttachShader(program, shader->id());
    shaders.push_back(std::move(shader));
}

}  // namespace

GlslProg::GlslProg(DataSourceRef vertexShader, DataSourceRef fragmentShader, DataSourceRef geometryShader,
                   GLint geometryInputType, GLint geometryOutputType, GLint geometryOutputVertices)
    : mObj(std::make_shared<Obj>()) {
    const GLuint program = mObj->handle;
    std::vector<std::unique_ptr<Shader>> shaders;
    if (vertexShader) attachStage(program, shaders, *vertexShader, GL_VERTEX_SHADER, "VERTEX");
    if (fragmentShader) attachStage(program, shaders, *fragmentShader, GL_FRAGMENT_SHADER, "FRAGMENT");
    if (geometryShader) {
        attachStage(program, shaders, *geometryShader, GL_GEOMETRY_SHADER, "GEOMETRY");
        // The parameters exist only with the geometry-shader extension; without it the shader
        // declares its primitive types and vertex count itself.
        if (epoxy_has_gl_extension("GL_EXT_geometry_shader4")) {
            glProgramParameteriEXT(program, GL_GEOMETRY_INPUT_TYPE_EXT, geometryInputType);
            glProgramParameteriEXT(program, GL_GEOMETRY_OUTPUT_TYPE_EXT, geometryOutputType);
            glProgramParameteriEXT(program, GL_GEOMETRY_VERTICES_OUT_EXT, geometryOutputVertices);
        }
    }
    // A program that does not link is kept like any other: its use shows the failure.
    glLinkProgram(program);
}

void GlslProg::bind() const { glUseProgram(getHandle()); }

void GlslProg::unbind() { glUseProgram(0); }

GLuint GlslProg::getHandle() const { return mObj ? mObj->handle : 0; }

}  // namespace cinder::gl
