// Two-phase occlusion culling of the clipmap tiles the GPU level-of-detail
// selection found visible. Phase 1 tests every visible tile against the
// depth pyramid of the previous frame seen through the previous frame's
// camera, keeps the survivors as draws and remembers the rejects; the frame
// draws them and builds a fresh pyramid from that depth; phase 2 tests only
// the rejects again, against the fresh pyramid and the current camera, and
// keeps those that are visible after all. Each phase's draws and the
// rejects keep the order of the selection's records, whichever threads ran
// first, so that a frame drawn again comes out byte for byte the same. One
// 48-byte readback brings the frame's counters home.
//
// Per frame (k = current()): record_phase1, draw phase1_outputs(),
// build_fresh_pyramid from that draw's depth, record_phase2, draw
// phase2_outputs(), stage_stats, submit; then finish_frame and, on success,
// publish_stats.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "render/camera/mat4.hpp"
#include "foundation/core/error.hpp"
#include "gpu/webgpu/handles.hpp"
#include "gpu/resources/tracked.hpp"
#include "render/screen_space/hzb_pyramid.hpp"
#include "terrain/frame_counters/hzb_cull_stats.hpp"
#include "terrain/renderer/inputs/clipmap/two_phase_resources.hpp"
#include "terrain/renderer/base/lod_selection_buffers.hpp"

namespace qv::terrain::renderer {

// The culling shader's parameter block, a byte image of its CullParams.
struct CullParams {
    foundation::math::Mat4 view_proj{};  // column-major
    // Height range of tiles without their own (x minimum, y maximum), 0, 0.
    std::array<float, 4> height_bounds{};
    // Frame width and height, the pyramid's last mip, 1 when it is valid.
    std::array<float, 4> viewport{};
    // Phase (1 or 2), first-instance flag, pyramid mip bias, 0.
    std::array<std::uint32_t, 4> control{};
};
static_assert(sizeof(CullParams) == 112, "CullParams is the culling shader's 112-byte block");

inline constexpr std::uint32_t kCullWorkgroupSize = 64;

class TwoPhaseTerrainCuller {
public:
    // A culler for frames of width x height reading `selection`'s buffers;
    // the selection's tile capacity sizes its outputs. The first creation
    // error is returned and nothing made so far is kept.
    static Result<TwoPhaseTerrainCuller> create(const gpu::Device& device, std::uint32_t width, std::uint32_t height,
                                                const LodSelectionBuffers& selection);

    // The parameters of each phase for the current view-projection; the
    // height bounds are those of tiles without their own heights.
    CullParams phase1_params(const render::camera::Mat4& view_proj, std::array<float, 2> height_bounds,
                             bool first_instance) const noexcept;
    CullParams phase2_params(const render::camera::Mat4& view_proj, std::array<float, 2> height_bounds,
                             bool first_instance) const noexcept;

    // Writes phase 1's parameters, clears its outputs and the rejected
    // list, and dispatches it against the previous frame's pyramid.
    void record_phase1(const gpu::Queue& queue, const gpu::CommandEncoder& encoder, const render::camera::Mat4& view_proj,
                       std::array<float, 2> height_bounds, bool first_instance) const;
    // Builds the pyramid not holding the previous frame's depth from the
    // depth of phase 1's draws, each texel the farthest of its footprint.
    Result<void> build_fresh_pyramid(const gpu::Device& device, const gpu::CommandEncoder& encoder,
                                     const gpu::TextureView& depth_view);
    // Writes phase 2's parameters, clears its outputs and dispatches it
    // against the fresh pyramid.
    void record_phase2(const gpu::Queue& queue, const gpu::CommandEncoder& encoder, const render::camera::Mat4& view_proj,
                       std::array<float, 2> height_bounds, bool first_instance) const;

    // One culling pass "terrain.hzb_cull.pass" with `bind_group` at group 0:
    // the test, one 64-wide workgroup per 64 tiles of capacity, then the
    // compaction of the kept tiles into draws in record order, one workgroup.
    void dispatch(const gpu::CommandEncoder& encoder, const gpu::BindGroup& bind_group) const;

    // Copies the selection's header and both phases' headers into the
    // statistics readback, 16 bytes each.
    void stage_stats(const gpu::CommandEncoder& encoder, const LodSelectionBuffers& selection) const;

    // After the frame's submission: reads the counters back and turns them
    // into the frame's statistics, then makes `view_proj` the previous
    // camera and this frame's pyramid the previous one. On failure (a Render
    // error) nothing changes, so the next frame repeats with the old roles.
    Result<terrain::frame_counters::CullingStats> finish_frame(const gpu::Device& device, const render::camera::Mat4& view_proj);

    std::uint32_t width() const noexcept { return width_; }
    std::uint32_t height() const noexcept { return height_; }
    std::uint32_t capacity() const noexcept { return capacity_; }
    std::uint32_t mip_bias() const noexcept { return mip_bias_; }
    std::uint32_t max_mip() const noexcept { return max_mip_; }
    // Which pyramid holds the previous frame's depth.
    std::uint32_t current() const noexcept { return current_; }
    bool has_previous() const noexcept { return has_previous_; }
    const render::camera::Mat4& previous_view_proj() const noexcept { return previous_view_proj_; }
    const terrain::frame_counters::CullingStats& last_stats() const noexcept { return last_stats_; }
    const render::screen_space::HzbPyramid& pyramid(std::uint32_t index) const noexcept { return index ? pyramid1_ : pyramid0_; }
    const two_phase::CullDrawResources& phase1_outputs() const noexcept { return phase1_outputs_; }
    const two_phase::CullDrawResources& phase2_outputs() const noexcept { return phase2_outputs_; }
    const gpu::Buffer& rejected_indices() const noexcept { return rejected_indices_.buffer(); }
    const gpu::Buffer& stats_readback() const noexcept { return stats_readback_.buffer(); }

private:
    struct Parts;
    explicit TwoPhaseTerrainCuller(Parts parts);

    render::screen_space::HzbPyramid& mutable_pyramid(std::uint32_t index) noexcept { return index ? pyramid1_ : pyramid0_; }
    CullParams params(std::uint32_t phase, const render::camera::Mat4& view_proj, std::array<float, 2> height_bounds,
                      bool valid, bool first_instance) const noexcept;

    render::screen_space::HzbPyramid pyramid0_;
    render::screen_space::HzbPyramid pyramid1_;
    gpu::BindGroupLayout layout_;
    // The label the culling shader was registered under, for its use records.
    std::string shader_label_;
    gpu::ComputePipeline pipeline_;
    gpu::ComputePipeline compact_pipeline_;
    gpu::resources::TrackedBuffer phase1_params_;
    gpu::resources::TrackedBuffer phase2_params_;
    two_phase::CullDrawResources phase1_outputs_;
    two_phase::CullDrawResources phase2_outputs_;
    gpu::resources::TrackedBuffer rejected_indices_;
    // Whether each input record of the running phase is drawn, for the
    // compaction; both phases use it in turn.
    gpu::resources::TrackedBuffer keep_flags_;
    gpu::resources::TrackedBuffer stats_readback_;
    // Indexed by the pyramid each reads.
    std::array<gpu::BindGroup, 2> phase1_bind_groups_;
    std::array<gpu::BindGroup, 2> phase2_bind_groups_;
    render::camera::Mat4 previous_view_proj_ = render::camera::Mat4::identity();
    terrain::frame_counters::CullingStats last_stats_;
    std::uint32_t current_ = 0;
    std::uint32_t width_ = 0;
    std::uint32_t height_ = 0;
    std::uint32_t capacity_ = 0;
    std::uint32_t mip_bias_ = 0;
    std::uint32_t max_mip_ = 0;
    bool has_previous_ = false;
};

}  // namespace qv::terrain::renderer
