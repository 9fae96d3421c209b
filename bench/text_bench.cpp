// What the panels cost per draw: both lines laid out, rendered and uploaded as new textures
// at every draw, on a headless 1920x1080 view. Faces are opened once per process; the first
// resolution is timed apart and printed before the table.

#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>

#include "MorvaneApp.h"
#include "cinder/Text.h"
#include "cinder/app/ScreenSaverLayer.h"
#include "cinder/gl/Texture.h"
#include "cinder/gl/gl.h"
#include "egl_headless.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr char kFontName[] = "HelveticaNeue-Light";
constexpr char kClockLine[] = "2015 Wednesday, Jun 3, 21 : 07 : 45";
constexpr char kTitle[] = "Corvantis : Halvery";

// The application with the scene left out: each draw is the panels alone, timed to the end
// of the GL work they queue.
class PanelsOnly : public MorvaneApp {
public:
    PanelsOnly() {
        timeInfo.tm_year = 115;
        timeInfo.tm_wday = 3;
        timeInfo.tm_mon = 5;
        timeInfo.tm_mday = 3;
        timeInfo.tm_hour = 21;
        timeInfo.tm_min = 7;
        timeInfo.tm_sec = 0;  // both panels shown
    }
    void setup() override { panelY = kHeight / 2.0f; }
    void update() override {}
    void draw() override {
        cinder::gl::clear(cinder::ColorA(1, 1, 1, 1), true);
        glFinish();  // the clear of the whole view is not the panels' cost
        const auto start = Clock::now();
        if (panels) {
            renderText();
        } else {
            cinder::gl::drawSolidRect(cinder::Rectf(0, 0, 1, 1));
        }
        glFinish();
        lastDraw = Clock::now() - start;
    }

    Clock::duration lastDraw{};
    bool panels = true;
};

cinder::app::AppScreenSaver* launchPanelsOnly(void* impl) {
    auto* app = new PanelsOnly;
    app->setImpl(impl);
    cinder::app::AppScreenSaver::executeLaunch(app, std::make_shared<cinder::app::RendererGl>(0), "TextBench");
    return app;
}

// One layer with one headless view, as a host drives it; made once for all benchmarks.
struct Host {
    cinder::app::ScreenSaverLayer layer{&launchPanelsOnly};
    cinder::app::ScreenSaverLayer::ViewId view;

    Host()
        : view(layer.startView(std::make_unique<morvane::host::HeadlessView>(morvane::host::EglDisplay::open(),
                                                                             cinder::Vec2<int>(kWidth, kHeight)))) {
        frame();
    }
    void frame() {
        layer.animateOneFrame(view);
        if (layer.needsDisplay(view)) layer.display(view);
    }
    PanelsOnly& app() { return *static_cast<PanelsOnly*>(layer.getApp()); }
    void makeCurrent() { layer.getPlatformView(view).makeCurrent(); }
};

Host& host() {
    static Host instance;
    return instance;
}

cinder::Surface8u renderLine(const char* text, float size, const cinder::Color& color) {
    cinder::TextLayout layout;
    layout.setFont(cinder::Font(kFontName, size));
    layout.setColor(color);
    layout.addRightLine(text);
    return layout.render(true, false);
}

void FontLookup(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(cinder::Font(kFontName, 20));
}
BENCHMARK(FontLookup);

void ClockLineLayoutAndRender(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(renderLine(kClockLine, 20, cinder::Color(1, 1, 1)));
}
BENCHMARK(ClockLineLayoutAndRender)->Unit(benchmark::kMicrosecond);

void TitleLayoutAndRender(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(renderLine(kTitle, 16, cinder::Color(0.1f, 0.1f, 0.1f)));
}
BENCHMARK(TitleLayoutAndRender)->Unit(benchmark::kMicrosecond);

void BothTexturesUploaded(benchmark::State& state) {
    host().makeCurrent();
    const cinder::Surface8u clock = renderLine(kClockLine, 20, cinder::Color(1, 1, 1));
    const cinder::Surface8u title = renderLine(kTitle, 16, cinder::Color(0.1f, 0.1f, 0.1f));
    cinder::gl::Texture clockTexture, titleTexture;
    for (auto _ : state) {
        clockTexture = cinder::gl::Texture(clock, cinder::gl::Texture::Format());
        titleTexture = cinder::gl::Texture(title, cinder::gl::Texture::Format());
        glFinish();
    }
}
BENCHMARK(BothTexturesUploaded)->Unit(benchmark::kMicrosecond);

// The text work of one draw: both lines laid out with their fonts, rendered and uploaded anew.
void TextWorkPerDraw(benchmark::State& state) {
    host().makeCurrent();
    cinder::gl::Texture clockTexture, titleTexture;
    for (auto _ : state) {
        clockTexture = cinder::gl::Texture(renderLine(kClockLine, 20, cinder::Color(1, 1, 1)),
                                           cinder::gl::Texture::Format());
        titleTexture = cinder::gl::Texture(renderLine(kTitle, 16, cinder::Color(0.1f, 0.1f, 0.1f)),
                                           cinder::gl::Texture::Format());
        glFinish();
    }
}
BENCHMARK(TextWorkPerDraw)->Unit(benchmark::kMicrosecond);

// The whole of renderText at 1920x1080, the band and both images drawn and glFinish waited for:
// what one draw pays for the panels, llvmpipe's fixed cost of finishing a frame included.
void RenderTextPerDraw(benchmark::State& state) {
    Host& h = host();
    h.app().panels = true;
    for (auto _ : state) {
        h.frame();
        state.SetIterationTime(std::chrono::duration<double>(h.app().lastDraw).count());
    }
}
BENCHMARK(RenderTextPerDraw)->UseManualTime()->Unit(benchmark::kMicrosecond);

// The same frame with one pixel drawn instead of the panels: the driver's fixed cost of a finish.
void FinishWithoutPanels(benchmark::State& state) {
    Host& h = host();
    h.app().panels = false;
    for (auto _ : state) {
        h.frame();
        state.SetIterationTime(std::chrono::duration<double>(h.app().lastDraw).count());
    }
    h.app().panels = true;
}
BENCHMARK(FinishWithoutPanels)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    // The one-off cost: fontconfig's configuration and the face opened for the first time.
    const auto start = Clock::now();
    const cinder::Font font(kFontName, 20);
    const double firstMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    std::printf("%s -> %s%s\nfirst resolution and face open (once per process): %.2f ms\n\n", kFontName,
                font.getResolvedFace().c_str(), font.isFallback() ? " (fallback)" : "", firstMs);

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
