// Per-frame terrain geometry: which geometry the terrain passes draw, kept
// on the scene between frames.
#pragma once

#include <cstdint>
#include <span>

#include "foundation/core/error.hpp"
#include "terrain/params/terrain_params.hpp"
#include "terrain/renderer/inputs/clipmap/geometry_key.hpp"
#include "terrain/renderer/scene/scene.hpp"

namespace qv::terrain::renderer {

// Camera modes without a clipmap get the fallback geometry of the mode's
// vertex count (terrain_vertex_count). Clipmap modes keep the stored
// clipmap when nothing that shapes it changed (same key), else build the
// mesh, its level-of-detail variants, tile records and draw templates,
// upload them and make the GPU level-of-detail selector with its buffers;
// a failed build leaves the stored provider as it was.
//
// With a height streaming runtime the clipmap follows it: a flat clipmap is
// centred on the runtime's clipmap centre, and a ring whose streamed tiles
// (or whose next coarser level's) have not all arrived is drawn fully
// morphed towards the coarser level. A globe runtime's clipmap is its own
// level's mesh, wrapped onto the sphere around its focus and expressed
// relative to its globe frame's anchor, with that level's configuration.
Result<void> prepare_geometry(TerrainScene& scene, const terrain::params::TerrainParams& params,
                              std::span<const float> heights, std::uint32_t width, std::uint32_t height,
                              std::uint64_t height_digest,
                              terrain::height_streaming::HeightVtFamilyRuntime* streaming = nullptr);

// The CPU half of a clipmap build for the settings (no GPU objects): the
// final mesh, records and templates under `key`. Publishes the seam
// analysis of the adjusted base mesh over the heights (also when a later
// step fails), with the rim's gaps once the mesh is complete.
// `streamed_lattice` (samples a side, 0 without streaming): the frame draws
// streamed heights, the DEM resampled onto that lattice of tile samples,
// not these: the rim curtains hang all along the rim at the lattice's
// samples, whatever the heights handed in, and the seams and the rim are
// measured against the lattice, the surface the frame draws.
Result<ClipmapGeometry> build_clipmap_geometry_records(const terrain::params::TerrainParams& params,
                                                       const terrain::clipmap::ClipmapConfig& config, ClipmapGeometryKey key,
                                                       std::span<const float> heights, std::uint32_t width,
                                                       std::uint32_t height, std::uint32_t streamed_lattice = 0);

// The same for a globe clipmap over `level` (a planetary level; its mesh is
// generated and kept in it when it holds none, "globe clipmap mesh
// generation failed: …" on failure). The frame works on a copy of that
// mesh. `config` is the level's own configuration.
Result<ClipmapGeometry> build_globe_clipmap_geometry_records(const terrain::params::TerrainParams& params,
                                                             terrain::clipmap::ClipmapLevel& level, ClipmapGeometryKey key,
                                                             std::span<const float> heights, std::uint32_t width,
                                                             std::uint32_t height);

}  // namespace qv::terrain::renderer
