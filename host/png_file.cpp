#include "png_file.h"

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <vector>

#include <png.h>

namespace morvane::host {

namespace {

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

}  // namespace

void writePng(const std::filesystem::path& path, const cinder::Surface8u& surface) {
    File file(std::fopen(path.c_str(), "wb"));
    if (!file) throw std::runtime_error("cannot write " + path.string());
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(surface.getWidth());
    image.height = static_cast<png_uint_32>(surface.getHeight());
    image.format = surface.hasAlpha() ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
    if (!png_image_write_to_stdio(&image, file.get(), 0, surface.getData(), surface.getRowBytes(), nullptr))
        throw std::runtime_error("cannot write " + path.string() + ": " + image.message);
}

cinder::Surface8u readPng(const std::filesystem::path& path) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        throw std::runtime_error("cannot read " + path.string() + ": " + image.message);
    const bool alpha = (image.format & PNG_FORMAT_FLAG_ALPHA) != 0;
    image.format = alpha ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
    cinder::Surface8u surface(static_cast<int>(image.width), static_cast<int>(image.height), alpha);
    if (!png_image_finish_read(&image, nullptr, surface.getData(), surface.getRowBytes(), nullptr))
        throw std::runtime_error("cannot read " + path.string() + ": " + image.message);
    return surface;
}

}  // namespace morvane::host
