#include "gl_requirements.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include <epoxy/gl.h>

#include "gl_driver_pin.h"

namespace morvane::host {

namespace {

constexpr int kShadersVersion = 20;       // glCreateShader and the rest of GLSL's entry points
constexpr int kFramebuffersVersion = 30;  // framebuffer objects, multisampled renderbuffers, blits
constexpr char kNeeds[] = "the screen saver needs OpenGL 2.0 or later, with framebuffer objects";

std::string glString(GLenum name) {
    const auto* text = reinterpret_cast<const char*>(glGetString(name));
    return text ? text : "";
}

// The version as libepoxy reads it (its first "major.minor" after any leading non-digits), or -1 where
// libepoxy would abort the program instead.
int readableVersion(const std::string& text) {
    std::size_t start = 0;
    while (start < text.size() && !std::isdigit(static_cast<unsigned char>(text[start]))) ++start;
    int major = 0, minor = 0;
    if (std::sscanf(text.c_str() + start, "%i.%i", &major, &minor) != 2) return -1;
    return major * 10 + minor;
}

// A version forced through Mesa's variable explains an old version on a new driver.
std::string overrideNote() {
    const char* forced = std::getenv("MESA_GL_VERSION_OVERRIDE");
    return forced ? std::string(" (MESA_GL_VERSION_OVERRIDE is set to ") + forced + ")" : "";
}

}  // namespace

void requireGlForTheScene(const std::string& where) {
    // A refusal ends the program with the driver loaded, as any other end does (see gl_driver_pin.h).
    keepGlDriversLoaded();
    const std::string version = glString(GL_VERSION);
    if (readableVersion(version) < 0)
        throw std::runtime_error("the OpenGL context " + where + " gives no version that can be read (GL_VERSION \"" +
                                 version + "\")" + overrideNote() + "; " + kNeeds);
    // Read by libepoxy itself, as it will decide what each entry point resolves to.
    const int got = epoxy_gl_version();
    const std::string named = "OpenGL " + std::to_string(got / 10) + "." + std::to_string(got % 10) + " (" +
                              glString(GL_RENDERER) + ") " + where;
    if (got < kShadersVersion)
        throw std::runtime_error(named + " has no GLSL shaders" + overrideNote() + "; " + kNeeds);
    // libepoxy takes each framebuffer entry point from any of these, the EXT ones under their own names.
    const bool framebuffers = got >= kFramebuffersVersion || epoxy_has_gl_extension("GL_ARB_framebuffer_object") ||
                              (epoxy_has_gl_extension("GL_EXT_framebuffer_object") &&
                               epoxy_has_gl_extension("GL_EXT_framebuffer_blit") &&
                               epoxy_has_gl_extension("GL_EXT_framebuffer_multisample"));
    if (!framebuffers)
        throw std::runtime_error(named + " has no framebuffer objects with multisampling and blits" + overrideNote() +
                                 "; " + kNeeds +
                                 " (OpenGL 3.0, GL_ARB_framebuffer_object, or GL_EXT_framebuffer_object with "
                                 "GL_EXT_framebuffer_blit and GL_EXT_framebuffer_multisample)");
}

void requireDirectRendering(bool direct) {
    if (direct) return;
    keepGlDriversLoaded();
    const bool forced = std::getenv("LIBGL_ALWAYS_INDIRECT") != nullptr;
    throw std::runtime_error(std::string("the X display gives only indirect OpenGL rendering") +
                             (forced ? " (LIBGL_ALWAYS_INDIRECT is set)" : "") +
                             ", which has no GLSL shaders; " + kNeeds + ", rendered directly");
}

}  // namespace morvane::host
