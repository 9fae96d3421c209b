#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "cinder/Color.h"
#include "cinder/Surface.h"

namespace cinder {

class FontInvalidNameExc : public std::runtime_error {
public:
    explicit FontInvalidNameExc(const std::string& fontName);
};

// A face resolved through fontconfig, at a size in points (one pixel per point).
// Faces are opened once per process and shared by every Font that resolves to them.
class Font {
public:
    Font() = default;
    // Throws FontInvalidNameExc only when no usable face exists at all.
    Font(const std::string& name, float size);

    const std::string& getName() const;
    float getSize() const { return mSize; }
    // The file and face name that the name resolved to, for messages and the README.
    std::string getResolvedFace() const;
    // True when no installed face matched the name and the light sans-serif stand-in is used.
    bool isFallback() const;

    float getAscent() const;
    float getDescent() const;
    float getLeading() const;

    struct Face;  // the shared FreeType/HarfBuzz face
    const std::shared_ptr<Face>& getFace() const { return mFace; }

private:
    std::string mName;
    std::shared_ptr<Face> mFace;
    float mSize = 0;
};

// Lines of text rendered into one image with a transparent background.
class TextLayout {
public:
    TextLayout();

    void setFont(const Font& font);
    void setColor(const ColorT<float>& color);
    void addRightLine(const std::string& line);

    // RGBA when useAlpha, the colour straight (not premultiplied) unless premultiplied is set.
    Surface8u render(bool useAlpha = false, bool premultiplied = false);

private:
    struct Line {
        std::string text;
        Font font;
        ColorT<float> color;
    };
    Font mFont;
    ColorT<float> mColor{1, 1, 1};
    std::vector<Line> mLines;
};

}  // namespace cinder
