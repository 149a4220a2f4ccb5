// The field's rim on a flat clipmap. The vertex stage folds every vertex
// past the rim onto it, so the rim is drawn by the folded vertices of
// whichever levels reach it, with their own spacing: a straight chord
// between two of them where the field's own rim rises and falls between
// its samples. On steep relief a chord runs far below the rim the full
// grid draws, and the ground behind shows through above it.
//
// The rim curtain closes that: along each side of the field a vertical
// strip from the field's own rim (a vertex on every sample of the height
// grid along the side, or on 8192 places evenly spaced on a wider grid,
// and on every chord's end, each folded onto the rim) down to the chord
// drawn below it (a vertex a hair inside the rim, fully morphed towards
// the chord's two ends), facing out of the field. It reaches exactly as far as the
// relief steps away from the chord and no further, so that from outside
// the field nothing hangs below the rim.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "terrain/clipmap/morph_target.hpp"
#include "terrain/clipmap/ring.hpp"
#include "terrain/clipmap/seam.hpp"
#include "terrain/clipmap/vertex.hpp"

namespace qv::terrain::renderer {

// A piece of one level of detail as it is drawn: its vertices and the
// triangle indices into them.
struct DrawnPiece {
    std::span<const terrain::clipmap::ClipmapVertex> vertices;
    std::span<const std::uint32_t> indices;
};

struct RimCurtainInputs {
    // The span the vertex stage places vertices over (its rim at +-span / 2)
    // and the terrain extent the texture coordinates are laid over.
    float placement_span = 1.0f;
    float terrain_extent = 1.0f;
    // Places along x and along y, evenly spaced over the span, between
    // which the field's rim is taken as straight (the samples of the
    // height grid the frame draws). Fewer than 2 on either axis: no curtain.
    std::array<std::uint32_t, 2> samples{0, 0};
    // The height grid the frame draws (its height scale unused), when it is
    // known: the curtain then hangs only where the rim rises above the
    // chord under it; without it all along the rim.
    const terrain::clipmap::SeamHeightGrid* heights = nullptr;
    // The ring index the curtain's vertices carry (the piece it joins).
    float ring_index = 0.0f;
};

// The curtain under the rim the pieces draw (skirts aside), local indices,
// and one morph target per vertex. Empty when no piece draws on the rim or
// the rim nowhere rises above what they draw.
struct RimCurtain {
    terrain::clipmap::MeshPiece piece;
    std::vector<terrain::clipmap::MorphTarget> targets;
};
RimCurtain rim_curtain(std::span<const DrawnPiece> pieces, const RimCurtainInputs& inputs);

// How far the rim drawn falls short of the field's own rim: at each place
// along each side where the curtain takes the rim (every sample of the
// grid along it, or 8192 evenly spaced on a wider grid), the highest
// height any triangle of `indices` draws on the rim there (an edge a hair
// inside it counts), below the grid's own height at the rim. Places where
// nothing is drawn on the rim are not examined.
struct RimGaps {
    std::uint32_t samples = 0;
    std::uint32_t gaps = 0;  // shortfalls above the tolerance
    float max_gap = 0.0f;
};
RimGaps measure_rim_gaps(std::span<const terrain::clipmap::ClipmapVertex> vertices,
                         std::span<const terrain::clipmap::MorphTarget> targets, std::span<const std::uint32_t> indices,
                         const terrain::clipmap::SeamHeightGrid& grid, float placement_span, float tolerance);

}  // namespace qv::terrain::renderer
