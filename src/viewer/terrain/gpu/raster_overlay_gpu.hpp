// The raster overlay stack on the GPU: the layers (raster_overlay_stack.hpp)
// with the composite texture the PBR terrain samples, its view and its
// sampler. The composite is blended on the CPU and uploaded whole, only
// when the layers changed or another size is asked for. Event-loop thread
// only.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/core/error.hpp"
#include "gpu/resources/tracked.hpp"
#include "gpu/webgpu/handles.hpp"
#include "viewer/terrain/raster_overlay_stack.hpp"
#include "viewer/terrain/reusable_ids.hpp"

namespace qv::viewer::terrain {

// What the last successful build was made from, for the scene's readers.
struct OverlayCompositeSummary {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint32_t> layer_ids;  // bottom first
};

class OverlayStack : public RasterOverlayLayers {
public:
    // Empty, with its sampler ("overlay_stack.sampler": clamped, linear,
    // anisotropy 16); fails only when the sampler cannot be made.
    static Result<OverlayStack> create(gpu::Device device, gpu::Queue queue);

    // Blends the visible layers at this size and uploads the result, unless
    // the layers are unchanged and the size is the last one. A texture that
    // cannot be made keeps the old one and leaves the stack stale.
    Result<void> build_composite(std::uint32_t width, std::uint32_t height);
    // A 1 x 1 transparent composite when there is none yet, so that the
    // terrain always has one to bind; it leaves the stack stale.
    Result<void> ensure_fallback_composite();

    // A new stack on the same device with the layers not removed (their ids
    // kept, their pixels shared with this stack's, not copied), the same
    // next id, then the replacements (their ids returned in order): each
    // under the id of a removed (or earlier retired) layer of the same name,
    // so that a layer put back keeps the id a client read, else under a new
    // id; removed ids not taken are retired for a later replacement. The
    // live stack is unchanged.
    Result<std::pair<OverlayStack, std::vector<std::uint32_t>>> stage_replacement(
        const std::vector<std::uint32_t>& removed_ids, std::vector<OverlayLayer> replacements) const;

    // Prints "[overlay] Added layer ..." on top of the layers' own add.
    std::uint32_t add_layer_config(OverlayLayer layer, std::optional<std::uint32_t> id = std::nullopt);
    // Prints "[overlay] Removed layer ..." when it removes one.
    bool remove_layer(std::uint32_t id);

    const std::optional<gpu::TextureView>& composite_view() const noexcept { return composite_view_; }
    const std::optional<gpu::resources::TrackedTexture>& composite_texture() const noexcept { return composite_texture_; }
    const gpu::Sampler& sampler() const noexcept { return sampler_; }
    std::uint32_t composite_width() const noexcept { return composite_width_; }
    std::uint32_t composite_height() const noexcept { return composite_height_; }
    const std::optional<OverlayCompositeSummary>& last_build() const noexcept { return last_build_; }
    std::uint64_t composite_build_count() const noexcept { return builds_; }

private:
    OverlayStack(gpu::Device device, gpu::Queue queue, gpu::Sampler sampler)
        : device_(std::move(device)), queue_(std::move(queue)), sampler_(std::move(sampler)) {}
    // A composite texture ("overlay_composite" or "overlay_fallback") and
    // its default view.
    Result<std::pair<gpu::resources::TrackedTexture, gpu::TextureView>> create_texture_and_view(
        std::uint32_t width, std::uint32_t height, std::string_view label) const;
    void upload(const std::vector<std::uint8_t>& rgba, std::uint32_t width, std::uint32_t height) const;

    gpu::Device device_;
    gpu::Queue queue_;
    gpu::Sampler sampler_;
    std::optional<gpu::resources::TrackedTexture> composite_texture_;
    std::optional<gpu::TextureView> composite_view_;
    std::uint32_t composite_width_ = 0;
    std::uint32_t composite_height_ = 0;
    std::optional<OverlayCompositeSummary> last_build_;
    std::uint64_t builds_ = 0;
    // Ids of review layers taken out and not yet put back, by name.
    std::vector<ReusableId> retired_ids_;
};

}  // namespace qv::viewer::terrain
