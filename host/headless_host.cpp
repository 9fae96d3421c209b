#include "headless_host.h"

#include <vector>

#include "egl_headless.h"
#include "gl_driver_pin.h"
#include "png_file.h"

namespace morvane::host {

int runHeadless(cinder::app::ScreenSaverLayer& layer, const Options& options, StopSignals& signals,
                std::ostream& out) {
    const auto display = EglDisplay::open();
    std::vector<HeadlessView*> views;
    std::vector<cinder::app::ScreenSaverLayer::ViewId> ids;
    for (const auto size : options.sizes) {
        auto view = std::make_unique<HeadlessView>(display, size);
        views.push_back(view.get());
        ids.push_back(layer.startView(std::move(view)));
    }
    keepGlDriversLoaded();

    for (int frame = 0; frame < options.frames && !signals.received(); ++frame) {
        for (const auto id : ids) {
            layer.animateOneFrame(id);
            if (layer.needsDisplay(id)) layer.display(id);
        }
    }

    if (!options.snapshot.empty() && !signals.received()) {
        const auto paths = snapshotPaths(options.snapshot, views.size());
        for (std::size_t i = 0; i < views.size(); ++i) {
            if (paths[i].has_parent_path()) std::filesystem::create_directories(paths[i].parent_path());
            writePng(paths[i], views[i]->snapshot());
            out << "morvane: wrote " << paths[i].string() << " (" << views[i]->getSize().x << "x"
                << views[i]->getSize().y << ")" << std::endl;
        }
    }

    for (const auto id : ids) layer.stopView(id);
    return 0;
}

}  // namespace morvane::host
