#pragma once

#include "cinder/app/App.h"

namespace cinder::app {

class ScreenSaverLayer;

class AppScreenSaver : public App {
public:
    class Settings : public App::Settings {
    public:
        void enableSecondaryDisplayBlanking(bool enable = true) { mBlankSecondary = enable; }
        bool isSecondaryDisplayBlankingEnabled() const { return mBlankSecondary; }
        void enableConfigDialog(bool enable = true) { mConfigDialog = enable; }
        bool isConfigDialogEnabled() const { return mConfigDialog; }
        void enableHighDensityDisplay(bool enable = true) { mHighDensity = enable; }
        bool isHighDensityDisplayEnabled() const { return mHighDensity; }

    private:
        bool mBlankSecondary = false;
        bool mConfigDialog = false;
        bool mHighDensity = false;
    };

    AppScreenSaver() = default;
    ~AppScreenSaver() override;

    virtual void prepareSettings(Settings*) {}

    // Makes the application current, keeps the renderer for every view and prepares the settings.
    static void executeLaunch(AppScreenSaver* app, RendererRef renderer, const char* title);

    // The screen-saver layer's implementation object, handed over by the factory entry.
    void setImpl(void* impl) { mImpl = static_cast<ScreenSaverLayer*>(impl); }

    Window* getWindow() const override;
    // A screen saver does not end itself.
    void quit() override {}

    const Settings& getSettings() const { return mSettings; }
    const RendererRef& getDefaultRenderer() const { return mRenderer; }

    static AppScreenSaver* sInstance;

private:
    ScreenSaverLayer* mImpl = nullptr;
    Settings mSettings;
    RendererRef mRenderer;
};

}  // namespace cinder::app

// The one entry the layer calls to make the application (undecorated name).
extern "C" cinder::app::AppScreenSaver* ScreenSaverFactoryMethod(void* impl);
