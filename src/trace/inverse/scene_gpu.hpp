// The complete GPU state an inverse solve or primal render dispatches its
// kernels against: the terrain scene, every uniform block, the per-pixel
// state buffers, the output and AOV textures and every bind group of the
// inverse kernels and of the two reuse passes. Built once per call; the
// evaluation binds these objects and rewrites a few uniform blocks, never
// replacing a member. Construction ends with the one G-buffer pass (the
// scene is static), submitted without waiting.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "foundation/core/error.hpp"
#include "gpu/resources/tracked.hpp"
#include "gpu/webgpu/handles.hpp"
#include "trace/hybrid/earth_curvature.hpp"
#include "trace/hybrid/frame_records.hpp"
#include "trace/hybrid/terrain_pt_scene.hpp"
#include "trace/inverse/grads.hpp"
#include "trace/inverse/params.hpp"
#include "trace/inverse/pipeline.hpp"

namespace qv::trace::inverse {

// Group 0 binding 2 of every inverse kernel (96 bytes).
struct InvParams {
    std::array<std::uint32_t, 4> dims{};  // dem_w, dem_h, texel count, frames per chain
    std::array<std::uint32_t, 4> ctrl{};  // flags, history slots K, 0, 0
    std::array<float, 4> sunv{};          // unit-intensity sun colour, sun intensity
    std::array<float, 4> fl{};            // structural weight, reserved, 1 / pixels, 1 / (frames * spp)
    std::array<float, 4> rsv0{};          // 1 / replicate count, replicate ordinal
    std::array<float, 4> rsv1{};
};
static_assert(sizeof(InvParams) == 96);

// Flag bits of InvParams::ctrl[0].
inline constexpr std::uint32_t kInvFlagSpatial = 1;
inline constexpr std::uint32_t kInvFlagEdge = 2;
inline constexpr std::uint32_t kInvFlagScore = 4;
inline constexpr std::uint32_t kInvFlagMeanLoss = 8;
inline constexpr std::uint32_t kInvFlagEdgeProbe = 16;

// The spatial reuse pass's light (32 bytes).
struct InvDirectionalLight {
    trace::hybrid::Float3 direction{};  // of travel: away from the sun
    float intensity = 0.0f;
    trace::hybrid::Float3 color{};
    float importance = 1.0f;
};
static_assert(sizeof(InvDirectionalLight) == 32);

// The history slot count K = min(max(tile_size, 1), max(frames, 1)).
std::uint32_t inverse_history_slots(std::uint32_t tile_size, std::uint32_t frames) noexcept;

// The blocks a scene is created with, from its descriptor.
std::vector<trace::hybrid::FrameUniforms> inverse_frame_uniforms(const InverseSolveDesc& desc);
trace::hybrid::LightingUniforms inverse_lighting_uniforms(const InverseSolveDesc& desc) noexcept;
InvParams inverse_params(const InverseSolveDesc& desc) noexcept;
InvDirectionalLight inverse_directional_light(const InverseSolveDesc& desc) noexcept;

class InverseSceneGpu {
public:
    // The descriptor is validated by the caller; the first error met is
    // returned and nothing of a refused scene is kept.
    static Result<InverseSceneGpu> create(const gpu::Device& device, const gpu::Queue& queue,
                                          const InverseSolveDesc& desc, const InversePipelines& pipelines,
                                          const InverseBuffers& buffers);

    struct Buffers {
        gpu::resources::TrackedBuffer terrain_ubo;      // "inv-terrain-ubo"
        gpu::resources::TrackedBuffer curvature_ubo;    // "inv-earth-curvature-ubo"
        std::vector<gpu::resources::TrackedBuffer> frame_ubos;  // "inv-frame-ubo", by frame
        gpu::resources::TrackedBuffer lighting_ubo;     // "inv-lighting-ubo"
        gpu::resources::TrackedBuffer hybrid_ubo;       // "inv-hybrid-ubo"
        gpu::resources::TrackedBuffer params_ubo;       // "inv-params-ubo"
        gpu::resources::TrackedBuffer scene_dummy;      // "inv-scene-dummy"
        gpu::resources::TrackedBuffer mesh_v_dummy;     // "inv-mesh-v-dummy"
        gpu::resources::TrackedBuffer mesh_i_dummy;     // "inv-mesh-i-dummy"
        gpu::resources::TrackedBuffer mesh_bvh_dummy;   // "inv-mesh-bvh-dummy"
        gpu::resources::TrackedBuffer accum;            // "inv-accum"
        gpu::resources::TrackedBuffer welford;          // "inv-welford"
        gpu::resources::TrackedBuffer res_curr;         // "inv-res-curr"
        gpu::resources::TrackedBuffer res_out;          // "inv-res-out"
        gpu::resources::TrackedBuffer res_prev;         // "inv-res-prev"
        gpu::resources::TrackedBuffer gb_nr;            // "inv-gb-nr"
        gpu::resources::TrackedBuffer gb_pos;           // "inv-gb-pos"
        gpu::resources::TrackedBuffer dir_lights;       // "inv-dir-lights"
        gpu::resources::TrackedBuffer area_lights;      // "inv-area-lights"
    };

    struct Textures {
        gpu::resources::TrackedTexture out;  // "inv-out"
        // "inv-aov-albedo", "-normal", "-depth", "-direct", "-indirect",
        // "-emission", "-visibility".
        std::vector<gpu::resources::TrackedTexture> aovs;
    };

    struct Groups {
        std::vector<gpu::BindGroup> g0;         // "inv-g0", by frame
        std::vector<gpu::BindGroup> restir_g0;  // "inv-restir-g0", by frame
        gpu::BindGroup g1;                      // "inv-g1"
        gpu::BindGroup g2;                      // "inv-g2"
        gpu::BindGroup g2_score_candidate;      // "inv-g2-score-candidate"
        gpu::BindGroup g2_score_spatial;        // "inv-g2-score-spatial"
        gpu::BindGroup g3;                      // "inv-g3"
        gpu::BindGroup g3_edge;                 // "inv-g3-edge"
        gpu::BindGroup g2_gbuffer;              // "inv-g2-gbuffer"
        gpu::BindGroup restir_temporal_g2;      // "inv-restir-temporal-g2"
        gpu::BindGroup restir_spatial_g1;       // "inv-restir-spatial-g1"
        gpu::BindGroup restir_spatial_g2;       // "inv-restir-spatial-g2"
        gpu::BindGroup restir_empty_g1;         // "inv-restir-empty-g1"
    };

    const trace::hybrid::TerrainPtScene& terrain() const noexcept { return terrain_; }
    const Buffers& buffers() const noexcept { return buffers_; }
    const Textures& textures() const noexcept { return textures_; }
    const Groups& groups() const noexcept { return groups_; }

    // The blocks as created.
    const trace::hybrid::TerrainPtUniforms& terrain_uniforms() const noexcept { return terrain_uniforms_; }
    const std::vector<trace::hybrid::FrameUniforms>& frame_uniforms() const noexcept { return frame_uniforms_; }
    const trace::hybrid::LightingUniforms& lighting_uniforms() const noexcept { return lighting_; }
    const trace::hybrid::HybridUniforms& hybrid_uniforms() const noexcept { return hybrid_; }
    const InvParams& params() const noexcept { return params_; }
    const InvDirectionalLight& directional_light() const noexcept { return light_; }

    const gpu::resources::TrackedTexture& out_texture() const noexcept { return textures_.out; }
    const gpu::resources::TrackedBuffer& accum_buffer() const noexcept { return buffers_.accum; }
    std::uint32_t frame_count() const noexcept { return frames_; }  // F = max(frames, 1)
    std::uint64_t pixel_count() const noexcept { return pixels_; }
    std::uint32_t width() const noexcept { return width_; }
    std::uint32_t height() const noexcept { return height_; }
    std::uint64_t reservoir_bytes() const noexcept { return 80 * pixels_; }

private:
    InverseSceneGpu(trace::hybrid::TerrainPtScene terrain, Buffers buffers, Textures textures)
        : terrain_(std::move(terrain)), buffers_(std::move(buffers)), textures_(std::move(textures)) {}

    trace::hybrid::TerrainPtScene terrain_;
    Buffers buffers_;
    Textures textures_;
    std::vector<gpu::TextureView> views_;  // kept alive with the groups that bind them
    Groups groups_;
    trace::hybrid::TerrainPtUniforms terrain_uniforms_{};
    std::vector<trace::hybrid::FrameUniforms> frame_uniforms_;
    trace::hybrid::LightingUniforms lighting_{};
    trace::hybrid::HybridUniforms hybrid_{};
    InvParams params_{};
    InvDirectionalLight light_{};
    std::uint32_t frames_ = 1;
    std::uint64_t pixels_ = 0;
    std::uint32_t width_ = 0;
    std::uint32_t height_ = 0;
};

}  // namespace qv::trace::inverse
