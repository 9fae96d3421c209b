#pragma once

#include <filesystem>

#include "cinder/Surface.h"

namespace morvane::host {

// Writes the surface (RGB or RGBA, first row at the top) as a PNG file.
// Throws std::runtime_error naming the file when it cannot be written.
void writePng(const std::filesystem::path& path, const cinder::Surface8u& surface);
// Reads a PNG file as 8-bit RGB or RGBA; throws std::runtime_error naming the file.
cinder::Surface8u readPng(const std::filesystem::path& path);

}  // namespace morvane::host
