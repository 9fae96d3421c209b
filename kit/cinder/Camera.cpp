/*
 * Keeps a camera as an eye point, a unit view direction and a unit world up, and derives from them
 * a view matrix and, for the perspective camera, an OpenGL-style projection matrix.
 */
#include "cinder/Camera.h"

#include <cmath>
#include <numbers>

namespace cinder {

void Camera::lookAt(const Vec3<float>& eye, const Vec3<float>& target, const Vec3<float>& up) {
    mEye = eye;
    mViewDirection = (target - eye).normalized();
    mWorldUp = up.normalized();
}

Matrix44<float> Camera::getModelViewMatrix() const {
    // A right-handed basis: w points away from the target, u = up × w points right, and v = w × u
    // points up.
    const Vec3<float> w = -mViewDirection;
    const Vec3<float> u = mWorldUp.cross(w).normalized();
    const Vec3<float> v = w.cross(u);
    Matrix44<float> m;
    const Vec3<float> rows[3] = {u, v, w};
    for (int row = 0; row < 3; ++row) {
        m.at(row, 0) = rows[row].x;
        m.at(row, 1) = rows[row].y;
        m.at(row, 2) = rows[row].z;
        // Dotting each axis with the eye moves the eye to the origin.
        m.at(row, 3) = -rows[row].dot(mEye);
    }
    return m;
}

CameraPersp::CameraPersp() {
    setPerspective(35.0f, 4.0f / 3.0f, 0.1f, 1000.0f);
    lookAt(Vec3<float>(28, 21, 28), Vec3<float>(0, 0, 0), Vec3<float>(0, 1, 0));
}

void CameraPersp::setPerspective(float verticalFovDegrees, float aspectRatio, float nearPlane, float farPlane) {
    mFov = verticalFovDegrees;
    mAspectRatio = aspectRatio;
    mNearClip = nearPlane;
    mFarClip = farPlane;
}

Matrix44<float> CameraPersp::getProjectionMatrix() const {
    // Half the field of view in radians: 90 degrees gives pi/4, and so f = 1.
    const float halfFov = mFov * std::numbers::pi_v<float> / 360.0f;
    const float f = 1.0f / std::tan(halfFov);
    Matrix44<float> m;
    m.at(0, 0) = f / mAspectRatio;
    m.at(1, 1) = f;
    // The near plane maps to depth -1 and the far plane to +1 after the divide by -z.
    m.at(2, 2) = (mFarClip + mNearClip) / (mNearClip - mFarClip);
    m.at(2, 3) = 2.0f * mFarClip * mNearClip / (mNearClip - mFarClip);
    m.at(3, 2) = -1.0f;
    m.at(3, 3) = 0.0f;
    return m;
}

}  // namespace cinder
