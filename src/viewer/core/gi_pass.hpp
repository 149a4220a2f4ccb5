// The GI composition of the verification captures: the pass that lays the
// screen-space effects' results over the baseline lighting's diffuse and
// specular shares, and the pass that packs the three effects into one
// debug image. Made by the first GI re-execution and kept for the viewer's
// life; a resize changes only the dispatch size.
#pragma once

#include <cstdint>
#include <optional>

#include "foundation/core/error.hpp"
#include "gpu/resources/tracked.hpp"
#include "gpu/webgpu/handles.hpp"
#include "repro/timing/gpu_timing.hpp"

namespace qv::viewer {

// The composition's 32-byte uniform. Enables are 0 or 1.
struct GiCompositeParams {
    std::uint32_t ao_enable = 1;
    std::uint32_t ssgi_enable = 1;
    std::uint32_t ssr_enable = 1;
    std::uint32_t pad0 = 0;
    float ao_weight = 1.0f;
    float ssgi_weight = 1.0f;
    float ssr_weight = 1.0f;
    float energy_cap = 1.05f;
};
static_assert(sizeof(GiCompositeParams) == 32);

// What the composition reads and writes. All views are 2-D float textures
// read with textureLoad; `output` is an Rgba16Float storage image.
struct GiCompositeViews {
    gpu::TextureView baseline;
    gpu::TextureView diffuse;
    gpu::TextureView specular;
    gpu::TextureView ao;
    gpu::TextureView ssgi;
    gpu::TextureView ssr;
    gpu::TextureView normal;
    gpu::TextureView material;
    gpu::TextureView output;
};

class GiPass {
public:
    // Shaders "p5.gi.composite" and "p5.gi.debug", their layouts and
    // pipelines (a refused shader or pipeline is recorded and its pass
    // skipped), and the params buffer from the default parameters; a buffer
    // that cannot be made is the error "Failed to create GiPass: <text>".
    static Result<GiPass> create(const gpu::Device& device, std::uint32_t width, std::uint32_t height);

    // Stores the parameters as the last ones and writes them.
    void write_params(const gpu::Queue& queue, const GiCompositeParams& params);
    // Compute pass "p5.gi.composite.pass" over the pass's size in 8 x 8
    // groups, inside the timing scope "p5.composite" when `timing` is given;
    // its CPU recording time becomes composite_ms.
    Result<void> record_composite(const gpu::Device& device, const gpu::CommandEncoder& encoder,
                                  const GiCompositeViews& views, repro::timing::GpuTimingManager* timing);
    // Compute pass "p5.gi.debug.pass" of the same size into `debug_out` (an
    // Rgba16Float storage image); its CPU time becomes debug_ms.
    Result<void> record_debug(const gpu::Device& device, const gpu::CommandEncoder& encoder,
                              const gpu::TextureView& ao, const gpu::TextureView& ssgi, const gpu::TextureView& ssr,
                              const gpu::TextureView& debug_out);

    void set_size(std::uint32_t width, std::uint32_t height) noexcept {
        width_ = width;
        height_ = height;
    }
    std::uint32_t width() const noexcept { return width_; }
    std::uint32_t height() const noexcept { return height_; }
    const GiCompositeParams& last_params() const noexcept { return last_params_; }
    float composite_ms() const noexcept { return composite_ms_; }
    float debug_ms() const noexcept { return debug_ms_; }
    bool has_pipelines() const noexcept { return composite_pipeline_.has_value() && debug_pipeline_.has_value(); }

private:
    GiPass() = default;

    std::optional<gpu::resources::TrackedBuffer> params_;  // always set once made
    gpu::BindGroupLayout composite_layout_;
    std::optional<gpu::ComputePipeline> composite_pipeline_;
    gpu::BindGroupLayout debug_layout_;
    std::optional<gpu::ComputePipeline> debug_pipeline_;
    GiCompositeParams last_params_;
    std::uint32_t width_ = 0;
    std::uint32_t height_ = 0;
    float composite_ms_ = 0.0f;
    float debug_ms_ = 0.0f;
};

// The GPU milliseconds of the re-execution's scopes (0 until measured).
struct GiTimings {
    float hzb_ms = 0.0f;
    float ssao_ms = 0.0f;
    float ssgi_ms = 0.0f;
    float ssr_ms = 0.0f;
    float composite_ms = 0.0f;
};

// Sets every member to 0, then each result with a valid duration under its
// scope name ("p5.hzb", "p5.ssao", "p5.ssgi", "p5.ssr", "p5.composite";
// other names are ignored).
void store_gi_timings(GiTimings& timings, std::span<const repro::timing::TimingResult> results);

}  // namespace qv::viewer
