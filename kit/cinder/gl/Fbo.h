#pragma once

#include <memory>
#include <stdexcept>
#include <string>

#include <epoxy/gl.h>

#include "cinder/gl/Texture.h"

namespace cinder::gl {

class FboException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class FboExceptionInvalidSpecification : public FboException {
public:
    using FboException::FboException;
};

// An offscreen framebuffer with one colour texture and a depth buffer (a shared handle).
// Multisampled formats render into renderbuffers and resolve into the texture on getTexture().
class Fbo {
public:
    struct Format {
        GLenum target = GL_TEXTURE_2D;
        GLint colorInternalFormat = GL_RGBA8;
        GLint depthInternalFormat = GL_DEPTH_COMPONENT24;
        int samples = 0;
        int coverageSamples = 0;
        int numColorBuffers = 1;
        bool depthBuffer = true;
        bool depthBufferAsTexture = true;  // when single-sampled
        bool stencilBuffer = false;
        bool mipmapping = false;
        GLint wrapS = GL_CLAMP_TO_EDGE;
        GLint wrapT = GL_CLAMP_TO_EDGE;
        GLint minFilter = GL_LINEAR;
        GLint magFilter = GL_LINEAR;

        Format() = default;
        void setColorInternalFormat(GLint format) { colorInternalFormat = format; }
        void setSamples(int count) { samples = count; }
        void setCoverageSamples(int count) { coverageSamples = count; }
        GLint getColorInternalFormat() const { return colorInternalFormat; }
        int getSamples() const { return samples; }
        int getCoverageSamples() const { return coverageSamples; }
    };

    Fbo() = default;
    // Throws FboExceptionInvalidSpecification when neither the multisampled nor the
    // single-sample framebuffer can be completed, saying why: out of memory, a size beyond the GL's, or
    // a format the GL does not support.
    Fbo(int width, int height);
    Fbo(int width, int height, const Format& format);

    int getWidth() const;
    int getHeight() const;
    const Format& getFormat() const;
    // The sample count actually used: 0 after a fallback to a single-sample buffer.
    int getSamples() const;
    GLuint getId() const;

    // Drawing goes into the buffer; viewport and matrices are untouched.
    void bindFramebuffer();
    // The window's own framebuffer (0) again.
    static void unbindFramebuffer();

    // Resolves pending samples into the colour texture (restoring the binding) and returns it.
    Texture& getTexture(int attachment = 0);

    static GLint getMaxSamples();

    explicit operator bool() const { return static_cast<bool>(mObj); }

private:
    struct Obj;
    std::shared_ptr<Obj> mObj;
};

}  // namespace cinder::gl
