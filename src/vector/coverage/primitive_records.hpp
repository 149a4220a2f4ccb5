// The boundary pieces of a coverage scene: each a straight line or an arc
// of a circle between two consecutive quarter turns, in a 64-byte record
// that the GPU reads as is (little-endian, four 16-byte vectors), plus the
// layer table and the image extent. Records are ordered by their stable id,
// which one counter hands out in input order, so every machine builds the
// same list for the same scene.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace qv::vector::coverage {

inline constexpr std::uint32_t kPrimitiveLine = 0;
inline constexpr std::uint32_t kPrimitiveArc = 1;

inline constexpr std::uint32_t kFillNonzero = 0;
inline constexpr std::uint32_t kFillEvenOdd = 1;

// min x, min y, max x, max y.
using CoverageBox = std::array<float, 4>;

struct PrimitiveRecord {
    // Line: x0, y0, x1, y1 in traversal order. Arc: cx, cy, r and the side
    // of the vertical through the centre (+1 right, -1 left): the boundary's
    // x at height y is cx + side * sqrt(r^2 - (y - cy)^2).
    std::array<float, 4> geometry{};
    // The box of a line, or of an arc's two end points (an arc never turns
    // past a quarter, so it is the arc's extent): the tiles it is binned to.
    CoverageBox bounds{};
    // The box of the record's component: its whole ring's, or its stroke
    // segment's grown by the half width (the pixels the raster visits).
    CoverageBox bin_bounds{};
    // kind, layer, winding (an i32 in the u32's bits), stable id.
    std::array<std::uint32_t, 4> metadata{};

    std::uint32_t kind() const { return metadata[0]; }
    std::uint32_t layer() const { return metadata[1]; }
    std::int32_t winding() const { return static_cast<std::int32_t>(metadata[2]); }
    std::uint32_t stable_id() const { return metadata[3]; }
};
static_assert(sizeof(PrimitiveRecord) == 64, "the GPU reads the record as four 16-byte vectors");

struct CoverageGeometryLayer {
    std::string name;
    std::array<float, 4> color{};  // straight RGBA, each in [0, 1]
    std::uint32_t fill_rule = kFillNonzero;
};

struct CoverageGeometry {
    std::vector<PrimitiveRecord> primitives;
    std::vector<CoverageGeometryLayer> layers;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

}  // namespace qv::vector::coverage
