// What every pass of one terrain frame reads, computed once when the frame
// begins: the camera (with the sub-pixel shift of an offline sample
// applied to its projection), the terrain uniform block made from it, the
// render size, the frame time and the frame's seed. The terrain, the sky,
// the water reflection and the scatter batches are all drawn through this
// one camera, so a shifted sample moves them together.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "render/camera/mat4.hpp"
#include "terrain/params/terrain_camera.hpp"
#include "terrain/params/terrain_params.hpp"
#include "terrain/params/terrain_uniforms.hpp"

namespace qv::terrain::renderer {

// Shifts the image by (jx, jy) pixels of a width x height target: column 2
// of the column-major projection gains P[2][3] x 2 jx / width in row 0 and
// P[2][3] x 2 jy / height in row 1.
render::camera::Mat4 jitter_projection(render::camera::Mat4 proj, std::array<float, 2> jitter_px, std::uint32_t width,
                               std::uint32_t height) noexcept;

struct FrameContext {
    const terrain::params::TerrainParams* params = nullptr;
    terrain::params::TerrainCamera camera;
    terrain::params::TerrainUniforms uniforms{};
    // The size the passes render at before the output resolve.
    std::array<std::uint32_t, 2> internal_size{1, 1};
    // In pixels of the internal size; none for a plain frame.
    std::optional<std::array<float, 2>> jitter_px;
    float time_seconds = 0.0f;
    // The settings' accumulation seed (0 without one).
    std::uint64_t seed = 0;
};

FrameContext make_frame_context(const terrain::params::TerrainParams& params,
                                const std::optional<std::array<float, 2>>& jitter_px, float time_seconds);

}  // namespace qv::terrain::renderer
