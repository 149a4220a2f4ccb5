// How a flat clipmap's levels meet: every vertex morphs towards the
// vertices of the next coarser ring around it (the centre block towards
// ring 0), so a level's fully morphed outer edge lies on the coarser
// level's inner edge; and skirts hang deep enough to hide whatever height
// step remains between two levels of the relief actually drawn.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "terrain/clipmap/morph_target.hpp"
#include "terrain/clipmap/vertex.hpp"
#include "terrain/renderer/inputs/clipmap/clipmap_surface.hpp"
#include "terrain/renderer/inputs/clipmap/flat_clipmap_shape.hpp"
#include "terrain/renderer/inputs/clipmap/lod_variants.hpp"

namespace qv::terrain::renderer {

// The centre block's weights, as if it were a ring from its middle to its
// edge: 0 inside, rising to 1 over the outer morph fraction, so that its
// edge, twice as fine as ring 0's, lands on ring 0's vertices. Without
// rings nothing coarser surrounds it and the weights stay as they are.
void set_center_morph_weights(std::span<terrain::clipmap::ClipmapVertex> center, const FlatClipmapShape& shape);

// The morph targets of one piece of tile `tile` (0 the centre block, i ring
// i - 1) at level of detail `variant`, appended to `out`: among the lines
// of ring `tile` at that level of detail (the next coarser ring; past the
// last ring the ring a coarser level would add). Skirts keep their place.
void append_flat_morph_targets(std::span<const terrain::clipmap::ClipmapVertex> piece, const FlatClipmapShape& shape,
                               std::uint32_t tile, std::uint32_t variant, std::vector<terrain::clipmap::MorphTarget>& out);

// The morph targets of the whole geometry: for each tile and variant run,
// in vertex order (the runs tile the vertex list), the rim curtains' own
// in place of their runs'. `known` may hold the targets of the first
// vertices already worked out by append_flat_morph_targets over the same
// vertices (the base levels', before the variants were appended): a run
// they cover, up to a rim curtain that follows it, takes them as they are.
std::vector<terrain::clipmap::MorphTarget> flat_morph_targets(const ClipmapLodGeometry& geometry,
                                                              const FlatClipmapShape& shape,
                                                              std::span<const terrain::clipmap::MorphTarget> known = {});

// Writes into every skirt vertex's morph weight the negated depth, in
// height units (the vertex stage scales it by |z_scale|), that it hangs
// below the edge it starts from. Along each seam (between tile s and tile
// s + 1) both tiles are drawn at each level of detail (a flat frame draws
// every tile at one: they all lie around one centre) as the vertex stage
// draws them, surfaces and skirt tops alike; a skirt vertex on the seam hangs
// as deep as those heights spread anywhere between its neighbours along the
// seam, widened by 1%, plus the configured ring_resolution / 1000 (which
// is all a flat world gets, and all that skirts off every seam get).
// Skirts hang deep only where the relief steps, so that they stay hidden
// under the surface wherever the terrain is seen from.
void set_flat_skirt_depths(ClipmapLodGeometry& geometry, std::span<const terrain::clipmap::MorphTarget> targets,
                           const FlatClipmapShape& shape, const ClipmapSurface& surface);

}  // namespace qv::terrain::renderer
