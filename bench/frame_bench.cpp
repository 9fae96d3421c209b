// Does the screen saver keep 30 frames per second on llvmpipe, and does its memory stay flat
// over days? Three parts:
//   - the chain controller's update, by phase (growing, dissolving full chains, emptying), with
//     the C++ heap allocations it makes, and whole cycles showing the chains' storage is reused;
//   - whole frames of the real application (update and draw through the screen-saver layer on a
//     headless view, GL work finished) with full chains, circling and trailing, at 1920x1080
//     and 1280x720, with the draw's parts measured apart;
//   - the process's resident set over many dissolve/regrow cycles of the controller, and over
//     frames of the application with chains that stay full.
// Reseeds read a stepping tick counter, so every run builds the same chains.
//
// Extra flags: --frames=N (timed frames per frame row, default 30), --cycles=N (cycles of the
// long memory run, default 200; at 30 updates per second, 1228 cycles are one day),
// --memory-frames=N (frames of the application's memory row, default 300).

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <new>
#include <random>
#include <string>
#include <thread>

#include <unistd.h>

#include <benchmark/benchmark.h>

#include "CubeController.h"
#include "MorvaneApp.h"
#include "cinder/Rand.h"
#include "cinder/Rect.h"
#include "cinder/app/ScreenSaverLayer.h"
#include "cinder/gl/gl.h"
#include "egl_headless.h"
#include "gl_driver_pin.h"

namespace {

using Clock = std::chrono::steady_clock;

// operator new is process-wide, so what counts it is too.
struct HeapCounts {
    std::atomic<std::uint64_t> allocations{0};
    std::atomic<std::uint64_t> bytes{0};
    std::atomic<std::uint64_t> frees{0};
};

HeapCounts& heapCounts() {
    static HeapCounts counts;
    return counts;
}

struct HeapSnapshot {
    std::uint64_t allocations = 0, bytes = 0, frees = 0;

    static HeapSnapshot now() {
        const HeapCounts& counts = heapCounts();
        return {counts.allocations.load(std::memory_order_relaxed), counts.bytes.load(std::memory_order_relaxed),
                counts.frees.load(std::memory_order_relaxed)};
    }
    HeapSnapshot operator-(const HeapSnapshot& o) const {
        return {allocations - o.allocations, bytes - o.bytes, frees - o.frees};
    }
    HeapSnapshot& operator+=(const HeapSnapshot& o) {
        allocations += o.allocations;
        bytes += o.bytes;
        frees += o.frees;
        return *this;
    }
    // Blocks allocated and not yet freed.
    double live() const { return double(allocations) - double(frees); }
};

void* countedAllocation(std::size_t size) {
    HeapCounts& counts = heapCounts();
    counts.allocations.fetch_add(1, std::memory_order_relaxed);
    counts.bytes.fetch_add(size, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}

void countedFree(void* p) {
    if (!p) return;
    heapCounts().frees.fetch_add(1, std::memory_order_relaxed);
    std::free(p);
}

}  // namespace

// Every unaligned form, so no block is made by one allocator and freed by another (the aligned
// forms stay the library's, uncounted, and pair among themselves).
void* operator new(std::size_t size) { return countedAllocation(size); }
void* operator new[](std::size_t size) { return countedAllocation(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return countedAllocation(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* p) noexcept { countedFree(p); }
void operator delete[](void* p) noexcept { countedFree(p); }
void operator delete(void* p, std::size_t) noexcept { countedFree(p); }
void operator delete[](void* p, std::size_t) noexcept { countedFree(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { countedFree(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { countedFree(p); }

namespace {

constexpr int kFullChain = 2000;
constexpr int kGrowingUpdates = 2000;    // per cycle after the first: entry counts 0 .. 1999
constexpr int kDissolvingUpdates = 110;  // at full chains, before the emptying one
constexpr int kUpdatesPerCycle = 2111;
constexpr double kUpdatesPerSecond = 30.0;

struct Options {
    int framesPerRow = 30;
    int longRunCycles = 200;
    int memoryFrames = 300;
};

Options& options() {
    static Options o;
    return o;
}

// The reseeds' tick counter: steps one 30 fps frame (in nanoseconds) per read. The seam takes a
// plain function, so where it stands lives here.
std::uint64_t& nextTick() {
    static std::uint64_t next = 1;
    return next;
}

std::uint64_t readSteppingTicks() {
    constexpr std::uint64_t kStep = 33'333'333;
    const std::uint64_t value = nextTick();
    nextTick() += kStep;
    return value;
}

// The first tick whose start draws that scene mode (the start draws colour mode, then scene mode).
std::uint64_t tickForSceneMode(int sceneMode) {
    for (std::uint64_t tick = 1;; ++tick) {
        std::mt19937 generator(static_cast<std::uint32_t>(tick));
        generator();
        if (static_cast<int>(generator() % 5u) == sceneMode) return tick;
    }
}

double residentMegabytes() {
    std::ifstream statm("/proc/self/statm");
    long total = 0, resident = 0;
    statm >> total >> resident;
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Allocations, bytes allocated and frees per iteration.
void reportHeap(benchmark::State& state, const HeapSnapshot& delta) {
    const auto perIteration = benchmark::Counter::kAvgIterations;
    state.counters["allocs"] = benchmark::Counter(double(delta.allocations), perIteration);
    state.counters["alloc_B"] = benchmark::Counter(double(delta.bytes), perIteration);
    state.counters["frees"] = benchmark::Counter(double(delta.frees), perIteration);
}

// A cycling controller (growth mode 1) that has run one whole cycle, so its chains' storage is
// at full size, standing right after an emptying.
std::unique_ptr<CubeController> warmController() {
    auto controller = std::make_unique<CubeController>(0, 1);
    for (int n = 1; n < kUpdatesPerCycle; ++n) controller->update();  // the first cycle is one shorter
    return controller;
}

void runGrowth(CubeController& controller) {
    for (int n = 0; n < kGrowingUpdates; ++n) controller.update();
}

// One update while the chains grow, averaged over a whole growth (1 to 2000 + 1499 boxes).
void ControllerUpdateGrowing(benchmark::State& state) {
    auto controller = warmController();
    const HeapSnapshot before = HeapSnapshot::now();
    for (auto _ : state) controller->update();
    reportHeap(state, HeapSnapshot::now() - before);
}
BENCHMARK(ControllerUpdateGrowing)->Iterations(kGrowingUpdates)->Unit(benchmark::kMicrosecond);

// One update of the dissolve at full chains (2000 + 1499 boxes, each drifting and shrinking).
void ControllerUpdateDissolving(benchmark::State& state) {
    auto controller = warmController();
    runGrowth(*controller);
    const HeapSnapshot before = HeapSnapshot::now();
    for (auto _ : state) controller->update();
    reportHeap(state, HeapSnapshot::now() - before);
}
BENCHMARK(ControllerUpdateDissolving)->Iterations(kDissolvingUpdates)->Unit(benchmark::kMicrosecond);

// The update that empties both full chains: 3499 boxes freed, storage kept.
void ControllerUpdateEmptying(benchmark::State& state) {
    auto controller = warmController();
    HeapSnapshot timed;
    for (auto _ : state) {
        state.PauseTiming();
        runGrowth(*controller);
        for (int n = 0; n < kDissolvingUpdates; ++n) controller->update();
        const HeapSnapshot before = HeapSnapshot::now();
        state.ResumeTiming();
        controller->update();
        timed += HeapSnapshot::now() - before;
    }
    if (!controller->firstChain.empty() || !controller->secondChain.empty())
        state.SkipWithError("the chains were not emptied");
    reportHeap(state, timed);
}
BENCHMARK(ControllerUpdateEmptying)->Iterations(10)->Unit(benchmark::kMicrosecond);

// A new controller's first cycle (2110 updates): the chains' storage grows here, once.
void ControllerFirstCycle(benchmark::State& state) {
    for (auto _ : state) {
        const HeapSnapshot before = HeapSnapshot::now();
        CubeController controller(0, 1);
        for (int n = 1; n < kUpdatesPerCycle; ++n) controller.update();
        const HeapSnapshot delta = HeapSnapshot::now() - before;
        // Measured with the controller standing: what it keeps is the chains' storage.
        reportHeap(state, delta);
        state.counters["kept_allocs"] = delta.live();
    }
}
BENCHMARK(ControllerFirstCycle)->Iterations(1)->Unit(benchmark::kMillisecond);

// Later cycles of 2111 updates: one allocation per box made and one free per box dropped, nothing more.
void ControllerLaterCycle(benchmark::State& state) {
    auto controller = warmController();
    const HeapSnapshot before = HeapSnapshot::now();
    for (auto _ : state)
        for (int n = 0; n < kUpdatesPerCycle; ++n) controller->update();
    const HeapSnapshot delta = HeapSnapshot::now() - before;
    reportHeap(state, delta);
    state.counters["kept_allocs"] = delta.live();
}
BENCHMARK(ControllerLaterCycle)->Iterations(5)->Unit(benchmark::kMillisecond);

// Many cycles in a row: the resident set at the start and the end, and the heap blocks left live.
void ControllerManyCycles(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto controller = warmController();
        const double startMb = residentMegabytes();
        const HeapSnapshot before = HeapSnapshot::now();
        state.ResumeTiming();
        for (int cycle = 0; cycle < options().longRunCycles; ++cycle)
            for (int n = 0; n < kUpdatesPerCycle; ++n) controller->update();
        state.PauseTiming();
        const HeapSnapshot delta = HeapSnapshot::now() - before;
        const double endMb = residentMegabytes();
        state.counters["cycles"] = options().longRunCycles;
        state.counters["saver_hours"] = options().longRunCycles * kUpdatesPerCycle / kUpdatesPerSecond / 3600.0;
        state.counters["rss_start_MB"] = startMb;
        state.counters["rss_end_MB"] = endMb;
        state.counters["rss_growth_kB"] = (endMb - startMb) * 1024.0;
        state.counters["kept_allocs"] = delta.live();
        state.ResumeTiming();
    }
}
BENCHMARK(ControllerManyCycles)->Iterations(1)->Unit(benchmark::kMillisecond);

// --- Whole frames ---------------------------------------------------------------------------

std::shared_ptr<morvane::host::EglDisplay> eglDisplay() {
    static const std::shared_ptr<morvane::host::EglDisplay> display = morvane::host::EglDisplay::open();
    return display;
}

// The real screen saver (its own factory, anti-aliasing and all) on one headless view, driven
// as a host loop drives it.
class Saver {
public:
    Saver(int sceneMode, cinder::Vec2<int> size) : mLayer(&ScreenSaverFactoryMethod) {
        nextTick() = tickForSceneMode(sceneMode);
        mView = mLayer.startView(std::make_unique<morvane::host::HeadlessView>(eglDisplay(), size));
        // So that a sanitized build's leak report can name the driver's own allocations.
        morvane::host::keepGlDriversLoaded();
        frame();  // setup, the first update and draw
    }

    // One host frame: the animation tick, the redraw, and the GL work finished.
    void frame() {
        mLayer.animateOneFrame(mView);
        if (mLayer.needsDisplay(mView)) mLayer.display(mView);
        glFinish();
    }

    MorvaneApp& app() { return *static_cast<MorvaneApp*>(mLayer.getApp()); }
    morvane::host::HeadlessView& view() {
        return static_cast<morvane::host::HeadlessView&>(mLayer.getPlatformView(mView));
    }
    cinder::app::ScreenSaverLayer& layer() { return mLayer; }
    cinder::app::ScreenSaverLayer::ViewId id() const { return mView; }

private:
    cinder::app::ScreenSaverLayer mLayer;
    cinder::app::ScreenSaverLayer::ViewId mView = 0;
};

// Times `what` with the GL work it queues, `passes` times, in milliseconds per pass.
template <typename F>
double glMilliseconds(int passes, F&& what) {
    glFinish();
    const auto start = Clock::now();
    for (int i = 0; i < passes; ++i) {
        what();
        glFinish();
    }
    return millisecondsSince(start) / passes;
}

// Frames at full chains (2000 + 1499 boxes) during the dissolve, in one camera mode and size.
// The chains are grown by updating the controller alone (drawing 2000 frames would take
// minutes); the trailing camera is then put over the chain's head, where easing brings it.
void Frame(benchmark::State& state, int sceneMode, int width, int height) {
    Saver saver(sceneMode, {width, height});
    MorvaneApp& app = saver.app();
    if (app.sceneMode != sceneMode) {
        state.SkipWithError("the fixed tick did not give the wanted scene mode");
        return;
    }
    CubeController& controller = *app.cubeController;
    while (static_cast<int>(controller.firstChain.size()) < kFullChain) controller.update();
    saver.frame();  // the dissolve starts; the draw finds the chain's head
    controller.camTargetPos = controller.headPos;
    for (int i = 0; i < 2; ++i) saver.frame();

    double updateMs = 0, drawMs = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        saver.layer().animateOneFrame(saver.id());
        updateMs += millisecondsSince(start);
        start = Clock::now();
        if (saver.layer().needsDisplay(saver.id())) saver.layer().display(saver.id());
        glFinish();
        drawMs += millisecondsSince(start);
    }
    const double frames = static_cast<double>(state.iterations());

    // The draw's parts, each finished on its own, in the application's order.
    saver.view().makeCurrent();
    constexpr int kPasses = 3;
    const auto scene = [&] {
        app.fbo.bindFramebuffer();
        cinder::gl::clear(cinder::ColorA(1, 1, 1, 1), true);
        controller.draw(app.camera, app.orientation);
        cinder::gl::Fbo::unbindFramebuffer();
    };
    const double sceneMs = glMilliseconds(kPasses, scene);
    // The same with a one-pixel viewport: what the boxes cost without their pixels (calls, vertices).
    GLint viewport[4] = {};
    glGetIntegerv(GL_VIEWPORT, viewport);
    glViewport(0, 0, 1, 1);
    const double sceneCallsMs = glMilliseconds(kPasses, scene);
    glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
    const double pictureMs = glMilliseconds(kPasses, [&] {
        glColor4f(1, 1, 1, 1);
        cinder::gl::enableAlphaBlending(false);
        cinder::gl::clear(cinder::ColorA(1, 1, 1, 1), true);
        cinder::gl::draw(app.fbo.getTexture(0),
                         cinder::Rectf(0, 0, static_cast<float>(width), static_cast<float>(height)));
        cinder::gl::disableAlphaBlending();
    });
    const double panelsMs = glMilliseconds(kPasses, [&] { app.renderText(); });

    const double frameMs = (updateMs + drawMs) / frames;
    state.counters["fps"] = 1000.0 / frameMs;
    state.counters["update_ms"] = updateMs / frames;
    state.counters["draw_ms"] = drawMs / frames;
    state.counters["scene_ms"] = sceneMs;
    state.counters["scene_1px_ms"] = sceneCallsMs;
    state.counters["picture_ms"] = pictureMs;
    state.counters["panels_ms"] = panelsMs;
    state.counters["boxes"] = double(controller.firstChain.size() + controller.secondChain.size());
    state.counters["samples"] = saver.view().getSamples();
}

// Memory over frames of the real application: growth mode 0 keeps its chains full (2000 + 499
// boxes) for ever, so every frame after the first few should leave the heap and the resident set
// as it found them; a frame that leaked (a panel texture, say) would show here. The few blocks
// kept are the font's glyph cache taking in digits the clock has not shown before.
void FrameMemory(benchmark::State& state) {
    Saver saver(0, {1280, 720});
    MorvaneApp& app = saver.app();
    if (app.sceneMode != 0) {
        state.SkipWithError("the fixed tick did not give the wanted scene mode");
        return;
    }
    CubeController& controller = *app.cubeController;
    while (static_cast<int>(controller.firstChain.size()) < kFullChain) controller.update();
    for (int i = 0; i < 10; ++i) saver.frame();

    const double startMb = residentMegabytes();
    const HeapSnapshot before = HeapSnapshot::now();
    for (auto _ : state) saver.frame();
    const HeapSnapshot delta = HeapSnapshot::now() - before;
    const double endMb = residentMegabytes();
    reportHeap(state, delta);
    state.counters["kept_allocs"] = delta.live();
    state.counters["boxes"] = double(controller.firstChain.size() + controller.secondChain.size());
    state.counters["rss_start_MB"] = startMb;
    state.counters["rss_end_MB"] = endMb;
    state.counters["rss_growth_kB"] = (endMb - startMb) * 1024.0;
}

void registerFrames() {
    struct Case {
        const char* name;
        int sceneMode;
        int width, height;
    };
    // Mode 1 circles the scene, mode 2 trails the chain; both dissolve and regrow.
    const Case cases[] = {
        {"Frame/circling/1920x1080", 1, 1920, 1080},
        {"Frame/trailing/1920x1080", 2, 1920, 1080},
        {"Frame/circling/1280x720", 1, 1280, 720},
        {"Frame/trailing/1280x720", 2, 1280, 720},
    };
    for (const Case& c : cases)
        benchmark::RegisterBenchmark(c.name, Frame, c.sceneMode, c.width, c.height)
            ->Iterations(options().framesPerRow)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("FrameMemory/keeping/1280x720", FrameMemory)
        ->Iterations(options().memoryFrames)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
}

// Takes --name=N off the command line into `value`.
void takeIntFlag(int& argc, char** argv, const char* name, int& value) {
    const std::string prefix = std::string("--") + name + "=";
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], prefix.c_str(), prefix.size()) == 0) {
            value = std::max(1, std::atoi(argv[i] + prefix.size()));
        } else {
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
}

}  // namespace

int main(int argc, char** argv) {
    takeIntFlag(argc, argv, "frames", options().framesPerRow);
    takeIntFlag(argc, argv, "cycles", options().longRunCycles);
    takeIntFlag(argc, argv, "memory-frames", options().memoryFrames);
    cinder::Rand::setTickCounter(&readSteppingTicks);

    const char* threads = std::getenv("LP_NUM_THREADS");
    std::printf("llvmpipe threads: %s (%u cores); budget at 30 fps: 33.3 ms per frame\n\n",
                threads ? threads : "driver default", std::thread::hardware_concurrency());

    registerFrames();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    cinder::Rand::setTickCounter(nullptr);
    return 0;
}
