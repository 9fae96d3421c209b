/*
 * Builds an offscreen framebuffer shared by every copy of an Fbo handle, with one colour texture
 * and an optional depth buffer. The constructor first tries multisampled renderbuffers plus a
 * second framebuffer wrapped around the colour texture. If that is incomplete or runs out of
 * memory, it frees everything and tries a single-sample framebuffer that draws straight into the
 * texture. GL errors are drained around each attempt so that out-of-memory can be told apart from
 * an unsupported size or format in the exception message. bindFramebuffer marks a resolve and
 * mipmaps as due, and getTexture carries them out once before handing back the texture.
 */
#include "cinder/gl/Fbo.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace cinder::gl {

namespace {

// Formats as "0x" and at least four uppercase hex digits, e.g. 255 gives "0x00FF". The 16-byte
// buffer fits the eight digits a 32-bit value can need, plus the prefix and terminator.
std::string hex(GLenum value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%04X", value);
    return text;
}

// Turns a framebuffer status into text for exception messages; an unlisted status still gets a
// readable "status 0x…" form.
std::string statusName(GLenum status) {
    switch (status) {
    case GL_FRAMEBUFFER_COMPLETE: return "complete";
    case GL_FRAMEBUFFER_UNDEFINED: return "GL_FRAMEBUFFER_UNDEFINED";
    case GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT: return "GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT";
    case GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT: return "GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT";
    case GL_FRAMEBUFFER_INCOMPLETE_DRAW_BUFFER: return "GL_FRAMEBUFFER_INCOMPLETE_DRAW_BUFFER";
    case GL_FRAMEBUFFER_INCOMPLETE_READ_BUFFER: return "GL_FRAMEBUFFER_INCOMPLETE_READ_BUFFER";
    case GL_FRAMEBUFFER_UNSUPPORTED: return "GL_FRAMEBUFFER_UNSUPPORTED";
    case GL_FRAMEBUFFER_INCOMPLETE_MULTISAMPLE: return "GL_FRAMEBUFFER_INCOMPLETE_MULTISAMPLE";
    case GL_FRAMEBUFFER_INCOMPLETE_LAYER_TARGETS: return "GL_FRAMEBUFFER_INCOMPLETE_LAYER_TARGETS";
    default: return "status " + hex(status);
    }
}

// Only four colour formats are named; any other appears as hex in the description.
std::string formatName(GLint format) {
    switch (format) {
    case GL_RGB: return "GL_RGB";
    case GL_RGBA: return "GL_RGBA";
    case GL_RGB8: return "GL_RGB8";
    case GL_RGBA8: return "GL_RGBA8";
    default: return hex(static_cast<GLenum>(format));
    }
}

// Takes every error raised since the last look, so that none is blamed on later calls; says whether
// GL_OUT_OF_MEMORY was among them.
bool drainErrors() {
    bool outOfMemory = false;
    // Bounded to 32 reads so the loop ends even if glGetError never reports GL_NO_ERROR.
    for (int i = 0; i < 32; ++i) {
        const GLenum error = glGetError();
        if (error == GL_NO_ERROR) break;
        outOfMemory = outOfMemory || error == GL_OUT_OF_MEMORY;
    }
    return outOfMemory;
}

// Restores the caller's framebuffer and renderbuffer bindings.
class SavedFramebufferBindings {
public:
    // Captures the bindings on entry; the destructor puts them back at every return or throw of
    // the Fbo constructor, which binds its own objects along the way.
    SavedFramebufferBindings() {
        glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &mDraw);
        glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &mRead);
        glGetIntegerv(GL_RENDERBUFFER_BINDING, &mRenderbuffer);
    }
    ~SavedFramebufferBindings() {
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(mDraw));
        glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(mRead));
        glBindRenderbuffer(GL_RENDERBUFFER, static_cast<GLuint>(mRenderbuffer));
    }
    SavedFramebufferBindings(const SavedFramebufferBindings&) = delete;
    SavedFramebufferBindings& operator=(const SavedFramebufferBindings&) = delete;

private:
    GLint mDraw = 0;
    GLint mRead = 0;
    GLint mRenderbuffer = 0;
};

// Each GL name is deleted exactly once, when its owner goes; copying is deleted so no second
// delete can happen. reset() and a failed attempt therefore free GL objects just by dropping the
// pointers.
struct FramebufferName {
    GLuint id = 0;
    FramebufferName() { glGenFramebuffers(1, &id); }
    ~FramebufferName() { glDeleteFramebuffers(1, &id); }
    FramebufferName(const FramebufferName&) = delete;
    FramebufferName& operator=(const FramebufferName&) = delete;
};

struct RenderbufferName {
    GLuint id = 0;
    RenderbufferName() { glGenRenderbuffers(1, &id); }
    ~RenderbufferName() { glDeleteRenderbuffers(1, &id); }
    RenderbufferName(const RenderbufferName&) = delete;
    RenderbufferName& operator=(const RenderbufferName&) = delete;
};

// With a stencil buffer, one combined depth-stencil attachment replaces the depth attachment, and
// GL_DEPTH24_STENCIL8 storage replaces depthInternalFormat.
GLenum depthAttachment(const Fbo::Format& format) {
    return format.stencilBuffer ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT;
}

GLint depthFormat(const Fbo::Format& format) {
    return format.stencilBuffer ? GL_DEPTH24_STENCIL8 : format.depthInternalFormat;
}

}  // namespace

// Mesa shares framebuffer objects between contexts that share objects (unlike what GL promises),
// so one framebuffer object serves the contexts of every view.
struct Fbo::Obj {
    int width = 0;
    int height = 0;
    Format format;
    // Holds the sample count GL actually allocated, not the one requested; it stays 0 for a
    // single-sample buffer.
    int samples = 0;
    std::unique_ptr<FramebufferName> framebuffer;  // what bindFramebuffer binds
    std::unique_ptr<FramebufferName> resolveFramebuffer;  // around the colour texture, when multisampled
    std::unique_ptr<RenderbufferName> colorRenderbuffer;
    std::unique_ptr<RenderbufferName> depthRenderbuffer;
    Texture colorTexture;
    Texture depthTexture;
    // Both flags are set by bindFramebuffer and cleared by getTexture, so each bind costs at most
    // one resolve and one mipmap pass.
    bool needsResolve = false;
    bool needsMipmaps = false;

    bool tryMultisampled();
    bool trySingleSample();
    void makeColorTexture();
    void reset();
};

// Uses width and height, so these must already be set; the multisampled path calls this too, to
// make the resolve target.
void Fbo::Obj::makeColorTexture() {
    Texture::Format textureFormat;
    textureFormat.target = format.target;
    textureFormat.internalFormat = format.colorInternalFormat;
    textureFormat.setWrap(format.wrapS, format.wrapT);
    textureFormat.setMinFilter(format.minFilter);
    textureFormat.setMagFilter(format.magFilter);
    textureFormat.enableMipmapping(format.mipmapping);
    colorTexture = Texture(width, height, textureFormat);
}

// Frees everything a failed attempt left and zeroes samples, so the fallback starts clean. The
// drain keeps errors from these deletions out of the next attempt's out-of-memory check.
void Fbo::Obj::reset() {
    framebuffer.reset();
    resolveFramebuffer.reset();
    colorRenderbuffer.reset();
    depthRenderbuffer.reset();
    colorTexture = Texture();
    depthTexture = Texture();
    samples = 0;
    drainErrors();
}

bool Fbo::Obj::tryMultisampled() {
    // Clamped to the GL limit, e.g. 16 requested with GL_MAX_SAMPLES at 8 asks for 8.
    const int requested = std::min(format.samples, static_cast<int>(getMaxSamples()));
    // Plain GL has no coverage samples: format.coverageSamples is ignored.
    // Mesa accepts the unsized GL_RGB as a multisampled renderbuffer format (it picks RGB8),
    // so the colour format goes to GL unchanged.
    colorRenderbuffer = std::make_unique<RenderbufferName>();
    glBindRenderbuffer(GL_RENDERBUFFER, colorRenderbuffer->id);
    glRenderbufferStorageMultisample(GL_RENDERBUFFER, requested, format.colorInternalFormat, width, height);
    glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_SAMPLES, &samples);

    framebuffer = std::make_unique<FramebufferName>();
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer->id);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colorRenderbuffer->id);
    if (format.depthBuffer) {
        depthRenderbuffer = std::make_unique<RenderbufferName>();
        glBindRenderbuffer(GL_RENDERBUFFER, depthRenderbuffer->id);
        // The depth renderbuffer uses the same requested count as the colour one, because
        // attachments with different sample counts leave the framebuffer incomplete. Depth stays a
        // renderbuffer here even when depthBufferAsTexture is set.
        glRenderbufferStorageMultisample(GL_RENDERBUFFER, requested, depthFormat(format), width, height);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, depthAttachment(format), GL_RENDERBUFFER,
                                  depthRenderbuffer->id);
    }
    // Returns with partial objects still held; the constructor's reset() frees them.
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) return false;

    makeColorTexture();
    // The resolve framebuffer holds only the colour texture, so only colour is copied out of the
    // multisampled buffer.
    resolveFramebuffer = std::make_unique<FramebufferName>();
    glBindFramebuffer(GL_FRAMEBUFFER, resolveFramebuffer->id);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, format.target, colorTexture.getId(), 0);
    return glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
}

bool Fbo::Obj::trySingleSample() {
    makeColorTexture();
    framebuffer = std::make_unique<FramebufferName>();
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer->id);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, format.target, colorTexture.getId(), 0);
    if (format.depthBuffer) {
        if (format.depthBufferAsTexture) {
            Texture::Format depthTextureFormat;
            depthTextureFormat.target = format.target;
            depthTextureFormat.internalFormat = format.depthInternalFormat;
            depthTextureFormat.setMinFilter(GL_NEAREST);
            depthTextureFormat.setMagFilter(GL_NEAREST);
            // Nearest filtering on the depth texture.
            depthTexture = Texture(width, height, depthTextureFormat);
            glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, format.target, depthTexture.getId(), 0);
        } else {
            depthRenderbuffer = std::make_unique<RenderbufferName>();
            glBindRenderbuffer(GL_RENDERBUFFER, depthRenderbuffer->id);
            glRenderbufferStorage(GL_RENDERBUFFER, depthFormat(format), width, height);
            glFramebufferRenderbuffer(GL_FRAMEBUFFER, depthAttachment(format), GL_RENDERBUFFER,
                                      depthRenderbuffer->id);
        }
    }
    return glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
}

Fbo::Fbo(int width, int height) : Fbo(width, height, Format()) {}

Fbo::Fbo(int width, int height, const Format& format) : mObj(std::make_shared<Obj>()) {
    Obj& obj = *mObj;
    obj.width = width;
    obj.height = height;
    obj.format = format;
    // Shared by every message, e.g. 640, 480, GL_RGBA8 and 4 samples give "framebuffer 640x480,
    // colour format GL_RGBA8, 4 samples".
    const std::string description = "framebuffer " + std::to_string(width) + "x" + std::to_string(height) +
                                    ", colour format " + formatName(format.colorInternalFormat) + ", " +
                                    std::to_string(format.samples) + " samples";
    // Rejected before any GL object is made.
    if (format.numColorBuffers != 1)
        throw FboExceptionInvalidSpecification(description + ": this kit makes exactly one colour buffer, not " +
                                               std::to_string(format.numColorBuffers));

    SavedFramebufferBindings saved;
    drainErrors();  // earlier errors are not this framebuffer's
    // The driver says GL_OUT_OF_MEMORY when it cannot allocate the storage; the framebuffer is then merely
    // incomplete, and its status alone would blame the size or the format.
    bool outOfMemory = false;
    // On an incomplete or out-of-memory multisampled attempt, the objects are freed and the
    // single-sample path follows, so getSamples then reports 0.
    if (format.samples > 0) {
        const bool complete = obj.tryMultisampled();
        outOfMemory = drainErrors();
        if (complete && !outOfMemory) return;
        obj.reset();
    }
    const bool complete = obj.trySingleSample();
    // The single-sample framebuffer is still bound, so this status belongs to that attempt; it is
    // read now because reset() below deletes the framebuffer.
    const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    // Out-of-memory from either attempt counts.
    outOfMemory = drainErrors() || outOfMemory;
    if (complete && !outOfMemory) return;
    obj.reset();
    // Reported first, because the incomplete status would otherwise wrongly blame the size or
    // format.
    if (outOfMemory) throw FboExceptionInvalidSpecification("out of memory while making the " + description);
    GLint largest = 0, largestTexture = 0;
    glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &largest);
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &largestTexture);
    // The smaller limit applies because the buffers may be textures or renderbuffers, e.g. 16384
    // and 8192 give 8192, so a side of 10000 is reported as out of range.
    largest = std::min(largest, largestTexture);
    if (width < 1 || height < 1 || width > largest || height > largest)
        throw FboExceptionInvalidSpecification("cannot complete the " + description + " (" + statusName(status) +
                                               "): each side must be from 1 to " + std::to_string(largest) + " here");
    throw FboExceptionInvalidSpecification("cannot complete the " + description + " (" + statusName(status) +
                                           "): the GL does not support this colour format with these samples");
}

// An empty handle reports zeros here, whereas getFormat throws because it must return a reference.
int Fbo::getWidth() const { return mObj ? mObj->width : 0; }
int Fbo::getHeight() const { return mObj ? mObj->height : 0; }

const Fbo::Format& Fbo::getFormat() const {
    if (!mObj) throw FboException("getFormat on an empty Fbo handle");
    return mObj->format;
}

int Fbo::getSamples() const { return mObj ? mObj->samples : 0; }
// When multisampled, this is the framebuffer drawing goes into, not the resolve framebuffer around
// the texture.
GLuint Fbo::getId() const { return mObj && mObj->framebuffer ? mObj->framebuffer->id : 0; }

void Fbo::bindFramebuffer() {
    if (!mObj) throw FboException("bindFramebuffer on an empty Fbo handle");
    glBindFramebuffer(GL_FRAMEBUFFER, mObj->framebuffer->id);
    // Drawing may follow any bind, so the texture is presumed stale until getTexture resolves it.
    // Mipmaps are only marked for GL_TEXTURE_2D, the one target getTexture regenerates.
    mObj->needsResolve = mObj->resolveFramebuffer != nullptr;
    mObj->needsMipmaps = mObj->format.mipmapping && mObj->format.target == GL_TEXTURE_2D;
}

// Binding 0 to GL_FRAMEBUFFER resets both the draw and the read binding.
void Fbo::unbindFramebuffer() { glBindFramebuffer(GL_FRAMEBUFFER, 0); }

Texture& Fbo::getTexture(int attachment) {
    if (!mObj) throw FboException("getTexture on an empty Fbo handle");
    if (attachment != 0)
        throw FboException("colour attachment " + std::to_string(attachment) + " does not exist; there is only 0");
    Obj& obj = *mObj;
    if (obj.needsResolve) {
        GLint draw = 0, read = 0;
        glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw);
        glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read);
        // Copies the multisampled colour into the texture. GL_NEAREST is used because a
        // multisample resolve with equal source and destination sizes allows no other filter. The
        // caller's draw and read bindings are restored afterwards.
        glBindFramebuffer(GL_READ_FRAMEBUFFER, obj.framebuffer->id);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, obj.resolveFramebuffer->id);
        glBlitFramebuffer(0, 0, obj.width, obj.height, 0, 0, obj.width, obj.height, GL_COLOR_BUFFER_BIT,
                          GL_NEAREST);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(read));
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(draw));
        obj.needsResolve = false;
    }
    // Runs after the resolve so the mipmaps come from resolved pixels; only the active unit's 2D
    // texture binding is saved and restored.
    if (obj.needsMipmaps) {
        GLint binding = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &binding);
        glBindTexture(GL_TEXTURE_2D, obj.colorTexture.getId());
        glGenerateMipmap(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(binding));
        obj.needsMipmaps = false;
    }
    return obj.colorTexture;
}

GLint Fbo::getMaxSamples() {
    // Queried on the current context, so the value depends on which context is current.
    GLint most = 0;
    glGetIntegerv(GL_MAX_SAMPLES, &most);
    return most;
}

}  // namespace cinder::gl
