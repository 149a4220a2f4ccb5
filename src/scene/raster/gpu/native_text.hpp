// Screen-space text of the scene: rectangles of a signed-distance glyph
// atlas in frame pixels, drawn by the text overlay renderer in the overlay
// pass, over everything the frame drew before. The family keeps the
// rectangles, the switch and opacity, and the atlas's booking.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "foundation/core/error.hpp"
#include "render/overlay/text_overlay_renderer.hpp"
#include "scene/raster/gpu/scene_family.hpp"
#include "scene/raster/gpu/texture_helpers.hpp"

namespace qv::scene {

struct TextRect {
    float x = 0, y = 0, w = 0, h = 0;
    std::array<float, 4> uv = {0, 0, 1, 1};  // u0, v0 at the top-left corner, u1, v1 at the bottom-right
    std::array<float, 4> color = {1, 1, 1, 1};
};

struct TextHalo {
    std::array<float, 4> color{};
    float width = 0.0f;
    float rotation = 0.0f;  // radians about the rectangle's centre
};

// The instance of a rectangle: colours clamped to [0, 1], a halo width
// floored at 0. Corners are raised to at least 0 (a NaN becomes 0) unless
// the rectangle is rotated, which keeps them as given. A rotation that is
// not finite is an InvalidArgument "text rotation must be finite".
Result<render::overlay::TextInstance> text_instance(const TextRect& rect, const std::optional<TextHalo>& halo);

// The decoding mode of a channel count: MSDF (3) from 3 channels up, else
// single-channel SDF (1).
float text_decoding_mode(std::uint32_t channels) noexcept;

class NativeTextFamily : public SceneFamily {
public:
    static Result<std::unique_ptr<NativeTextFamily>> create(const gpu::Device& device, const gpu::Queue& queue,
                                                            std::uint32_t width, std::uint32_t height);

    std::string_view stats_name() const override { return "text_overlay"; }
    bool enabled() const override { return enabled_; }
    int draw_order() const override { return family_order::kTextOverlay; }
    Result<void> post_pass(FrameContext& frame) override;
    void draw_overlay(FrameContext& frame, gpu::RenderPass& pass) override;

    void set_enabled(const gpu::Queue& queue, bool on);
    float alpha() const noexcept { return alpha_; }
    void set_alpha(const gpu::Queue& queue, float alpha);
    void add(const render::overlay::TextInstance& instance) {
        instances_.push_back(instance);
        instances_dirty_ = true;
    }
    void clear();
    const std::vector<render::overlay::TextInstance>& instances() const noexcept { return instances_; }
    const render::overlay::TextOverlayUniforms& uniforms() noexcept { return renderer_->uniforms(); }

    // Uploads the atlas (tight RGBA rows) and binds it; then the decoding
    // mode and smoothing (floored at 0.1) when given. A failed rebind keeps
    // the new atlas and leaves the block unchanged.
    Result<void> set_atlas(const gpu::Device& device, const gpu::Queue& queue, std::span<const std::uint8_t> rgba,
                           std::uint32_t width, std::uint32_t height, std::optional<std::uint32_t> channels,
                           std::optional<float> smoothing);

private:
    NativeTextFamily() = default;

    std::optional<render::overlay::TextOverlayRenderer> renderer_;
    std::vector<render::overlay::TextInstance> instances_;
    // Set by add(): the renderer's instance buffer is rebuilt on the next
    // frame only, not on every frame the list stays the same.
    bool instances_dirty_ = false;
    bool enabled_ = false;
    float alpha_ = 1.0f;
    std::optional<Target> atlas_;
};

// The scene's text family, created on first use.
Result<NativeTextFamily*> native_text_of(Scene& scene);

}  // namespace qv::scene
