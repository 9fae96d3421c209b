/*
 * Declares the screen saver's application object and the state its frame methods share. setup()
 * builds the camera, offscreen buffer and cube controller; update() reads local time and moves the
 * camera; draw() renders the scene into the buffer, stretches it over the window, then calls
 * renderText(), which formats timeInfo through calTime().
 */
#pragma once

#include <ctime>
#include <memory>
#include <string>

#include "CubeController.h"
#include "cinder/Camera.h"
#include "cinder/Quaternion.h"
#include "cinder/Vector.h"
#include "cinder/app/AppScreenSaver.h"
#include "cinder/gl/Fbo.h"
#include "cinder/gl/Texture.h"

// The screen saver's application object.
class MorvaneApp : public cinder::app::AppScreenSaver {
public:
    MorvaneApp() = default;
    ~MorvaneApp() override = default;

    void setup() override;
    void update() override;
    void draw() override;
    void prepareSettings(Settings* settings) override;

    void renderText();
    std::string calTime();

    cinder::CameraPersp camera;
    cinder::Quaternion<float> orientation;
    cinder::Vec3<float> camEye;
    cinder::Vec3<float> camTarget;
    cinder::Vec3<float> camUp;
    float camHeight = 0;
    // update() keeps this within plus or minus 20 pi, so its float step never coarsens.
    float orbitAngle = 0;
    bool camDescending = false;
    cinder::gl::Fbo fbo;
    std::unique_ptr<CubeController> cubeController;
    cinder::gl::Texture clockTexture;
    cinder::gl::Texture titleTexture;
    float clockPanelX = 0;
    float titlePanelX = 0;
    float panelY = 0;
    std::tm timeInfo{};
    // Set while the clock panel is away; its return draws a new panelY once.
    bool clockPanelOut = false;
    int colorMode = 0;
    int sceneMode = 0;
    float orbitPhase = 0;
};
