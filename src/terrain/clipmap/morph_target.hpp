// Where a clipmap vertex morphs to: the vertices of the next coarser ring
// around it. A ring's outer edge has to meet the coarser ring exactly, so a
// fully morphed vertex takes the height the coarser ring's own edge has at
// its place: the coarser ring's vertices on either side of it, interpolated
// linearly. Inside the morph band the same cell of the coarser ring's
// lattice gives the height a vertex blends towards.
#pragma once

#include <array>
#include <span>

#include "terrain/clipmap/vertex.hpp"

namespace qv::terrain::clipmap {

// 24 bytes, the third vertex stream of a clipmap draw (little-endian f32).
struct MorphTarget {
    // Opposite corners of the coarser ring's cell around the vertex; equal on
    // an axis where the vertex lies on one of that ring's lines. Planar
    // positions for flat vertices, texture coordinates for globe vertices.
    std::array<float, 2> low{0.0f, 0.0f};
    std::array<float, 2> high{0.0f, 0.0f};
    // The vertex's place between the corners, in [0, 1] per axis.
    std::array<float, 2> place{0.0f, 0.0f};

    bool operator==(const MorphTarget&) const = default;
};
static_assert(sizeof(MorphTarget) == 24, "MorphTarget is the 24-byte GPU vertex record");

// A target that changes nothing: both corners at `point`.
MorphTarget fixed_morph_target(std::array<float, 2> point) noexcept;

// The target that leaves `vertex` where it is, in the coordinates its kind
// samples with (texture coordinates on globe vertices, else its position).
MorphTarget unmoved_morph_target(const ClipmapVertex& vertex) noexcept;

// One axis of a target: the lines of `lines` (sorted ascending) on either
// side of `value`. A line within `tolerance` of the value is the value's own
// (both ends on it, place 0); past either end of the list both ends are the
// end line. An empty list gives the value itself.
struct LineBracket {
    float low;
    float high;
    float place;
};
LineBracket bracket_line(float value, std::span<const float> lines, float tolerance) noexcept;

// The target of the planar point `p` among the coarser ring's coordinate
// lines `xs` and `ys` (each sorted ascending).
MorphTarget planar_morph_target(std::array<float, 2> p, std::span<const float> xs, std::span<const float> ys,
                                float tolerance) noexcept;

// The height a vertex blends towards: the four corner heights (low-low,
// high-low, low-high, high-high) interpolated bilinearly at its place, in
// the order the vertex shader mixes them.
float morph_target_height(const MorphTarget& target, float h00, float h10, float h01, float h11) noexcept;

// A vertex's raw height as the vertex shader blends it: its own height
// moved towards `target` by the morph weight clamped to [0, 1]. A skirt
// (negative weight) takes its target whole: the place its ring vertex is
// drawn at, so that the skirt hangs from the edge the ring draws. A weight
// of 0 or NaN leaves the own height.
float morph_blend(float own, float target, float weight) noexcept;

}  // namespace qv::terrain::clipmap
