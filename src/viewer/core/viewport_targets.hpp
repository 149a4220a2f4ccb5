// The viewer's window-sized render targets besides the surface, made as one
// set: a resize builds the whole new set before any old target goes, so a
// failure leaves the installed set untouched.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/core/error.hpp"
#include "gpu/resources/tracked.hpp"
#include "gpu/webgpu/textures.hpp"
#include "render/screen_space/effects_manager.hpp"

namespace qv::viewer {

// One window-sized texture with its default view.
struct Target {
    gpu::resources::TrackedTexture texture;
    gpu::TextureView view;

    static Result<Target> create(const gpu::Device& device, const gpu::TextureSpec& spec);
    std::uint32_t width() const noexcept { return texture.size().width; }
    std::uint32_t height() const noexcept { return texture.size().height; }
};

using TargetFactory = std::function<Result<Target>(const gpu::Device&, const gpu::TextureSpec&)>;

// One row of the target table.
struct TargetRow {
    std::string_view label;
    WGPUTextureFormat format;
    WGPUTextureUsage usage;
    bool half;   // half the window size (at least 1) instead of all of it
    bool depth;  // only with the geometry pipeline
};
// The table, in creation (and installation) order.
const std::vector<TargetRow>& viewport_target_table();

// (max(w / 2, 1), max(h / 2, 1)).
std::uint32_t half_extent(std::uint32_t extent) noexcept;

// The targets of one size, in table order (the depth target only when asked).
struct ViewportTargets {
    std::vector<Target> targets;
    // The effects manager's own targets of this size, when it has one.
    std::optional<render::screen_space::PreparedScreenSpaceTargets> effects;
    const Target* find(std::string_view label) const;
    // The size of the set: that of the lit output.
    std::uint32_t width() const;
    std::uint32_t height() const;
};

// Builds the whole set: a side beyond the device's largest 2-D texture is a
// Render error "Invalid viewport size WxH; device maximum is M"; what the
// device refuses under the creations (validation or memory) is a Device
// error "Viewport allocation WxH failed: <text>"; a failed creation is its
// own error. Nothing of a failed set survives.
Result<ViewportTargets> prepare_viewport_targets(const gpu::Device& device, std::uint32_t max_dimension_2d,
                                                 std::uint32_t width, std::uint32_t height, bool with_depth,
                                                 const render::screen_space::ScreenSpaceEffectsManager* effects = nullptr,
                                                 const TargetFactory& factory = Target::create);

}  // namespace qv::viewer
