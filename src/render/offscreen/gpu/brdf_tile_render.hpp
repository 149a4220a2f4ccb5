// One BRDF inspection tile rendered offscreen: the unit sphere of
// render/offscreen/uv_sphere.hpp drawn once with the tile shader into an
// Rgba8Unorm target, read back tightly packed. Every GPU object is made for
// the call and released before it returns, on success and on failure.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/core/error.hpp"
#include "gpu/webgpu/handles.hpp"
#include "render/offscreen/brdf_tile_request.hpp"

namespace qv::render::offscreen::brdf_tile {

// width x height x 4 bytes, rows from the top. On failure the error is of
// kind Render and its message is the whole reason: a refusal of the
// request, the display text of a GPU error ("Memory budget exceeded: ..."),
// or the failed checks of the contract observation.
//
// Along the way, within the calling thread's render capture: the adapter is
// logged once per process, the shader's use and the pass "brdf.tile" (one
// draw, its GPU time when the device has timestamp queries) are recorded,
// and a timing that resolved invalid records a "timing_unavailable"
// degradation.
Result<std::vector<std::uint8_t>> render_brdf_tile_offscreen(const gpu::Device& device, const gpu::Queue& queue,
                                                             const BrdfTileRequest& request);

}  // namespace qv::render::offscreen::brdf_tile
