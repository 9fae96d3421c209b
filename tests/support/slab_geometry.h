#pragma once

// What the scene actually sends to GL, read back in feedback mode, and where a box's slab
// should land: its eight corners under a given frame.

#include <array>
#include <cmath>
#include <functional>
#include <numbers>
#include <stdexcept>
#include <string>
#include <vector>

#include <epoxy/gl.h>

#include "CubeClass.h"
#include "cinder/Matrix.h"
#include "cinder/Vector.h"
#include "support/scene_support.h"

namespace morvane::testing {

// One polygon as GL rasterises it: window x and y in pixels, window z in [0, 1].
using FedPolygon = std::vector<cinder::Vec3<double>>;

// Runs `draw` in feedback mode: nothing reaches the framebuffer, and GL hands back every
// polygon after the vertex stage and clipping, in the order drawn.
inline std::vector<FedPolygon> feedbackPolygons(const std::function<void()>& draw, GLsizei capacity = 1 << 16) {
    std::vector<GLfloat> buffer(static_cast<std::size_t>(capacity));
    glFeedbackBuffer(capacity, GL_3D, buffer.data());
    glRenderMode(GL_FEEDBACK);
    draw();
    const GLint used = glRenderMode(GL_RENDER);
    if (used < 0) throw std::runtime_error("feedback buffer too small");

    std::vector<FedPolygon> polygons;
    auto vertexAt = [&](GLint i) {
        return cinder::Vec3<double>(buffer[std::size_t(i)], buffer[std::size_t(i) + 1], buffer[std::size_t(i) + 2]);
    };
    for (GLint i = 0; i < used;) {
        const auto token = static_cast<GLenum>(buffer[std::size_t(i++)]);
        if (token != GL_POLYGON_TOKEN) throw std::runtime_error("unexpected feedback token " + std::to_string(token));
        const auto count = static_cast<GLint>(buffer[std::size_t(i++)]);
        FedPolygon polygon;
        for (GLint v = 0; v < count; ++v, i += 3) polygon.push_back(vertexAt(i));
        polygons.push_back(std::move(polygon));
    }
    return polygons;
}

// A turn by `degrees` about the unit diagonal, as glRotatef(degrees, 1, 1, 1) makes it.
inline Mat rotationAboutDiagonal(double degrees) {
    const double radians = degrees * std::numbers::pi / 180.0;
    const double c = std::cos(radians), s = std::sin(radians), k = 1.0 / std::sqrt(3.0);
    const double axis[3] = {k, k, k};
    Mat m;
    for (int r = 0; r < 3; ++r)
        for (int col = 0; col < 3; ++col) m.at(r, col) = axis[r] * axis[col] * (1 - c) + (r == col ? c : 0.0);
    // The cross-product part: s times the skew matrix of the axis.
    m.at(0, 1) -= s * k;
    m.at(1, 0) += s * k;
    m.at(0, 2) += s * k;
    m.at(2, 0) -= s * k;
    m.at(1, 2) -= s * k;
    m.at(2, 1) += s * k;
    return m;
}

inline Mat uniformScale(double s) {
    Mat m;
    m.at(0, 0) = m.at(1, 1) = m.at(2, 2) = s;
    return m;
}

// The eight corners of a box's slab in its own frame, before the spin and the scale: an edge of
// `size` across x and y, a thirteenth of it deep along z, centred on the drift offset.
inline std::array<cinder::Vec3<double>, 8> slabCorners(const CubeClass& box) {
    const double half[3] = {box.size / 2.0, box.size / 2.0, box.size / 13.0 / 2.0};
    std::array<cinder::Vec3<double>, 8> corners;
    for (int i = 0; i < 8; ++i)
        corners[std::size_t(i)] = cinder::Vec3<double>(box.driftOffset.x + (i & 1 ? half[0] : -half[0]),
                                                       box.driftOffset.y + (i & 2 ? half[1] : -half[1]),
                                                       box.driftOffset.z + (i & 4 ? half[2] : -half[2]));
    return corners;
}

// Window coordinates of a point under `clipFromPoint` and a viewport, depth range 0 to 1.
struct WindowMapping {
    Mat clipFromPoint;
    double x = 0, y = 0, width = 1, height = 1;

    cinder::Vec3<double> operator()(const cinder::Vec3<double>& p) const {
        const Mat& m = clipFromPoint;
        double clip[4];
        for (int r = 0; r < 4; ++r) clip[r] = m.at(r, 0) * p.x + m.at(r, 1) * p.y + m.at(r, 2) * p.z + m.at(r, 3);
        return {x + (clip[0] / clip[3] + 1) * width / 2, y + (clip[1] / clip[3] + 1) * height / 2,
                (clip[2] / clip[3] + 1) / 2};
    }
};

// The window corners of a box's slab drawn in `frame` (relative to the mapping's matrix),
// spun and scaled as the box is now.
inline std::array<cinder::Vec3<double>, 8> expectedSlab(const WindowMapping& mapping, const Mat& frame,
                                                         const CubeClass& box) {
    WindowMapping m = mapping;
    m.clipFromPoint = mapping.clipFromPoint * frame * rotationAboutDiagonal(box.spinAngle) * uniformScale(box.scale);
    std::array<cinder::Vec3<double>, 8> window;
    const auto corners = slabCorners(box);
    for (std::size_t i = 0; i < 8; ++i) window[i] = m(corners[i]);
    return window;
}

// How far the fed triangles lie from the slab: the largest distance from a fed vertex to its
// nearest expected corner, and from an expected corner to its nearest fed vertex (window x and y
// in pixels; z scaled by `zWeight`). Twelve triangles are expected; anything else is infinitely far.
inline double slabMismatch(const std::vector<FedPolygon>& triangles, const std::array<cinder::Vec3<double>, 8>& corners,
                           double zWeight) {
    if (triangles.size() != 12) return INFINITY;
    auto distance = [&](const cinder::Vec3<double>& a, const cinder::Vec3<double>& b) {
        const double dz = (a.z - b.z) * zWeight;
        return std::max({std::abs(a.x - b.x), std::abs(a.y - b.y), std::abs(dz)});
    };
    double worst = 0;
    std::array<double, 8> nearestToCorner;
    nearestToCorner.fill(INFINITY);
    for (const FedPolygon& triangle : triangles) {
        if (triangle.size() != 3) return INFINITY;
        for (const auto& vertex : triangle) {
            double nearest = INFINITY;
            for (std::size_t c = 0; c < 8; ++c) {
                const double d = distance(vertex, corners[c]);
                nearest = std::min(nearest, d);
                nearestToCorner[c] = std::min(nearestToCorner[c], d);
            }
            worst = std::max(worst, nearest);
        }
    }
    for (double d : nearestToCorner) worst = std::max(worst, d);
    return worst;
}

}  // namespace morvane::testing
