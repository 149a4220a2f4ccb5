// Triangles of a flat clipmap that can draw nothing. The outer rings reach
// past the height field; the vertex stage clamps every vertex's texture
// coordinate into the field, so a vertex past the rim lands on the rim,
// and there nothing morphs and no skirt hangs: its place depends on its
// clamped coordinate alone. Two corners of a triangle that clamp to the
// same coordinate land on the same point, and the triangle has no area
// (taken only for triangles wholly past the rim).
// Such triangles still cost full vertex work, so the index lists leave
// them out. Only what is certain counts: a coordinate the division could
// round either way at the rim decides nothing, and a triangle that cannot
// be proven empty stays.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "terrain/clipmap/level.hpp"
#include "terrain/clipmap/vertex.hpp"

namespace qv::terrain::renderer {

// Where a placed coordinate certainly clamps to: below the rim at 0 (0),
// beyond it at 1 (1), or somewhere the clamp is not certain (between,
// including the rim itself and every non-number).
enum class RimSide : std::uint8_t { between, below, above };

// The side of a planar coordinate over `span` (the vertex stage's span on
// that axis): below or above only when it lies past its half of the span
// by a margin (1/4096 of the half span) far wider than any rounding of
// the stage's division (coordinate / span + 0.5).
RimSide rim_side(float coordinate, float span) noexcept;

// A triangle the vertex stage certainly folds to no area: all its corners
// flat (ring index not negative), with finite planar positions, and
// certainly past the rim on some axis; and two of them, on each axis,
// bit-equal or certainly clamped to the same side. `span` holds the
// stage's span on x and y.
bool triangle_folds_away(const terrain::clipmap::ClipmapVertex& a, const terrain::clipmap::ClipmapVertex& b,
                         const terrain::clipmap::ClipmapVertex& c, std::array<float, 2> span) noexcept;

// Moves the triangles of `indices` that may draw to its front, in their
// order, then whatever trailing indices follow the last whole triangle;
// returns how many indices that leaves. A triangle with an index past
// `vertices` stays.
std::size_t keep_drawable_triangles(std::span<std::uint32_t> indices,
                                    std::span<const terrain::clipmap::ClipmapVertex> vertices,
                                    std::array<float, 2> span) noexcept;

// The same over a flat base mesh's runs (the centre block, then each ring
// with its skirts), which stay contiguous and in order; the index list
// shrinks to what they keep. A mesh whose runs do not cover its index list
// from the start, in that order, is left as it is.
void drop_folded_triangles(terrain::clipmap::ClipmapMesh& mesh, std::array<float, 2> span);

}  // namespace qv::terrain::renderer
