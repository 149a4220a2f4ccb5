// Recording one measurement capture into a terrain frame's encoder: copies
// of the submitted clipmap geometry, the metric probe's dispatch over the
// GPU-selected vertices, and copies of the frame's depth, its coverage mask
// and the exact level-of-detail selection into host-readable buffers.
#pragma once

#include <cstdint>
#include <span>

#include "foundation/core/error.hpp"
#include "gpu/webgpu/commands.hpp"
#include "gpu/webgpu/handles.hpp"
#include "terrain/clipmap/lod_records.hpp"
#include "terrain/params/core_settings.hpp"
#include "terrain/renderer/base/lod_selection_buffers.hpp"
#include "terrain/renderer/ridev_capture/state/ridev_capture_state.hpp"

namespace qv::terrain::renderer {

class TerrainScene;

// The clipmap geometry a frame submitted, as the capture reads it: the host
// copies and the GPU buffers they were uploaded into, the templates and the
// selection's buffers.
struct RidevSubmittedGeometry {
    std::span<const terrain::clipmap::ClipmapVertex> vertices;
    std::span<const std::uint32_t> indices;
    std::span<const terrain::clipmap::IndirectDrawTemplate> templates;
    // The selector's input records, by slot.
    std::span<const terrain::clipmap::TileInfo> tiles;
    const gpu::Buffer* vertex_buffer = nullptr;
    const gpu::Buffer* index_buffer = nullptr;
    SharedBuffer morph_targets;
    LodSelectionBuffers selection;
    std::uint32_t lod_count = 1;
};

// The scene's submitted clipmap geometry. "terrain geometry provider not
// prepared for this frame" without geometry; "RIDEV capture requires
// submitted clipmap geometry" for geometry that is not a GPU-selected
// clipmap.
Result<RidevSubmittedGeometry> ridev_submitted_geometry(const TerrainScene& scene);

struct RidevCaptureFrame {
    const gpu::Texture* depth = nullptr;     // Depth32Float, one sample
    const gpu::Texture* coverage = nullptr;  // R8Unorm
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    // Of the frame's exact selection.
    std::uint64_t selection_provenance = 0;
};

// Records the capture after the frame's terrain draws and returns the
// scene's pending capture with the new frame appended (taken from the scene,
// or a new one); the first failure returns its error and leaves the scene's
// pending capture as it was. The new frame's error scope stays open until
// the capture is finished or aborted. `group0_layout` and `group0` are the
// terrain's group 0 (uniforms and textures) as the frame's draw bound it.
Result<RidevPendingCapture> encode_ridev_capture(TerrainScene& scene, const gpu::CommandEncoder& encoder,
                                                 const RidevSubmittedGeometry& geometry,
                                                 const RidevCaptureFrame& frame,
                                                 const terrain::params::CoreSettings& settings,
                                                 const RidevCaptureRequest& request,
                                                 const gpu::BindGroupLayout& group0_layout,
                                                 const gpu::BindGroup& group0);

}  // namespace qv::terrain::renderer
