// What a frame hands the GPU level-of-detail selection besides the camera:
// the skirt allowance that lowers the height bound, the planetary space of
// a globe clipmap, and the key that names one selection exactly.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "render/camera/mat4.hpp"
#include "terrain/clipmap/vertex.hpp"
#include "foundation/core/error.hpp"
#include "foundation/core/result.hpp"
#include "terrain/globe/globe_frame.hpp"
#include "terrain/params/terrain_params.hpp"
#include "terrain/renderer/inputs/clipmap/gpu_lod_selector.hpp"
#include "terrain/renderer/state/geometry_provider.hpp"

namespace qv::terrain::renderer {

// How far the deepest skirt of the mesh reaches below the surface, in raw
// height units: a skirt vertex (negative morph weight) reaches its own
// depth, the negated weight (the rebuild writes each skirt's depth there,
// flat and planetary alike); an unbounded one reaches ring_resolution /
// 1000. 0 without skirts; NaN depths are ignored.
float clipmap_skirt_allowance(std::span<const terrain::clipmap::ClipmapVertex> vertices, std::uint32_t ring_resolution);

// The height range of tiles without heights of their own, as the GPU
// selection, the occlusion culler and the CPU oracle bound them: the drawn
// heights (±half the scaled clamp range around its middle) with the
// geometry's skirts hanging below.
std::array<float, 2> selection_height_bounds(const terrain::params::TerrainParams& params,
                                            const ClipmapGeometry& clipmap);

// The planet as the selection sees it from a globe frame, worked out in
// double precision: the frame's radius, the anchor's altitude above it
// (never below 0) and the anchor's up direction rotated into the render
// frame. The selector's tile count must equal the geometry's tile records.
// Errors (Render) read "planetary GPU LOD setup failed: " and then "planetary
// LOD tile count mismatch: expected N, got M", "ECEF position must contain
// only finite values" or "ECEF position magnitude is out of range".
Result<PlanetSpace> planetary_lod_space(const terrain::globe::GlobeFrame& frame, std::uint32_t selector_tiles,
                                        std::size_t tile_records);

// A deterministic 64-bit name (SipHash-1-3, zero keys) for one selection:
// the geometry's configuration, variants, globe frame and tile list, the
// view-projection, the eye, the height bounds and whether culling is on.
// Two selections with the same key select the same tiles.
std::uint64_t lod_selection_key(const ClipmapGeometry& geometry, const render::camera::Mat4& view_proj,
                                const std::array<float, 3>& eye, float lower_bound, float half_extent,
                                bool culling);

}  // namespace qv::terrain::renderer
