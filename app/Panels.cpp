#include <cstdint>
#include <string>

#include "MorvaneApp.h"
#include "cinder/Rand.h"
#include "cinder/Rect.h"
#include "cinder/Text.h"
#include "cinder/gl/gl.h"

namespace {

// tm_sec - first <= 40 in unsigned arithmetic: exactly the seconds first .. first + 40, so a leap
// second or any value out of range counts as outside.
constexpr std::uint32_t kAwaySpan = 40;
constexpr int kClockAwayFrom = 16;
constexpr int kTitleAwayFrom = 17;

constexpr float kShownOffset = 370.0f;
constexpr float kAwayOffset = -150.0f;
constexpr double kEasing = 0.05;

constexpr int kPanelMargin = 100;
constexpr float kTitleBelowClock = 40.0f;

constexpr char kFontName[] = "HelveticaNeue-Light";
constexpr float kClockFontSize = 20.0f;
constexpr float kTitleFontSize = 16.0f;
constexpr char kTitle[] = "Corvantis : Halvery";
constexpr float kDarkGrey = 0.1f;

bool insideAwayWindow(int second, int first) {
    return static_cast<std::uint32_t>(second) - static_cast<std::uint32_t>(first) <= kAwaySpan;
}

// Moves the offset 5 % of the way to its aim: difference in single, step in double precision.
float ease(float offset, float aim) {
    const float difference = aim - offset;
    return static_cast<float>(static_cast<double>(offset) + static_cast<double>(difference) * kEasing);
}

// One right-aligned line with alpha, colour not premultiplied, as a texture of the default format.
cinder::gl::Texture renderLine(const std::string& text, float fontSize, const cinder::Color& color) {
    cinder::TextLayout layout;
    layout.setFont(cinder::Font(kFontName, fontSize));
    layout.setColor(color);
    layout.addRightLine(text);
    return cinder::gl::Texture(layout.render(true, false), cinder::gl::Texture::Format());
}

}  // namespace

void MorvaneApp::renderText() {
    const int second = timeInfo.tm_sec;

    // The clock panel: away in 16..56; coming back draws the panels' new height once.
    float clockAim = kShownOffset;
    if (insideAwayWindow(second, kClockAwayFrom)) {
        clockPanelOut = true;
        clockAim = kAwayOffset;
    } else if (clockPanelOut) {
        const int h = getWindow()->getSize().y;
        panelY = cinder::Rand::nextFloat(static_cast<float>(kPanelMargin), static_cast<float>(h - kPanelMargin));
        clockPanelOut = false;
    }
    clockPanelX = ease(clockPanelX, clockAim);

    // The title panel, one second behind.
    const float titleAim = insideAwayWindow(second, kTitleAwayFrom) ? kAwayOffset : kShownOffset;
    titlePanelX = ease(titlePanelX, titleAim);

    // The panels translate the modelview matrix; whoever draws after them gets both matrices back.
    cinder::gl::pushMatrices();

    // Both lines laid out, rendered and uploaded anew; assigning releases the previous textures.
    clockTexture = renderLine(calTime(), kClockFontSize, cinder::Color(1, 1, 1));
    titleTexture = renderLine(kTitle, kTitleFontSize, cinder::Color(kDarkGrey, kDarkGrey, kDarkGrey));

    // The images carry straight colour with their coverage in alpha, so the text blends by source alpha.
    cinder::gl::enableAlphaBlending(false);

    // The clock line on its dark band.
    glPushMatrix();
    {
        const int w = getWindow()->getSize().x;
        const float x = static_cast<float>(w) - clockPanelX;
        glTranslated(static_cast<double>(x), static_cast<double>(panelY), 0.0);
        glColor4f(kDarkGrey, kDarkGrey, kDarkGrey, 1.0f);
        cinder::Rectf band;
        band.set(-25.0f, -5.0f, 600.0f, 30.0f);
        cinder::gl::drawSolidRect(band, false);
        glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
        glEnable(GL_TEXTURE_2D);
        cinder::gl::draw(clockTexture);
        glDisable(GL_TEXTURE_2D);
    }
    glPopMatrix();

    // The title line, 40 points lower, straight over the scene.
    glPushMatrix();
    {
        const int w = getWindow()->getSize().x;
        const float x = static_cast<float>(w) - titlePanelX;
        const float y = panelY + kTitleBelowClock;
        glTranslated(static_cast<double>(x), static_cast<double>(y), 0.0);
        glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
        glEnable(GL_TEXTURE_2D);
        cinder::gl::draw(titleTexture);
        glDisable(GL_TEXTURE_2D);
    }
    glPopMatrix();

    // Leave the matrices and blending as draw() had them.
    cinder::gl::popMatrices();
    cinder::gl::disableAlphaBlending();
}
