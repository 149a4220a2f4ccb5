// A glyph outline written into a path: font units with y up in, the
// caller's scale and offsets with y down out.
#pragma once

#include <vector>

namespace qv::text::font {

struct PathPoint {
    float x = 0;
    float y = 0;
    bool operator==(const PathPoint&) const = default;
};

enum class PathVerb { Move, Line, Quad, Cubic, Close };

// One recorded operation; `points` holds what the verb needs (Move and Line
// one, Quad two, Cubic three, Close the sub-path's start point).
struct PathCommand {
    PathVerb verb = PathVerb::Move;
    std::vector<PathPoint> points;
    bool operator==(const PathCommand&) const = default;
};

// Records sub-paths: each begins with a Move and, for glyph outlines, ends
// with a Close.
struct PathBuilder {
    std::vector<PathCommand> commands;
    bool operator==(const PathBuilder&) const = default;
};

struct PathSink {
    PathSink(PathBuilder* builder_, float offset_x_, float offset_y_, float scale_)
        : builder(builder_), offset_x(offset_x_), offset_y(offset_y_), scale(scale_) {}

    PathBuilder* builder = nullptr;
    float offset_x = 0;
    float offset_y = 0;
    float scale = 1;

    void move_to(float x, float y);
    void line_to(float x, float y);
    void quad_to(float x1, float y1, float x, float y);
    void curve_to(float x1, float y1, float x2, float y2, float x, float y);
    // Closes the sub-path by repeating its start point.
    void close();

private:
    PathPoint map(float x, float y) const { return {x * scale + offset_x, offset_y - y * scale}; }
    PathPoint start_;
};

}  // namespace qv::text::font
