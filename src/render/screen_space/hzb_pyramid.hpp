// A hierarchical depth pyramid: a single-channel float texture whose mip 0
// holds a depth texture (copied as it is, or reduced to a smaller size
// keeping the farthest depth of each footprint) and whose every further mip
// reduces the one above it. Screen-space effects read it to skip empty
// space; the terrain occlusion culler reads it to reject hidden tiles.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/core/error.hpp"
#include "gpu/webgpu/handles.hpp"
#include "gpu/resources/shader_registry.hpp"
#include "gpu/resources/tracked.hpp"

namespace qv::render::screen_space {

// The copy entry points: mip 0 the same size as the depth, or smaller with
// the farthest depth of each proportional footprint.
inline constexpr std::string_view kHzbCopyEntry = "cs_copy";
inline constexpr std::string_view kHzbCopyMaxReduceEntry = "cs_copy_max_reduce";

// Levels of a pyramid of mip 0 width x height: a full chain down to 1 x 1,
// or 1 when a side is 0.
std::uint32_t hzb_mip_count(std::uint32_t width, std::uint32_t height) noexcept;

// A pyramid's size-dependent textures, made for a resize.
struct PreparedHzbTargets {
    gpu::resources::TrackedTexture texture;
    std::optional<gpu::resources::TrackedTexture> level_copies;
    std::uint32_t mip_count;
    std::uint32_t width;
    std::uint32_t height;
};

class HzbPyramid {
public:
    // The textures of a pyramid of mip 0 width x height.
    static Result<PreparedHzbTargets> create_targets(const gpu::Device& device, std::uint32_t width,
                                                     std::uint32_t height);
    // Takes targets made for a new size; the next build fills them.
    void install_targets(PreparedHzbTargets targets);

    // A pyramid of mip 0 width x height whose copy pass runs `copy_entry`.
    static Result<HzbPyramid> new_with_copy_entry(const gpu::Device& device, std::uint32_t width,
                                                  std::uint32_t height, std::string_view copy_entry);

    // Records the copy of `depth_view` into mip 0 and the reduction of every
    // further mip. With `reversed` each mip keeps the largest depth of its
    // footprint, otherwise the smallest.
    Result<void> build(const gpu::Device& device, const gpu::CommandEncoder& encoder,
                       const gpu::TextureView& depth_view, bool reversed);

    // A new view of the whole pyramid, every mip.
    gpu::TextureView texture_view() const;

    const gpu::Texture& texture() const noexcept { return texture_.texture(); }
    std::uint32_t mip_count() const noexcept { return mip_count_; }
    std::uint32_t width() const noexcept { return width_; }
    std::uint32_t height() const noexcept { return height_; }

private:
    HzbPyramid(gpu::resources::TrackedTexture texture, std::optional<gpu::resources::TrackedTexture> level_copies,
               gpu::TextureView view, gpu::resources::shader_registry::LabeledShaderModule shader,
               gpu::BindGroupLayout copy_layout, gpu::BindGroupLayout down_layout, gpu::ComputePipeline copy_pipeline,
               gpu::ComputePipeline down_pipeline, std::uint32_t mip_count, std::uint32_t width,
               std::uint32_t height);

    gpu::resources::TrackedTexture texture_;
    // Each level is reduced from a copy of the level above, never from the
    // pyramid itself: on GL a sampled view narrows the texture's level
    // range, which leaves a store into another level of the same texture
    // without effect. None for a single-level pyramid.
    std::optional<gpu::resources::TrackedTexture> level_copies_;
    gpu::TextureView view_;
    gpu::resources::shader_registry::LabeledShaderModule shader_;
    gpu::BindGroupLayout copy_layout_;
    gpu::BindGroupLayout down_layout_;
    gpu::ComputePipeline copy_pipeline_;
    gpu::ComputePipeline down_pipeline_;
    // The reduction flag of the last build; kept so its booking lasts until
    // the next build replaces it, past the submission that reads it.
    std::optional<gpu::resources::TrackedBuffer> params_;
    std::uint32_t mip_count_;
    std::uint32_t width_;
    std::uint32_t height_;
};

}  // namespace qv::render::screen_space
