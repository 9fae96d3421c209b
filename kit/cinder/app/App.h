#pragma once

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "cinder/DataSource.h"
#include "cinder/Vector.h"

namespace cinder::app {

class PlatformView;

class ResourceLoadExc : public std::runtime_error {
public:
    // what(): "Failed to load resource: " and the name.
    ResourceLoadExc(const std::string& name, std::filesystem::path searchedDirectory);
    const std::filesystem::path& getSearchedDirectory() const { return mSearched; }

private:
    std::filesystem::path mSearched;
};

class ExcInvalidWindow : public std::runtime_error {
public:
    ExcInvalidWindow() : std::runtime_error("No active window") {}
};

// A view as the application sees it.
class Window {
public:
    explicit Window(const PlatformView& view) : mView(&view) {}

    // The frame size in points, each dimension truncated toward zero.
    Vec2<int> getSize() const;
    int getWidth() const { return getSize().x; }
    int getHeight() const { return getSize().y; }

private:
    const PlatformView* mView;
};

class Renderer {
public:
    virtual ~Renderer() = default;
};
using RendererRef = std::shared_ptr<Renderer>;

class RendererGl : public Renderer {
public:
    static constexpr int sAntiAliasingSamples[] = {0, 2, 4, 6, 8, 16, 32};

    // The level indexes sAntiAliasingSamples; out-of-range levels are clamped into it.
    explicit RendererGl(int antiAliasing = 5);

    int getAntiAliasing() const { return mAntiAliasing; }
    // Samples per pixel to ask the platform for; it falls back to the most it has.
    int getSamples() const { return sAntiAliasingSamples[mAntiAliasing]; }

private:
    int mAntiAliasing;
};

class App {
public:
    class Settings {
    public:
        virtual ~Settings() = default;
        void setFrameRate(float framesPerSecond) { mFrameRate = framesPerSecond; }
        float getFrameRate() const { return mFrameRate; }

    private:
        float mFrameRate = 60.0f;
    };

    virtual ~App();
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    virtual void setup() {}
    virtual void shutdown() {}
    virtual void update() {}
    virtual void draw() {}
    virtual void resize() {}
    virtual void quit() = 0;

    // The active view; throws ExcInvalidWindow when there is none.
    virtual Window* getWindow() const = 0;
    // float(width) / float(height) of the active view.
    float getWindowAspectRatio() const;

    // The folder that holds this application's resources: the program's own resources folder
    // (next to the program in the build tree, or the installed data folder), never the working directory.
    virtual std::filesystem::path getResourceDirectory() const;

    // Looks the name up in the current application's resources (the program's when there is none);
    // throws ResourceLoadExc when there is no such file. The file is read later, when asked for.
    static DataSourceRef loadResource(const std::string& name);
    // The file's path, or an empty path when there is none.
    static std::filesystem::path getResourcePath(const std::string& name);

    // The current application, or nullptr.
    static App* get() { return sInstance; }

protected:
    App() = default;

    static App* sInstance;
};

// The program's resources folder, found from the program's own location.
std::filesystem::path programResourceDirectory();

}  // namespace cinder::app
