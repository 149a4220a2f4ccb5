// What the vector renderers read of the caller's points and polylines: the
// positions and the few style values they draw with.
#pragma once

#include <array>
#include <vector>

namespace qv::vector_render {

using Rgba = std::array<float, 4>;
using Point2 = std::array<float, 2>;

struct DrawStyle {
    Rgba fill_color{1.0f, 1.0f, 1.0f, 1.0f};
    Rgba stroke_color{0.0f, 0.0f, 0.0f, 1.0f};
    float stroke_width = 1.0f;  // pixels
    float point_size = 4.0f;    // pixels
};

struct PolylineDef {
    std::vector<Point2> path;
    DrawStyle style;
};

struct PointDef {
    Point2 position{0.0f, 0.0f};
    DrawStyle style;
};

}  // namespace qv::vector_render
