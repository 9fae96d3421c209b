#include "cinder/app/AppScreenSaver.h"

#include "cinder/app/ScreenSaverLayer.h"

namespace cinder::app {

AppScreenSaver* AppScreenSaver::sInstance = nullptr;

AppScreenSaver::~AppScreenSaver() {
    if (sInstance == this) sInstance = nullptr;
    if (App::sInstance == this) App::sInstance = nullptr;
}

void AppScreenSaver::executeLaunch(AppScreenSaver* app, RendererRef renderer, const char* /*title*/) {
    // A screen saver has no title bar or menu to show the title in.
    sInstance = app;
    App::sInstance = app;
    app->mRenderer = std::move(renderer);
    app->prepareSettings(&app->mSettings);
}

Window* AppScreenSaver::getWindow() const {
    Window* window = mImpl ? mImpl->getActiveWindow() : nullptr;
    if (!window) throw ExcInvalidWindow();
    return window;
}

}  // namespace cinder::app
