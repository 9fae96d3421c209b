#pragma once

#include <memory>

#include <epoxy/gl.h>

#include "cinder/Surface.h"

namespace cinder::gl {

// A shared handle: the GL texture is deleted when the last handle goes.
class Texture {
public:
    struct Format {
        GLenum target = GL_TEXTURE_2D;
        GLint internalFormat = -1;  // -1: taken from the surface
        GLint wrapS = GL_CLAMP_TO_EDGE;
        GLint wrapT = GL_CLAMP_TO_EDGE;
        GLint minFilter = GL_LINEAR;
        GLint magFilter = GL_LINEAR;
        bool mipmapping = false;

        Format() = default;
        void setInternalFormat(GLint format) { internalFormat = format; }
        void setWrap(GLint s, GLint t) { wrapS = s; wrapT = t; }
        void setMinFilter(GLint f) { minFilter = f; }
        void setMagFilter(GLint f) { magFilter = f; }
        void enableMipmapping(bool enable = true) { mipmapping = enable; }
    };

    Texture() = default;
    // An empty texture of that size (internal format GL_RGBA8 unless the format names one).
    // (Overloads rather than default arguments: a nested class's member initialisers cannot be used
    // in the enclosing class's default arguments.)
    Texture(int width, int height);
    Texture(int width, int height, const Format& format);
    // The surface's pixels; internal format GL_RGBA or GL_RGB from the surface unless given.
    explicit Texture(const Surface8u& surface);
    Texture(const Surface8u& surface, const Format& format);
    // Wraps a texture made elsewhere; deleted with the last handle unless doNotDispose.
    Texture(GLenum target, GLuint id, int width, int height, bool doNotDispose);

    GLuint getId() const;
    GLenum getTarget() const;
    int getWidth() const;
    int getHeight() const;
    GLint getInternalFormat() const;
    bool isFlipped() const;
    void setFlipped(bool flipped = true);

    void bind(GLuint textureUnit = 0) const;
    void unbind(GLuint textureUnit = 0) const;

    explicit operator bool() const { return static_cast<bool>(mObj); }

private:
    struct Obj;
    std::shared_ptr<Obj> mObj;
};

}  // namespace cinder::gl
