// An effect family of the raster scene (overlays, clouds, water, lights,
// meshes, ...): its renderer and settings, plus the steps it takes in every
// frame. The scene holds at most one family of each type and calls every
// family's hooks in each frame, in the order of `draw_order()`; a family
// that is switched off simply does nothing in them.
//
// The frame, and where each hook runs:
//   check_frame   before any GPU work: a refusal ends the frame untouched
//   pre_pass      before the main pass (reflection or shadow targets)
//   draw_main     inside the main pass: colour + normal targets at the
//                 scene's sample count, with the depth target;
//                 families with a negative draw order draw before the
//                 terrain, the others after it
//   draw_forward  inside the forward pass (colour only, loaded), which runs
//                 only when some family wants it
//   post_pass     after the main and forward passes (compute effects)
//   draw_overlay  inside the single-sample overlay pass (colour only, loaded)
//   after_readback on the read-back RGBA8 pixels (CPU post effects)
// Pipelines are built for the attachment state of the pass they draw in
// (`MainPassFormat`, `OverlayPassFormat`).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "foundation/core/error.hpp"
#include "gpu/webgpu/commands.hpp"
#include "gpu/webgpu/handles.hpp"

namespace qv::repro::timing {
class OneShotTiming;
}

namespace qv::scene {

class Scene;

// Where the families sit in the frame (their draw_order): pre-passes first,
// negative orders draw before the terrain in the main pass, and the post
// passes run in increasing order (ambient occlusion, clouds, depth of field).
namespace family_order {
inline constexpr int kAtmosphereGuard = -110;
inline constexpr int kLightGBuffer = -100;
inline constexpr int kReflections = -90;
inline constexpr int kCloudShadows = -80;
inline constexpr int kIbl = -60;
inline constexpr int kGroundPlane = -50;
inline constexpr int kSoftLightRadius = -30;
inline constexpr int kInstancedMeshes = -20;
inline constexpr int kPointSpotLights = -10;
inline constexpr int kLtcAreaLights = -5;
// After the terrain: only then can the depth test keep the terrain above
// the water level in front of the sheet.
inline constexpr int kWaterSurface = 5;
inline constexpr int kText3d = 10;
inline constexpr int kSsao = 20;
inline constexpr int kClouds = 30;
inline constexpr int kDualSourceOit = 35;
inline constexpr int kDepthOfField = 40;
inline constexpr int kOverlays = 50;
inline constexpr int kTextOverlay = 60;
inline constexpr int kHostPostfx = 100;
}  // namespace family_order

// The order in which `get_stats` lists enabled passes; a family whose name
// is not here is listed after these.
inline constexpr std::string_view kStatsOrder[] = {
    "terrain",       "ssao",           "reflections",       "dof",
    "cloud_shadows", "clouds",         "ground_plane",      "water_surface",
    "soft_light_radius", "point_spot_lights", "ltc_area_lights", "ibl",
    "dual_source_oit", "overlay",      "text_overlay",      "text3d"};

// The attachments of the main and forward passes.
struct MainPassFormat {
    WGPUTextureFormat color = WGPUTextureFormat_RGBA8Unorm;
    WGPUTextureFormat normal = WGPUTextureFormat_RGBA16Float;
    std::uint32_t sample_count = 1;
    std::optional<WGPUTextureFormat> depth;  // the main pass tests depth at every sample count
};

// The overlay pass: the single-sample colour target alone.
struct OverlayPassFormat {
    WGPUTextureFormat color = WGPUTextureFormat_RGBA8Unorm;
};

struct FrameContext {
    Scene& scene;
    const gpu::Device& device;
    const gpu::Queue& queue;
    const gpu::CommandEncoder& encoder;
    // The frame's GPU timer: a family times its own step with a scope
    // ("scene.<step>") when it does work.
    repro::timing::OneShotTiming& timer;
};

class SceneFamily {
public:
    virtual ~SceneFamily();

    // The name `get_stats` lists while the family is enabled ("" for none).
    virtual std::string_view stats_name() const { return {}; }
    virtual bool enabled() const { return false; }
    // Position among the families: in the frame's hooks and in the list of
    // enabled passes. Negative: drawn before the terrain in the main pass.
    virtual int draw_order() const = 0;

    virtual Result<void> check_frame(const Scene&) { return {}; }
    virtual Result<void> pre_pass(FrameContext&) { return {}; }
    virtual void draw_main(FrameContext&, gpu::RenderPass&) {}
    virtual bool wants_forward_pass() const { return false; }
    virtual void draw_forward(FrameContext&, gpu::RenderPass&) {}
    virtual Result<void> post_pass(FrameContext&) { return {}; }
    virtual void draw_overlay(FrameContext&, gpu::RenderPass&) {}
    // Tight rows, top row first, 4 bytes a pixel, width x height of the scene.
    virtual Result<void> after_readback(const Scene&, std::vector<std::uint8_t>&) { return {}; }

    // The camera was placed (the render origin may have moved even when the
    // camera itself was refused): families holding placements relative to
    // the origin, or copies of the matrices, update them here.
    virtual Result<void> camera_changed(Scene&) { return {}; }

    // The main pass changed its attachment state (a new sample count):
    // rebuild what draws in it. On failure the family must keep its old
    // pipelines; the scene then keeps the old sample count.
    virtual Result<void> main_pass_changed(Scene&, const MainPassFormat&) { return {}; }
};

}  // namespace qv::scene
