#pragma once

#include "cinder/Color.h"
#include "cinder/Vector.h"
#include "cinder/app/AppBasic.h"

// One box of a chain: the turn and step from its predecessor's frame, and its dissolve.
class CubeClass : public cinder::app::AppBasic {
public:
    explicit CubeClass(cinder::ColorT<float> color);
    ~CubeClass() override = default;

    void setup() override;
    void update() override;
    void draw() override;

    void startClear();

    cinder::Vec3<float> translation;
    cinder::Vec3<float> rotation;
    cinder::Vec3<float> driftSpeed;
    cinder::Vec3<float> driftOffset;
    float size;
    float stepLength;
    cinder::ColorT<float> color;
    bool clearing;
    float spinAngle;
    float scale;
};
