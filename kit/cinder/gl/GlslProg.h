#pragma once

#include <memory>
#include <stdexcept>
#include <string>

#include <epoxy/gl.h>

#include "cinder/DataSource.h"

namespace cinder::gl {

// "VERTEX: " or "FRAGMENT: " (or "GEOMETRY: ") followed by the compiler's log.
class GlslProgCompileExc : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A shared handle on a program object, deleted with the last handle.
class GlslProg {
public:
    GlslProg() = default;
    // Reads and compiles the vertex source, then the fragment source, then links.
    // A source that does not compile throws at once; the link status is not examined.
    // The geometry parameters reach GL only with a geometry source.
    GlslProg(DataSourceRef vertexShader, DataSourceRef fragmentShader = {},
             DataSourceRef geometryShader = {}, GLint geometryInputType = GL_POINTS,
             GLint geometryOutputType = GL_TRIANGLES, GLint geometryOutputVertices = 0);

    void bind() const;
    static void unbind();
    GLuint getHandle() const;

    explicit operator bool() const { return static_cast<bool>(mObj); }

private:
    struct Obj;
    std::shared_ptr<Obj> mObj;
};

}  // namespace cinder::gl
