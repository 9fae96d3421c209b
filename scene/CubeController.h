#pragma once

#include <memory>
#include <vector>

#include "CubeClass.h"
#include "cinder/Camera.h"
#include "cinder/Color.h"
#include "cinder/Quaternion.h"
#include "cinder/Vector.h"
#include "cinder/app/AppBasic.h"
#include "cinder/gl/GlslProg.h"

// The block scene: two chains of boxes, grown, dissolved and restarted, drawn with the box shader.
class CubeController : public cinder::app::AppBasic {
public:
    CubeController(int colorMode, int growthMode);
    ~CubeController() override;
    CubeController(const CubeController&) = delete;
    CubeController& operator=(const CubeController&) = delete;

    void setup() override;
    void update() override;

    void draw(const cinder::Camera& camera, cinder::Quaternion<float> orientation);
    cinder::Vec3<float> getCamTargetPos();

    // Each chain owns its boxes, oldest first.
    using Chain = std::vector<std::unique_ptr<CubeClass>>;

    cinder::gl::GlslProg shader;
    Chain firstChain;
    Chain secondChain;
    cinder::Vec3<float> camTargetPos;
    cinder::Vec3<float> headPos;
    cinder::Vec3<float> basePos;
    int growthMode;
    int clearCount;
    cinder::ColorT<float> cubeColor;
};
