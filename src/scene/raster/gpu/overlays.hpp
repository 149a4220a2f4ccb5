// The scene's overlays: the overlay image, the altitude ramp and the contour
// lines, all parameters of the overlay compositor the scene creates with
// itself, draped on the terrain in every frame's main pass by this family.
// The family also holds what the compositor does not: the overlay image's
// booking and the "overlay" flag the statistics report.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "foundation/core/error.hpp"
#include "scene/raster/gpu/overlay_drape.hpp"
#include "scene/raster/gpu/scene_family.hpp"
#include "scene/raster/gpu/texture_helpers.hpp"

namespace qv::render::overlay {
struct OverlayUniforms;
}

namespace qv::scene {

// Values below 0 become 0, above 1 become 1, and a NaN becomes 0.
float unit_clamped(float value) noexcept;

// The overlay image's sampling window (uv offset x, y, uv scale x, y) for an
// offset in scene pixels and a magnification: the image is sampled at
// (offset / scene size + terrain uv) / scale, the terrain's uv running from
// 0 to 1 across it. Scale is floored at 0.001; a missing offset is (0, 0), a
// missing scale 1; a scene size of 0 counts as 1.
std::array<float, 4> overlay_uv_window(std::optional<std::array<float, 2>> offset_px, std::optional<float> scale,
                                       std::uint32_t scene_width, std::uint32_t scene_height) noexcept;

// Writes the contour switch, interval (floored at 1e-6), thickness
// multiplier (floored at 0.1) and colour (each channel clamped to [0, 1]);
// a NaN interval or thickness takes its floor.
void set_contours(render::overlay::OverlayUniforms& u, float interval, float thickness_mul,
                  const std::array<float, 4>& rgba) noexcept;

// The overlays lie on the terrain: the family drapes the compositor's block
// and image over the terrain's surface in the main pass (overlay_drape.hpp),
// and only while the terrain is drawn.
class OverlaysFamily : public SceneFamily {
public:
    std::string_view stats_name() const override { return "overlay"; }
    bool enabled() const override { return active_; }
    int draw_order() const override { return family_order::kOverlays; }
    Result<void> pre_pass(FrameContext& frame) override;
    void draw_main(FrameContext& frame, gpu::RenderPass& pass) override;
    Result<void> main_pass_changed(Scene& scene, const MainPassFormat& format) override;

    void set_active(bool on) noexcept { active_ = on; }
    // Keeps the booking of the image the renderer now samples, releasing
    // the previous one; the drape binds it at the next frame.
    void hold_image(Target image) {
        image_ = std::move(image);
        if (drape_) drape_stale_ = true;
    }

private:
    static bool wanted(Scene& scene);

    bool active_ = false;
    std::optional<Target> image_;
    std::optional<OverlayDrape> drape_;
    bool drape_stale_ = true;
};

// The scene's overlay family, installed on first use.
OverlaysFamily& overlays_of(Scene& scene);

// Writes the renderer's whole parameter block.
Result<void> upload_overlay_uniforms(Scene& scene);

// Rebinds the compositor with the scene's current heights.
Result<void> rebind_overlay_heights(Scene& scene);

// Uploads tight RGBA rows as the overlay image (`label`, `format`), installs
// it in the renderer, replacing the previous image, and rebinds it with the
// scene's heights. The parameter block is not touched.
Result<void> install_overlay_image(Scene& scene, std::string label, WGPUTextureFormat format,
                                   std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height);

struct RasterOverlay {
    std::span<const std::uint8_t> rgba;  // tight rows, top row first
    std::uint32_t width = 0, height = 0;
    std::optional<float> alpha;                   // absent: the current opacity stays
    std::optional<std::array<float, 2>> offset_px;  // absent: (0, 0)
    std::optional<float> scale;                   // absent: 1
};

// The draped image ("scene-overlay-rgba8", linear RGBA8) switched on with
// its window; offset and scale are reset by a call that omits them.
Result<void> set_raster_overlay(Scene& scene, const RasterOverlay& overlay);
// Opacity (clamped) and the overlay switch on; the flag is set even when the
// upload fails.
Result<void> set_overlay_alpha(Scene& scene, float alpha);
Result<void> disable_overlay(Scene& scene);
// An absent alpha keeps the current ramp opacity.
Result<void> enable_altitude_overlay(Scene& scene, std::optional<float> alpha);
Result<void> disable_altitude_overlay(Scene& scene);
Result<void> set_altitude_overlay_alpha(Scene& scene, float alpha);
Result<void> enable_gpu_contours(Scene& scene, float interval, float thickness_mul, const std::array<float, 4>& rgba);
Result<void> disable_gpu_contours(Scene& scene);

// The stricter front end ("native overlays"): the same switch, opacity and
// image slot. The image is "native_overlay_tex", sRGB-encoded RGBA8.
Result<void> enable_native_overlays(Scene& scene);
Result<void> disable_native_overlays(Scene& scene);
// Opacity only: neither the switch nor the flag changes.
Result<void> set_native_overlay_alpha(Scene& scene, float alpha);
// The ramp switch; the compositor is rebound with the scene's heights first.
Result<void> set_native_altitude_overlay_enabled(Scene& scene, bool enabled);
Result<void> set_native_overlay_texture(Scene& scene, std::span<const std::uint8_t> rgba, std::uint32_t width,
                                        std::uint32_t height);

}  // namespace qv::scene
