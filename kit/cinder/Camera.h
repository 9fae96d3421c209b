#pragma once

#include "cinder/Matrix.h"
#include "cinder/Vector.h"

namespace cinder {

class Camera {
public:
    virtual ~Camera() = default;

    // Stores the eye, the unit direction toward the target and the normalised world up.
    void lookAt(const Vec3<float>& eye, const Vec3<float>& target, const Vec3<float>& up);

    const Vec3<float>& getEyePoint() const { return mEye; }
    const Vec3<float>& getViewDirection() const { return mViewDirection; }
    const Vec3<float>& getWorldUp() const { return mWorldUp; }

    // Rows u (right), v (up), w (backward); translation (-u.eye, -v.eye, -w.eye).
    Matrix44<float> getModelViewMatrix() const;
    virtual Matrix44<float> getProjectionMatrix() const = 0;

protected:
    Camera() = default;

    Vec3<float> mEye{0, 0, 0};
    Vec3<float> mViewDirection{0, 0, -1};
    Vec3<float> mWorldUp{0, 1, 0};
};

class CameraPersp : public Camera {
public:
    // The kit's default lens: 35 degrees, aspect 4:3, planes 0.1 and 1000, eye (28, 21, 28) toward the origin.
    CameraPersp();

    void setPerspective(float verticalFovDegrees, float aspectRatio, float nearPlane, float farPlane);

    float getFov() const { return mFov; }
    float getAspectRatio() const { return mAspectRatio; }
    float getNearClip() const { return mNearClip; }
    float getFarClip() const { return mFarClip; }

    Matrix44<float> getProjectionMatrix() const override;

private:
    float mFov;
    float mAspectRatio;
    float mNearClip;
    float mFarClip;
};

}  // namespace cinder
