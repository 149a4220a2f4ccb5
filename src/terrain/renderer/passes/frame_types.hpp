// What one terrain frame is rendered from and what it gives back, and the
// pass cache a frame may run through: the types the frame driver and its
// passes share.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <functional>
#include <future>
#include <span>
#include <string_view>

#include "foundation/core/error.hpp"
#include "gpu/webgpu/handles.hpp"
#include "render/lighting/gpu/ibl_wrapper.hpp"
#include "render/frames/host_texels.hpp"
#include "render/material/material_set.hpp"
#include "repro/render_cache/scheduler.hpp"
#include "gpu/render_graph/gpu/execution.hpp"
#include "terrain/params/terrain_params.hpp"
#include "gpu/resources/tracked.hpp"
#include "terrain/renderer/cache/pass_blobs.hpp"
#include "terrain/renderer/passes/graph_types.hpp"
#include "terrain/renderer/scene/ibl_bind_group.hpp"
#include "terrain/renderer/scene/aov_targets.hpp"
#include "terrain/renderer/inputs/height_inputs.hpp"
#include "terrain/renderer/base/scene_types.hpp"
#include "terrain/frame_values/frame_result.hpp"

namespace qv::terrain::renderer {

// A frame whose passes are kept in the render cache: the scheduler (with its
// content store and the engine and capability identities), the identities
// that replace the frame's own (the forward identity, the shadow identity's
// prefix and the height input's leaf content), and how a pass's stored
// output is made right after it ran and written back instead of running it
// (the stored bytes are the restore's to take).
struct TerrainFramePassCache {
    repro::render_cache::GraphScheduler scheduler;
    std::vector<std::uint8_t> input_identity;
    std::vector<std::uint8_t> height_key;
    // The height input's key when it is being derived already (a heightmap
    // record is the size of the heights, and its digest can run while the
    // frame prepares); `height_key` is then not read. None: the frame
    // derives it from `height_key`.
    std::shared_future<repro::render_cache::PassKey> height_leaf_key;
    std::vector<std::uint8_t> shadow_identity;
    std::function<Result<repro::render_cache::Bytes>(gpu::render_graph::RendererGraphExecution& execution,
                                              const TerrainGraph& graph, std::string_view pass,
                                              const TerrainPassShapes& shapes,
                                              std::span<const std::uint8_t> prepared_uniforms)>
        capture;
    std::function<Result<void>(gpu::render_graph::RendererGraphExecution& execution, const TerrainGraph& graph,
                               std::string_view pass, const TerrainPassShapes& shapes,
                               repro::render_cache::Bytes& blob)>
        restore;
    // Work on a pass's stored blob as soon as it is read and checked, ahead
    // of the pass's turn and beside the other passes (the scheduler's
    // after_read_ahead), with the frame's shapes; the blob stays as it is.
    std::function<void(std::string_view pass, const TerrainPassShapes& shapes, const repro::render_cache::Bytes& blob)>
        after_read_ahead;
};

// What one frame is rendered from. `ibl` is the group-2 bind group of the
// frame's image-based lighting (terrain_ibl_bind_group makes one).
struct TerrainFrameInputs {
    const render::material::MaterialSet* material_set = nullptr;
    const gpu::BindGroup* ibl = nullptr;
    const terrain::params::TerrainParams* params = nullptr;
    FloatGrid heightmap;
    std::optional<FloatGrid> water_mask;
    float time_seconds = 0.0f;
    // Optional; its scheduler is used up by the frame.
    TerrainFramePassCache* cache = nullptr;
    // The environment behind `ibl`, which reflection-probe rays that miss
    // the terrain see (none: a sky gradient).
    const render::lighting::IBL* environment = nullptr;
    // Sub-pixel shift of the projection, in internal pixels (offline
    // accumulation renders the same view at many such shifts).
    std::optional<std::array<float, 2>> jitter_px;
    // The shader writes linear exposed radiance instead of display values
    // (offline accumulation sums radiance and tone-maps at the end).
    bool linear_radiance = false;
    // The call the frame's shader-contract observation is filed under (an
    // offline batch renders its samples through this frame).
    std::string_view contract_label = "terrain.render_internal";
    // The AOV layers the frame is asked for besides its beauty (none: a
    // frame without AOV). Such a frame keeps no pass in the cache.
    std::optional<AovRequest> aov;
    // Streamed heights the terrain samples where tiles are resident (null:
    // the heightmap alone).
    std::optional<HeightPagingBinding> height_pages;
    // The lighting maps `ibl` binds, still being made beside the frame (none:
    // `ibl` is ready). A frame that makes its inputs makes them meanwhile and
    // calls this before anything binds `ibl`; its failure is the frame's.
    std::function<Result<void>()> await_ibl;
    // With `await_ibl`: for side work that draws with the lighting while the
    // frame makes its inputs, a lighting group of its own once the maps are
    // made (none when they failed); any thread may call it during the frame.
    std::function<std::optional<IblBindGroup>()> ibl_when_ready;
};

// What one frame gives back (declared below the renderer, where its callers
// read it).
using frame_values::TerrainFrameResult;

}  // namespace qv::terrain::renderer
