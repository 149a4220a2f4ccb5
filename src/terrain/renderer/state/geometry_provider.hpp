// What the terrain passes draw this frame, kept on the scene between
// frames: for camera modes without a clipmap, a vertex count the terrain
// program expands on its own (no vertex buffers); for clipmap modes, the
// clipmap provider with its mesh, level-of-detail records and GPU buffers.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "terrain/clipmap/level.hpp"
#include "terrain/clipmap/morph_target.hpp"
#include "terrain/globe/globe_frame.hpp"
#include "gpu/webgpu/handles.hpp"
#include "terrain/renderer/state/clipmap_geometry_key.hpp"
#include "terrain/renderer/base/scene_types.hpp"
#include "terrain/renderer/state/lod_draw_resources.hpp"
#include "terrain/clipmap/lod_records.hpp"

namespace qv::terrain::renderer {

class GpuLodSelector;  // inputs/clipmap/gpu_lod_selector.hpp
class TwoPhaseTerrainCuller;  // inputs/clipmap/two_phase_culler.hpp

struct FallbackGeometry {
    std::uint32_t vertex_count = 0;
    // The mesh modes' grid drawn through mesh_grid_indices (the same
    // triangles, each grid point shaded fewer times); null draws
    // vertex_count vertices unindexed.
    SharedBuffer grid_indices;
};

// One clipmap build, replaced whole when its key changes.
struct ClipmapGeometry {
    ClipmapGeometryKey key;
    // Base mesh first, then every level-of-detail variant and culling cell.
    terrain::clipmap::ClipmapMesh mesh;
    // Per vertex of `mesh`: the next coarser ring's vertices it morphs
    // towards (the clipmap draws' third vertex stream).
    std::vector<terrain::clipmap::MorphTarget> morph_targets;
    std::vector<terrain::clipmap::TileInfo> tiles;
    std::vector<terrain::clipmap::IndirectDrawTemplate> templates;
    SharedBuffer vertex_buffer, morph_target_buffer, index_buffer, fallback_instance;
    // The base mesh's index count: what a direct draw draws.
    std::uint32_t base_index_count = 0;
    terrain::clipmap::LodSelectionConfig selection;
    std::uint32_t variant_count = 1;
    // How far the deepest skirt hangs below the surface, in raw height
    // units (clipmap_skirt_allowance of `mesh`): worked out once per build,
    // since every culled frame bounds its tiles with it.
    float skirt_allowance = 0.0f;
    // The GPU selection over `tiles` and `templates`; absent only in
    // geometry built without a device.
    std::shared_ptr<const GpuLodSelector> selector;
    std::shared_ptr<GpuLodDrawResources> lod_resources;
    // Occlusion culling of the selection's tiles when the settings ask for
    // two-phase culling; the key holds the frame size and the culling mode,
    // so the culler is made again exactly when either changes.
    std::shared_ptr<TwoPhaseTerrainCuller> culler;
    // Set for planetary terrain: the selection then runs in the globe's
    // space (horizon test on the host, frustum test on the GPU).
    std::optional<terrain::globe::GlobeFrame> globe_frame;
    // Names this build among every build of the process (0: never named),
    // for what is kept across frames while the same geometry is drawn.
    std::uint64_t build_serial = 0;
};

// A serial no clipmap build of this process has had before (never 0).
std::uint64_t next_clipmap_build_serial() noexcept;

using TerrainGeometryProvider = std::variant<FallbackGeometry, ClipmapGeometry>;

// After the command buffer holding the ticket's readback copy was
// submitted: the selection now awaits its readback. False for the fallback
// geometry, a clipmap without selection resources, or a ticket its slot
// does not hold as encoded (already submitted, or the slot reused).
bool mark_lod_selection_submitted(TerrainGeometryProvider& provider, const gpu::Device& device,
                                  const LodReadbackTicket& ticket);

// Abandons an encoded selection that will not be submitted, freeing its
// slot; a submitted one is left to its readback.
void cancel_lod_selection(TerrainGeometryProvider& provider, const LodReadbackTicket& ticket);

}  // namespace qv::terrain::renderer
