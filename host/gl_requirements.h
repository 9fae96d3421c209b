#pragma once

#include <string>

namespace morvane::host {

// What the drawing needs of OpenGL: GLSL shaders (OpenGL 2.0) and framebuffer objects with multisampled
// renderbuffers and blits (OpenGL 3.0, GL_ARB_framebuffer_object, or the three EXT extensions they grew
// from). libepoxy aborts the program on the first call to an entry point the context lacks, and on a
// version string it cannot read; these checks come first and say what is missing instead.

// Throws std::runtime_error naming what the current context lacks, if anything. Call once a new
// context is current, before any other GL call. `where` names the context's origin for the message,
// e.g. "on the X display". Keeps the GL driver loaded from then on (see gl_driver_pin.h).
void requireGlForTheScene(const std::string& where);

// Throws std::runtime_error unless `direct`. An indirect GLX context (LIBGL_ALWAYS_INDIRECT) offers at
// most OpenGL 1.4, without shaders, and Mesa's client misreads the version such a server gives as soon as
// the context is made current: it is refused before that.
void requireDirectRendering(bool direct);

}  // namespace morvane::host
