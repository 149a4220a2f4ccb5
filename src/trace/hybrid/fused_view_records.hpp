// The uniform records a fused view fills once and each of its tiles adjusts:
// the base frame record of the whole image, its copy for one tile, and the
// view's lighting and traversal records. Host functions, no GPU.
#pragma once

#include <cstdint>

#include "trace/hybrid/frame_records.hpp"
#include "trace/hybrid/fused_render_desc.hpp"
#include "trace/hybrid/half_blocks.hpp"

namespace qv::trace::hybrid::render_fused {

// The view's frame record over the whole image: frame 0, every AOV bit,
// the look-at basis, the seed pair, the global sensor path.
FrameUniforms fused_view_uniforms(const FusedRenderDesc& view);

// The view's record for one tile of its image: the tile's size and offset,
// the full image size and aspect, the tile's part of the sensor, and the
// AOV bits only when the view asks for them.
FrameUniforms fused_tile_uniforms(const FrameUniforms& view_record, const TileRect& tile, bool aovs);

// The sun of the view as the lighting record: `sun_direction` toward the
// sun, colour times intensity, shadows on, the sky intensity for the
// environment.
LightingUniforms fused_lighting_uniforms(const FusedRenderDesc& view, const Float3& sun_direction);

// No SDF or mesh content; the base traversal sees only the empty mesh and
// everything else is found through the fused top-level tree.
HybridUniforms fused_hybrid_uniforms();

}  // namespace qv::trace::hybrid::render_fused
