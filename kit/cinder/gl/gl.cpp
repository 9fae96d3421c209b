/*
 * Fixed-function drawing helpers over the GL matrix stacks, client-side arrays and immediate mode.
 * Each matrix function that switches matrix mode ends in GL_MODELVIEW, which the rotate and
 * translate calls then act on. The cube's normals, texture coordinates and indices are built once
 * at compile time, and only its positions are computed per draw. drawCube restores the buffer
 * bindings it clears, and draw(Texture) restores the texture binding and enable state.
 * setMatricesWindowPersp builds a perspective camera under which the z = 0 plane maps one unit to
 * one point with a top-left origin.
 */
#include "cinder/gl/gl.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "cinder/gl/Texture.h"

namespace cinder::gl {

namespace {

// Projection is loaded first so the mode ends on GL_MODELVIEW for the caller's later transforms.
void loadMatrices(const Matrix44<float>& projection, const Matrix44<float>& modelView) {
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixf(projection.m);
    glMatrixMode(GL_MODELVIEW);
    glLoadMatrixf(modelView.m);
}

// One face of the unit cube: its outward normal and the right and up directions across it
// (right x up = normal, so the corners below run counter-clockwise seen from outside).
struct CubeFace {
    Vec3<float> normal, right, up;
};

// Faces in order +x, -x, +y, -y, +z, -z; for the +z face right is +x and up is +y, and +x cross +y
// gives +z.
constexpr std::array<CubeFace, 6> kCubeFaces{{
    {{1, 0, 0}, {0, 0, -1}, {0, 1, 0}},
    {{-1, 0, 0}, {0, 0, 1}, {0, 1, 0}},
    {{0, 1, 0}, {1, 0, 0}, {0, 0, -1}},
    {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}},
    {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}},
    {{0, 0, -1}, {-1, 0, 0}, {0, 1, 0}},
}};

// Four vertices per face rather than eight shared corners, so each face carries its own normal and
// texture coordinates; 6 faces of 2 triangles of 3 give 36 indices.
constexpr int kCubeVertices = 24;
constexpr int kCubeIndices = 36;
// Corners bottom-left, bottom-right, top-right, top-left in the face's right and up axes, a
// counter-clockwise loop.
constexpr float kCornerSigns[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};

struct CubeArrays {
    std::array<GLfloat, kCubeVertices * 3> normals{};
    std::array<GLfloat, kCubeVertices * 2> texCoords{};
    std::array<GLubyte, kCubeIndices> indices{};
    // Corners of the cube with half-edges 1, scaled and moved per draw.
    std::array<Vec3<float>, kCubeVertices> corners{};
};

// Evaluated at compile time into kCube, so no drawing call builds these tables.
constexpr CubeArrays makeCubeArrays() {
    CubeArrays a;
    for (int f = 0; f < 6; ++f) {
        const CubeFace& face = kCubeFaces[f];
        for (int c = 0; c < 4; ++c) {
            const int i = f * 4 + c;
            // For the +x face's first corner: (1,0,0) plus (0,0,-1) times -1 plus (0,1,0) times -1
            // gives (1,-1,1).
            a.corners[i] = face.normal + face.right * kCornerSigns[c][0] + face.up * kCornerSigns[c][1];
            a.normals[i * 3 + 0] = face.normal.x;
            a.normals[i * 3 + 1] = face.normal.y;
            a.normals[i * 3 + 2] = face.normal.z;
            // Maps sign -1 to 0 and +1 to 1, so every face shows the whole 0..1 texture.
            a.texCoords[i * 2 + 0] = (kCornerSigns[c][0] + 1) / 2;
            a.texCoords[i * 2 + 1] = (kCornerSigns[c][1] + 1) / 2;
        }
        // The largest index is 5 * 4 + 3 = 23, well inside GLubyte.
        const GLubyte base = static_cast<GLubyte>(f * 4);
        // Triangles 0-1-2 and 0-2-3 share the diagonal and keep the corners' counter-clockwise
        // winding.
        const GLubyte quad[6] = {0, 1, 2, 0, 2, 3};
        for (int k = 0; k < 6; ++k) a.indices[f * 6 + k] = static_cast<GLubyte>(base + quad[k]);
    }
    return a;
}

constexpr CubeArrays kCube = makeCubeArrays();

// Client-side arrays are read from memory only while no buffer object is bound to these targets.
class UnboundArrayBuffers {
public:
    UnboundArrayBuffers() {
        // Both bindings are saved so the destructor puts back what the caller had bound.
        glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &mArray);
        glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, &mElements);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    }
    ~UnboundArrayBuffers() {
        glBindBuffer(GL_ARRAY_BUFFER, static_cast<GLuint>(mArray));
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLuint>(mElements));
    }
    UnboundArrayBuffers(const UnboundArrayBuffers&) = delete;
    UnboundArrayBuffers& operator=(const UnboundArrayBuffers&) = delete;

private:
    GLint mArray = 0;
    GLint mElements = 0;
};

// The same mapping as in Texture.cpp: rectangle targets have their own binding query, all others
// are read as 2D.
GLenum textureBindingQuery(GLenum target) {
    return target == GL_TEXTURE_RECTANGLE ? GL_TEXTURE_BINDING_RECTANGLE : GL_TEXTURE_BINDING_2D;
}

}  // namespace

void pushMatrices() {
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
}

// Pops both stacks in the order pushMatrices pushed them and ends in modelview mode.
void popMatrices() {
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
}

void pushModelView() {
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
}

void popModelView() {
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
}

void setMatrices(const Camera& camera) {
    loadMatrices(camera.getProjectionMatrix(), camera.getModelViewMatrix());
}

void setMatricesWindowPersp(int width, int height, float fovDegrees, float nearPlane, float farPlane) {
    const float halfWidth = width / 2.0f;
    const float halfHeight = height / 2.0f;
    // Distance at which half the view height fills half the field of view; tan takes half the
    // angle in radians, degrees times pi over 360. At 60 degrees and height 600, eyeDistance is
    // 300 / tan(30 degrees), about 519.6.
    const float eyeDistance = halfHeight / std::tan(fovDegrees * std::numbers::pi_v<float> / 360.0f);
    // A view taller than about 3460 points would put the plane z = 0 behind the default far
    // plane and show nothing; keep that plane well inside the frustum.
    farPlane = std::max(farPlane, 2.0f * eyeDistance);

    CameraPersp camera;
    // With height 600 at 60 degrees, twice the eye distance is about 1039, which has already
    // replaced the default far plane of 1000.
    camera.setPerspective(fovDegrees, static_cast<float>(width) / static_cast<float>(height), nearPlane, farPlane);
    // The eye sits over the view's centre looking down -z at z = 0, so on that plane one unit
    // spans one point.
    camera.lookAt(Vec3<float>(halfWidth, halfHeight, eyeDistance), Vec3<float>(halfWidth, halfHeight, 0),
                  Vec3<float>(0, 1, 0));

    // Window coordinates have their origin top-left with y down: y' = height - y.
    Matrix44<float> flip;
    // With these two entries, window y 0 lands at the camera's y = height, the top edge, and y =
    // height at 0.
    flip.at(1, 1) = -1.0f;
    flip.at(1, 3) = static_cast<float>(height);
    // flip is multiplied on the right so it acts on incoming vertices before the view matrix.
    loadMatrices(camera.getProjectionMatrix(), camera.getModelViewMatrix() * flip);
}

void setViewport(int x, int y, int width, int height) { glViewport(x, y, width, height); }

Matrix44<float> getModelView() {
    Matrix44<float> m;
    // Reads the current modelview, so the result reflects every push and transform made so far.
    glGetFloatv(GL_MODELVIEW_MATRIX, m.m);
    return m;
}

Matrix44<float> getProjection() {
    Matrix44<float> m;
    glGetFloatv(GL_PROJECTION_MATRIX, m.m);
    return m;
}

void rotate(const Vec3<float>& xyzDegrees) {
    // glRotatef multiplies on the right, so vertices turn about z first, then y, then x.
    glRotatef(xyzDegrees.x, 1, 0, 0);
    glRotatef(xyzDegrees.y, 0, 1, 0);
    glRotatef(xyzDegrees.z, 0, 0, 1);
}

void translate(const Vec3<float>& offset) { glTranslatef(offset.x, offset.y, offset.z); }

void drawCube(const Vec3<float>& center, const Vec3<float>& size) {
    std::array<GLfloat, kCubeVertices * 3> vertices;
    for (int i = 0; i < kCubeVertices; ++i) {
        // Unit corners are at plus or minus 1, so half the size gives a full edge of size; size.x
        // 15 puts x at center.x plus or minus 7.5.
        vertices[i * 3 + 0] = center.x + kCube.corners[i].x * (size.x * 0.5f);
        vertices[i * 3 + 1] = center.y + kCube.corners[i].y * (size.y * 0.5f);
        vertices[i * 3 + 2] = center.z + kCube.corners[i].z * (size.z * 0.5f);
    }

    // Must come before the pointer calls: with a buffer bound, the pointers would be read as
    // offsets into it.
    UnboundArrayBuffers unbound;
    // The current colour colours every vertex.
    glDisableClientState(GL_COLOR_ARRAY);
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(3, GL_FLOAT, 0, vertices.data());
    glEnableClientState(GL_NORMAL_ARRAY);
    glNormalPointer(GL_FLOAT, 0, kCube.normals.data());
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glTexCoordPointer(2, GL_FLOAT, 0, kCube.texCoords.data());

    // Unsigned-byte indices are enough for 24 vertices.
    glDrawElements(GL_TRIANGLES, kCubeIndices, GL_UNSIGNED_BYTE, kCube.indices.data());

    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
}

namespace {

// The rectangle as one strip: s runs 0..sMax from x1 to x2, t from tTop at y1 to tBottom at y2.
void texturedQuad(const RectT<float>& rect, float sMax, float tTop, float tBottom) {
    // Vertices top-left, top-right, bottom-left, bottom-right make a two-triangle strip covering
    // the rectangle.
    glBegin(GL_TRIANGLE_STRIP);
    glTexCoord2f(0, tTop);
    glVertex2f(rect.x1, rect.y1);
    glTexCoord2f(sMax, tTop);
    glVertex2f(rect.x2, rect.y1);
    glTexCoord2f(0, tBottom);
    glVertex2f(rect.x1, rect.y2);
    glTexCoord2f(sMax, tBottom);
    glVertex2f(rect.x2, rect.y2);
    glEnd();
}

}  // namespace

void drawSolidRect(const RectT<float>& rect, bool textureRectangle) {
    // Texture coordinates across the rectangle: 0..1, or in texels for rectangle textures.
    const float s = textureRectangle ? rect.getWidth() : 1.0f;
    const float t = textureRectangle ? rect.getHeight() : 1.0f;
    // Rectangle targets use texel coordinates, so a 200 by 100 rect gives s up to 200 and t up to
    // 100.
    texturedQuad(rect, s, 0.0f, t);
}

void draw(const Texture& texture) {
    draw(texture, RectT<float>(0, 0, static_cast<float>(texture.getWidth()),
                               static_cast<float>(texture.getHeight())));
}

void draw(const Texture& texture, const RectT<float>& rect) {
    const GLenum target = texture.getTarget();
    // Binding and enable state of this texture's own target are saved so both can be put back
    // after the draw.
    GLint previousBinding = 0;
    glGetIntegerv(textureBindingQuery(target), &previousBinding);
    const GLboolean wasEnabled = glIsEnabled(target);

    glEnable(target);
    glBindTexture(target, texture.getId());

    // The texture's first row (t = 0) goes along y1, the top edge under the window matrices.
    const float s = target == GL_TEXTURE_RECTANGLE ? static_cast<float>(texture.getWidth()) : 1.0f;
    const float t = target == GL_TEXTURE_RECTANGLE ? static_cast<float>(texture.getHeight()) : 1.0f;
    // Flipped swaps the two t values so the last row runs along y1; a flipped 2D texture draws t =
    // 1 at the top.
    const float top = texture.isFlipped() ? t : 0.0f;
    const float bottom = texture.isFlipped() ? 0.0f : t;
    texturedQuad(rect, s, top, bottom);

    glBindTexture(target, static_cast<GLuint>(previousBinding));
    // Disables only when the target was off before, so a caller that had it enabled keeps it on.
    if (!wasEnabled) glDisable(target);
}

void clear(const ColorA& color, bool clearDepthBuffer) {
    glClearColor(color.r, color.g, color.b, color.a);
    if (clearDepthBuffer) {
        // glClear honours the depth write mask, so writes are switched on first; they stay on
        // afterwards.
        glDepthMask(GL_TRUE);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    } else {
        glClear(GL_COLOR_BUFFER_BIT);
    }
}

void enableDepthRead(bool enable) {
    if (enable)
        glEnable(GL_DEPTH_TEST);
    else
        glDisable(GL_DEPTH_TEST);
}

void disableDepthRead() { glDisable(GL_DEPTH_TEST); }

void enableDepthWrite(bool enable) { glDepthMask(enable ? GL_TRUE : GL_FALSE); }

void disableDepthWrite() { glDepthMask(GL_FALSE); }

void enableAlphaBlending(bool premultiplied) {
    glEnable(GL_BLEND);
    // Premultiplied colours already carry alpha, so the source factor is one instead of source
    // alpha.
    glBlendFunc(premultiplied ? GL_ONE : GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}

void disableAlphaBlending() { glDisable(GL_BLEND); }

}  // namespace cinder::gl
