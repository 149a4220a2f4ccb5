// The scene's water surface: a flat, alpha-blended sheet with an optional
// mask and shoreline foam. It draws in the main pass after the terrain, so
// that the depth test keeps the terrain above the water level in front of
// it; drawn first, every terrain pixel would cover
// it. The family owns the renderer; its pipeline follows the main pass's
// attachment state.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "foundation/core/error.hpp"
#include "scene/raster/gpu/scene_family.hpp"
#include "render/water_surface/gpu/water_surface_renderer.hpp"

namespace qv::scene {

class WaterSurfaceFamily : public SceneFamily {
public:
    static Result<std::unique_ptr<WaterSurfaceFamily>> create(const gpu::Device& device,
                                                              const MainPassFormat& format);

    std::string_view stats_name() const override { return "water_surface"; }
    bool enabled() const override { return true; }
    int draw_order() const override { return family_order::kWaterSurface; }
    void draw_main(FrameContext& frame, gpu::RenderPass& pass) override;
    Result<void> main_pass_changed(Scene& scene, const MainPassFormat& format) override;

    render::water_surface::WaterSurfaceRenderer& renderer() noexcept { return *renderer_; }
    const render::water_surface::WaterSurfaceRenderer& renderer() const noexcept { return *renderer_; }
    // Uploads `width` x `height` mask bytes, row by row, and keeps a copy
    // so that a rebuilt renderer gets the same mask.
    Result<void> set_mask(const gpu::Device& device, const gpu::Queue& queue, std::uint32_t width,
                          std::uint32_t height, std::vector<std::uint8_t> bytes);

private:
    WaterSurfaceFamily() = default;
    std::optional<render::water_surface::WaterSurfaceRenderer> renderer_;
    std::vector<std::uint8_t> mask_;  // empty until a mask was set
};

// The flow direction scaled to unit length in 32-bit floats. A zero or
// non-finite length has no direction: the flow becomes (0, 0), not NaN.
std::array<float, 2> unit_flow_direction(float x, float y) noexcept;

struct FoamParams {
    float width_px, intensity, noise_scale;
};
// Width at least 0 (NaN: 0), intensity clamped to [0, 1] (NaN stays),
// noise scale at least 1 (NaN: 1).
FoamParams clamped_foam_params(float width_px, float intensity, float noise_scale) noexcept;

// Builds a fresh renderer with every default, booked to the scene, and
// replaces any present one; a failure leaves the scene as it was.
Result<void> enable_water_surface(Scene& scene);
void disable_water_surface(Scene& scene);
// The family, or nullptr while there is no water.
WaterSurfaceFamily* water_surface_family(Scene& scene);
Error water_surface_not_enabled();
// Refuses, as InvalidArgument, a mask with a side longer than the device's
// textures hold; callers check before they copy a mask of that size.
Result<void> check_water_mask_fits(std::uint32_t width, std::uint32_t height);
// The mask upload on the scene's owner and context; refused without water.
Result<void> set_water_mask(Scene& scene, std::uint32_t width, std::uint32_t height,
                            std::vector<std::uint8_t> bytes);

}  // namespace qv::scene
