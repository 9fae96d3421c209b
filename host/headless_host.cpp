#include "headless_host.h"

#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "egl_headless.h"
#include "gl_driver_pin.h"
#include "png_file.h"

namespace morvane::host {

namespace {

// The files for the snapshots, checked before any frame is drawn, so that a destination that cannot
// take a picture is known at once rather than after all the frames. The person named that place: a bad
// request.
std::unique_ptr<PendingFiles> checkSnapshotFiles(const std::filesystem::path& snapshot, std::size_t count) {
    try {
        return std::make_unique<PendingFiles>(snapshot.empty() ? std::vector<std::filesystem::path>()
                                                               : snapshotPaths(snapshot, count));
    } catch (const std::runtime_error& error) {
        throw UsageError(error.what());
    }
}

std::string sizeText(cinder::Vec2<int> size) { return std::to_string(size.x) + "x" + std::to_string(size.y); }

// Runs the action; running out of memory in it becomes an error that says so and names what was being made,
// as "std::bad_alloc" alone tells the person nothing.
template <typename Action>
decltype(auto) naming(const std::string& what, Action&& action) {
    try {
        return action();
    } catch (const std::bad_alloc&) {
        throw std::runtime_error("out of memory while " + what);
    }
}

}  // namespace

int runHeadless(cinder::app::ScreenSaverLayer& layer, const Options& options, StopSignals& signals,
                std::ostream& out) {
    // Whatever a forced stop ends, it is not an X display's fault here.
    const std::string drawing = "drawing headless with the GL driver";
    signals.busyWith(drawing);
    const auto display = EglDisplay::open();
    auto snapshots = checkSnapshotFiles(options.snapshot, options.sizes.size());
    signals.busyWith(drawing, snapshots->undo());
    std::vector<HeadlessView*> views;
    std::vector<cinder::app::ScreenSaverLayer::ViewId> ids;
    for (const auto size : options.sizes) {
        naming("making the " + sizeText(size) + " view", [&] {
            auto view = std::make_unique<HeadlessView>(display, size);
            views.push_back(view.get());
            ids.push_back(layer.startView(std::move(view)));
        });
    }
    keepGlDriversLoaded();

    // Made once: they are needed only when a frame runs out of memory.
    std::vector<std::string> drawingView;
    for (const auto size : options.sizes) drawingView.push_back("drawing the " + sizeText(size) + " view");
    int frame = 0;
    for (; frame < options.frames && !signals.received(); ++frame) {
        for (std::size_t i = 0; i < ids.size(); ++i) {
            naming(drawingView[i], [&] {
                layer.animateOneFrame(ids[i]);
                if (layer.needsDisplay(ids[i])) layer.display(ids[i]);
            });
        }
    }

    if (!snapshots->empty() && signals.received()) {
        out << "morvane: stopped before the snapshot, after " << frame << " of " << options.frames
            << " frames; nothing written" << std::endl;
    } else if (!snapshots->empty()) {
        // Every picture is complete before any of them replaces an older one.
        for (std::size_t i = 0; i < views.size(); ++i) {
            PendingFile& file = (*snapshots)[i];
            // As given: the forced stop's line and the error line escape it.
            const std::string name = file.path().string();
            signals.busyWith("writing the snapshot " + name, snapshots->undo());
            const std::string size = sizeText(views[i]->getSize());
            const auto picture = naming("reading back the " + size + " picture for the snapshot " + name,
                                        [&] { return views[i]->snapshot(); });
            file.write(naming("encoding the snapshot " + name, [&] { return encodePng(picture); }));
        }
        signals.busyWith("writing the snapshot " + (*snapshots)[0].path().string() +
                             (views.size() > 1 ? " and the others" : ""),
                         snapshots->undo());
        snapshots->commit();
        // Nothing to undo any more: the pictures are the run's result.
        signals.busyWith(drawing);
        for (std::size_t i = 0; i < views.size(); ++i)
            out << "morvane: wrote " << printable((*snapshots)[i].path().string()) << " ("
                << sizeText(views[i]->getSize()) << ")" << std::endl;
    }

    for (const auto id : ids) layer.stopView(id);
    return 0;
}

}  // namespace morvane::host
