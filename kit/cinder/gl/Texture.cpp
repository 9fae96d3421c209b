/*
 * Keeps a GL texture name in a shared Obj, so every copy of a Texture uses the same name, and the
 * Obj destructor deletes it when the last copy goes unless it was marked not to. Constructors
 * either create and fill a texture through upload, or adopt an existing name and ask GL for its
 * internal format. Both paths save the caller's binding (and, for upload, the unpack alignment)
 * and put it back afterwards. Accessors return defaults on an empty handle, and bind and unbind
 * leave texture unit 0 active.
 */
#include "cinder/gl/Texture.h"

namespace cinder::gl {

// Holds the GL name and what is recorded about it; copying is deleted, so sharing goes only
// through the shared_ptr and the destructor runs once per Obj.
struct Texture::Obj {
    GLenum target = GL_TEXTURE_2D;
    GLuint id = 0;
    int width = 0;
    int height = 0;
    GLint internalFormat = 0;
    // Read by draw in gl.cpp to swap which edge gets the first row; changed only through
    // setFlipped.
    bool flipped = false;
    // Set for adopted names whose deletion is left to whoever made them.
    bool doNotDispose = false;

    Obj() = default;
    Obj(const Obj&) = delete;
    Obj& operator=(const Obj&) = delete;
    ~Obj() {
        // An id of 0 means no name was generated or adopted, so nothing is deleted.
        if (id != 0 && !doNotDispose) glDeleteTextures(1, &id);
    }
};

namespace {

// Rectangle textures have their own binding query; every other target is read as 2D.
GLenum bindingQuery(GLenum target) {
    return target == GL_TEXTURE_RECTANGLE ? GL_TEXTURE_BINDING_RECTANGLE : GL_TEXTURE_BINDING_2D;
}

// Depth internal formats need depth-kind source format and type even when no pixels are passed,
// which is why the sized constructor checks this.
bool isDepthFormat(GLint internalFormat) {
    switch (internalFormat) {
    case GL_DEPTH_COMPONENT:
    case GL_DEPTH_COMPONENT16:
    case GL_DEPTH_COMPONENT24:
    case GL_DEPTH_COMPONENT32:
    case GL_DEPTH_COMPONENT32F:
        return true;
    default:
        return false;
    }
}

// Keeps the caller's binding of the target and unpack alignment across an upload.
class SavedTextureState {
public:
    explicit SavedTextureState(GLenum target) : mTarget(target) {
        // Queried before anything is bound, so the destructor restores what the caller had rather
        // than the new texture.
        glGetIntegerv(bindingQuery(target), &mBinding);
        glGetIntegerv(GL_UNPACK_ALIGNMENT, &mAlignment);
    }
    ~SavedTextureState() {
        // Undoes the two changes upload makes, alignment then binding.
        glPixelStorei(GL_UNPACK_ALIGNMENT, mAlignment);
        glBindTexture(mTarget, static_cast<GLuint>(mBinding));
    }
    SavedTextureState(const SavedTextureState&) = delete;
    SavedTextureState& operator=(const SavedTextureState&) = delete;

private:
    GLenum mTarget;
    GLint mBinding = 0;
    GLint mAlignment = 4;
};

// Creates and fills the texture; data may be null for an empty one. Rows of data run from the
// first (t = 0) to the last.
void upload(Texture::Format const& format, GLuint id, int width, int height, GLint internalFormat,
            GLenum dataFormat, GLenum dataType, const void* data) {
    const GLenum target = format.target;
    // Declared before the bind so its destructor runs after every GL call below, including the
    // mipmap generation.
    SavedTextureState saved(target);
    glBindTexture(target, id);
    glTexParameteri(target, GL_TEXTURE_WRAP_S, format.wrapS);
    glTexParameteri(target, GL_TEXTURE_WRAP_T, format.wrapT);
    glTexParameteri(target, GL_TEXTURE_MIN_FILTER, format.minFilter);
    glTexParameteri(target, GL_TEXTURE_MAG_FILTER, format.magFilter);
    // Alignment 1 lets rows of any byte width be read tightly; an RGB row 3 pixels wide is 9
    // bytes, which alignment 4 would read as 12.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(target, 0, internalFormat, width, height, 0, dataFormat, dataType, data);
    // Only GL_TEXTURE_2D gets mipmaps; a rectangle target skips this even when mipmapping is set
    // in the format.
    if (format.mipmapping && target == GL_TEXTURE_2D) glGenerateMipmap(target);
}

}  // namespace

Texture::Texture(int width, int height) : Texture(width, height, Format()) {}

Texture::Texture(const Surface8u& surface) : Texture(surface, Format()) {}

Texture::Texture(int width, int height, const Format& format) : mObj(std::make_shared<Obj>()) {
    mObj->target = format.target;
    mObj->width = width;
    mObj->height = height;
    // -1 in the format means none given, so a blank texture gets GL_RGBA8.
    mObj->internalFormat = format.internalFormat == -1 ? GL_RGBA8 : format.internalFormat;
    glGenTextures(1, &mObj->id);
    const bool depth = isDepthFormat(mObj->internalFormat);
    // With null data GL only allocates storage, but the format and type must still match a depth
    // or colour internal format.
    upload(format, mObj->id, width, height, mObj->internalFormat, depth ? GL_DEPTH_COMPONENT : GL_RGBA,
           depth ? GL_UNSIGNED_INT : GL_UNSIGNED_BYTE, nullptr);
}

Texture::Texture(const Surface8u& surface, const Format& format) : mObj(std::make_shared<Obj>()) {
    mObj->target = format.target;
    mObj->width = surface.getWidth();
    mObj->height = surface.getHeight();
    const GLenum dataFormat = surface.hasAlpha() ? GL_RGBA : GL_RGB;
    // With no internal format given it follows the surface: GL_RGBA when it has alpha, GL_RGB
    // otherwise.
    mObj->internalFormat = format.internalFormat == -1 ? static_cast<GLint>(dataFormat) : format.internalFormat;
    glGenTextures(1, &mObj->id);
    upload(format, mObj->id, mObj->width, mObj->height, mObj->internalFormat, dataFormat, GL_UNSIGNED_BYTE,
           surface.getData());
}

// Generates and uploads nothing; width and height are stored as given, not queried from GL.
Texture::Texture(GLenum target, GLuint id, int width, int height, bool doNotDispose)
    : mObj(std::make_shared<Obj>()) {
    mObj->target = target;
    mObj->id = id;
    mObj->width = width;
    mObj->height = height;
    mObj->doNotDispose = doNotDispose;
    // The bind needed for the level-0 query is undone when saved goes out of scope.
    SavedTextureState saved(target);
    glBindTexture(target, id);
    glGetTexLevelParameteriv(target, 0, GL_TEXTURE_INTERNAL_FORMAT, &mObj->internalFormat);
}

// Each accessor returns a default for a default-constructed Texture, whose mObj is null.
GLuint Texture::getId() const { return mObj ? mObj->id : 0; }
GLenum Texture::getTarget() const { return mObj ? mObj->target : GL_TEXTURE_2D; }
int Texture::getWidth() const { return mObj ? mObj->width : 0; }
int Texture::getHeight() const { return mObj ? mObj->height : 0; }
GLint Texture::getInternalFormat() const { return mObj ? mObj->internalFormat : 0; }
bool Texture::isFlipped() const { return mObj && mObj->flipped; }

void Texture::setFlipped(bool flipped) {
    // Does nothing on an empty handle.
    if (mObj) mObj->flipped = flipped;
}

void Texture::bind(GLuint textureUnit) const {
    // Adding the unit to GL_TEXTURE0 selects it; unit 2 binds on GL_TEXTURE2.
    glActiveTexture(GL_TEXTURE0 + textureUnit);
    glBindTexture(getTarget(), getId());
    // Goes back to unit 0 so later calls act on unit 0; when the unit is 0 it is already active.
    if (textureUnit != 0) glActiveTexture(GL_TEXTURE0);
}

void Texture::unbind(GLuint textureUnit) const {
    glActiveTexture(GL_TEXTURE0 + textureUnit);
    glBindTexture(getTarget(), 0);
    if (textureUnit != 0) glActiveTexture(GL_TEXTURE0);
}

}  // namespace cinder::gl
