#include "headless_host.h"

#include <stdexcept>
#include <system_error>
#include <vector>

#include "egl_headless.h"
#include "gl_driver_pin.h"
#include "png_file.h"

namespace morvane::host {

namespace {

// A file for each snapshot, made before any frame is drawn, so that a destination that cannot take a
// picture is known at once rather than after all the frames. The person named that place: a bad request.
std::vector<PendingFile> makeSnapshotFiles(const std::filesystem::path& snapshot, std::size_t count) {
    std::vector<PendingFile> files;
    if (snapshot.empty()) return files;
    try {
        for (const auto& path : snapshotPaths(snapshot, count)) {
            if (path.has_parent_path()) {
                std::error_code error;
                std::filesystem::create_directories(path.parent_path(), error);
                if (error) throw std::runtime_error("cannot write " + path.string() + ": " + error.message());
            }
            files.emplace_back(path);
        }
    } catch (const std::runtime_error& error) {
        throw UsageError(error.what());
    }
    return files;
}

}  // namespace

int runHeadless(cinder::app::ScreenSaverLayer& layer, const Options& options, StopSignals& signals,
                std::ostream& out) {
    const auto display = EglDisplay::open();
    auto snapshots = makeSnapshotFiles(options.snapshot, options.sizes.size());
    std::vector<HeadlessView*> views;
    std::vector<cinder::app::ScreenSaverLayer::ViewId> ids;
    for (const auto size : options.sizes) {
        auto view = std::make_unique<HeadlessView>(display, size);
        views.push_back(view.get());
        ids.push_back(layer.startView(std::move(view)));
    }
    keepGlDriversLoaded();

    int frame = 0;
    for (; frame < options.frames && !signals.received(); ++frame) {
        for (const auto id : ids) {
            layer.animateOneFrame(id);
            if (layer.needsDisplay(id)) layer.display(id);
        }
    }

    if (!snapshots.empty() && signals.received()) {
        out << "morvane: stopped before the snapshot, after " << frame << " of " << options.frames
            << " frames; nothing written" << std::endl;
    } else if (!snapshots.empty()) {
        // Every picture is complete before any of them replaces an older one.
        for (std::size_t i = 0; i < views.size(); ++i) snapshots[i].write(encodePng(views[i]->snapshot()));
        for (std::size_t i = 0; i < views.size(); ++i) {
            snapshots[i].commit();
            out << "morvane: wrote " << printable(snapshots[i].path().string()) << " (" << views[i]->getSize().x << "x"
                << views[i]->getSize().y << ")" << std::endl;
        }
    }

    for (const auto id : ids) layer.stopView(id);
    return 0;
}

}  // namespace morvane::host
