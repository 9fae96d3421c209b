/*
 * Implements the application base: one current App held in a static pointer, clamping of the
 * anti-aliasing level, and resource lookup. Lookups find the resources folder from the program's
 * own path under /proc. They accept a name only when it is relative, has no ".." part and names an
 * existing regular file; loadResource throws when that fails, while getResourcePath returns an
 * empty path.
 */
#include "cinder/app/App.h"

#include <algorithm>
#include <system_error>

#include "cinder/app/PlatformView.h"

namespace cinder::app {

App* App::sInstance = nullptr;

App::~App() {
    // Clears the pointer only when this object is the current App, so destroying any other App
    // leaves it in place.
    if (sInstance == this) sInstance = nullptr;
}

float App::getWindowAspectRatio() const {
    const Vec2<int> size = getWindow()->getSize();
    return float(size.x) / float(size.y);
}

Vec2<int> Window::getSize() const { return mView->getSize(); }

RendererGl::RendererGl(int antiAliasing)
    : mAntiAliasing(std::clamp(antiAliasing, 0, int(std::size(sAntiAliasingSamples)) - 1)) {}

ResourceLoadExc::ResourceLoadExc(const std::string& name, std::filesystem::path searchedDirectory)
    : std::runtime_error("Failed to load resource: " + name), mSearched(std::move(searchedDirectory)) {}

std::filesystem::path programResourceDirectory() {
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path program = fs::read_symlink("/proc/self/exe", error);
    // When the link can't be read, the empty directory makes every later lookup fail.
    if (error) return {};
    const fs::path folder = program.parent_path();
    // The build tree keeps the resources next to every program; an installation keeps
    // them in its data folder, at a fixed place relative to the program.
    fs::path beside = folder / "resources";
    if (fs::is_directory(beside, error)) return beside;
    return (folder / MORVANE_RELATIVE_DATA_DIR).lexically_normal();
}

std::filesystem::path App::getResourceDirectory() const { return programResourceDirectory(); }

namespace {

// A resource name may name a file in a subfolder of the resources, never one outside them.
bool staysInside(const std::filesystem::path& name) {
    // A name such as "a/../../x" is rejected for its ".." parts and "/etc/x" for its root, before
    // anything is joined onto the directory.
    if (name.empty() || name.has_root_path()) return false;
    return std::none_of(name.begin(), name.end(), [](const std::filesystem::path& part) { return part == ".."; });
}

std::filesystem::path currentResourceDirectory() {
    const App* app = App::get();
    return app ? app->getResourceDirectory() : programResourceDirectory();
}

std::filesystem::path lookUp(const std::filesystem::path& directory, const std::string& name) {
    const std::filesystem::path relative(name);
    if (directory.empty() || !staysInside(relative)) return {};
    std::filesystem::path candidate = directory / relative;
    std::error_code error;
    return std::filesystem::is_regular_file(candidate, error) ? candidate : std::filesystem::path();
}

}  // namespace

std::filesystem::path App::getResourcePath(const std::string& name) {
    return lookUp(currentResourceDirectory(), name);
}

DataSourceRef App::loadResource(const std::string& name) {
    std::filesystem::path directory = currentResourceDirectory();
    std::filesystem::path path = lookUp(directory, name);
    if (path.empty()) throw ResourceLoadExc(name, std::move(directory));
    return std::make_shared<DataSource>(std::move(path));
}

}  // namespace cinder::app
