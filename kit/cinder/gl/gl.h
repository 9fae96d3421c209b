#pragma once

// GL entry points come from libepoxy; the system's own code may call legacy GL directly.
#include <epoxy/gl.h>

#include "cinder/Camera.h"
#include "cinder/Color.h"
#include "cinder/Matrix.h"
#include "cinder/Rect.h"
#include "cinder/Vector.h"

namespace cinder::gl {

class Texture;

// Push (pop) the projection matrix, then the modelview matrix; the modelview is current afterwards.
void pushMatrices();
void popMatrices();
void pushModelView();
void popModelView();

// Loads the camera's projection and view matrices; the modelview is current afterwards.
void setMatrices(const Camera& camera);
// The window matrices every view gets when it is sized: a 60-degree perspective under which
// z = 0 fills the view, origin top-left, y down, one unit per point.
void setMatricesWindowPersp(int width, int height, float fovDegrees = 60.0f,
                            float nearPlane = 1.0f, float farPlane = 1000.0f);
void setViewport(int x, int y, int width, int height);

Matrix44<float> getModelView();
Matrix44<float> getProjection();

// glRotatef by x about (1,0,0), then y about (0,1,0), then z about (0,0,1).
void rotate(const Vec3<float>& xyzDegrees);
void translate(const Vec3<float>& offset);

// Six faces of four vertices with outward normals and 0..1 texture coordinates,
// twelve triangles in one indexed draw; no colours sent, no vertex array left enabled.
void drawCube(const Vec3<float>& center, const Vec3<float>& size);
void drawSolidRect(const RectT<float>& rect, bool textureRectangle = false);

// The whole texture from (0, 0) to its size, or over rect; first row at the top unless flipped.
// Binding and GL_TEXTURE_2D enable state are restored.
void draw(const Texture& texture);
void draw(const Texture& texture, const RectT<float>& rect);

// Sets the clear colour, switches depth writes on when clearing depth, then clears.
void clear(const ColorA& color = ColorA(0, 0, 0, 1), bool clearDepthBuffer = true);

void enableDepthRead(bool enable = true);
void disableDepthRead();
void enableDepthWrite(bool enable = true);
void disableDepthWrite();
void enableAlphaBlending(bool premultiplied = false);
void disableAlphaBlending();

}  // namespace cinder::gl
