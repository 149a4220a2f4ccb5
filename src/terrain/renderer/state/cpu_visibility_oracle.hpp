// The CPU reconstruction of a visibility-buffer frame, kept on the scene:
// the frame's triangles projected, clipped and snapped to the rasteriser's
// sub-pixel grid, each with the identity the visibility buffer gives it, and
// a hierarchy over them, so that a pixel resolves to a triangle without the
// GPU. Also the record of a rebuild that waits for the GPU tile selection,
// and of one left for the reader that first needs the oracle.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "foundation/math/vector.hpp"
#include "mesh/bvh/median_split_records.hpp"
#include "render/picking/visibility_id.hpp"
#include "terrain/clipmap/lod_records.hpp"
#include "terrain/params/terrain_params.hpp"
#include "terrain/renderer/state/geometry_provider.hpp"

namespace qv::terrain::renderer {

struct CpuVisibilityOracle {
    // Framebuffer x, framebuffer y, depth (clip z / clip w); three per
    // triangle, never shared.
    std::vector<foundation::math::Vec3> vertices;
    // Triangle k is (3k, 3k + 1, 3k + 2).
    std::vector<std::array<std::uint32_t, 3>> triangles;
    mesh::bvh::BvhCPU hierarchy;
    // One per triangle: the two halves of the triangle's visibility value.
    std::vector<render::picking::VisibilityIdentity> identities;
    // JSON text: "null", or the comparison of the submitted and CPU tile
    // selections.
    std::string lod_comparison = "null";
};

// A frame's oracle not built yet: what the frame would have built it from
// (its settings and heights and the tiles it drew). Placing the vertices,
// rasterising and building the hierarchy cost tens of milliseconds on a
// full clipmap, and most frames are never picked from, so the first reader
// builds it. The geometry is the
// scene's until the scene replaces it; the scene's records then move here,
// so that the reader still builds what the frame drew.
struct UnbuiltCpuVisibilityOracle {
    terrain::params::TerrainParams settings;
    std::vector<float> heights;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::optional<std::vector<terrain::clipmap::TileInfo>> submitted_tiles;
    std::optional<TerrainGeometryProvider> replaced_geometry;
};

// A rebuild deferred until the GPU tile selection of its frame is read back.
struct PendingCpuVisibilityOracle {
    terrain::params::TerrainParams settings;
    std::vector<float> heights;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint64_t ticket = 0;
};

// Lock order: the pending lock is released before the oracle lock is taken.
struct CpuVisibilityOracleSlot {
    std::mutex pending_mutex;
    std::optional<PendingCpuVisibilityOracle> pending;
    std::mutex oracle_mutex;
    std::optional<CpuVisibilityOracle> oracle;
    // A newer frame's oracle not built yet: the first reader builds it into
    // `oracle`. Guarded by the oracle lock.
    std::optional<UnbuiltCpuVisibilityOracle> unbuilt;
    // How many oracles have been built from an unbuilt frame (under the
    // oracle lock), so that tests can tell a frame nobody read built none.
    std::uint64_t deferred_builds = 0;
};

}  // namespace qv::terrain::renderer
