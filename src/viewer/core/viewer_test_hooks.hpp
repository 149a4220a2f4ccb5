// Test builds only: what the test bindings reach inside one viewer for —
// pictures of single passes, an effect or the temporal resolve switched on
// as its command would, and parts of the viewer taken away to show what the
// rest does without them.
#pragma once

#ifdef QUARVEX_VIEWER_TEST_HOOKS

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "foundation/core/error.hpp"
#include "gpu/webgpu/handles.hpp"
#include "render/screen_space/effects_manager.hpp"

namespace qv::viewer {

class Viewer;

class ViewerTestHooks {
public:
    explicit ViewerTestHooks(Viewer& viewer) : v(viewer) {}

    // The object overlay alone into a black surface-format target of the
    // window size (its depth cleared), read back as RGBA; and an effect
    // switched on as its command will.
    Result<std::vector<std::uint8_t>> object_overlay_picture_for_test();
    Result<void> enable_effect_for_test(render::screen_space::ScreenSpaceEffect effect);
    // The temporal resolve made at the window size and switched on.
    Result<void> enable_taa_for_test();
    // The sky texture of the last frame presented into a surface-format
    // target of the window size cleared to `clear`, through the depth
    // pipeline over the viewer's depth target or the flat one, as RGBA.
    Result<std::vector<std::uint8_t>> sky_presentation_for_test(bool with_depth, const std::array<double, 4>& clear);
    // The snapshot sky of the last frame into a surface-format target of
    // the snapshot sky's size cleared to `clear`: over the depth the mesh
    // leaves there through the frame camera, or over every pixel, as RGBA.
    Result<std::vector<std::uint8_t>> snapshot_sky_picture_for_test(bool with_depth, const std::array<double, 4>& clear,
                                                                    std::uint32_t& width, std::uint32_t& height);
    // A fog texture ("viewer.fog.output", its history, their half-size
    // forms) as four floats per texel; the fog frame counters.
    Result<std::vector<float>> fog_texture_for_test(std::string_view label, std::uint32_t& width,
                                                    std::uint32_t& height) const;
    // A viewer whose device could not make the screen-space effects: what
    // the commands that need them do without.
    void drop_effects_manager_for_test();
    // A composite without its pipeline, or with the pipeline but without
    // its layout (for the capture render's checks only: no frame may be
    // drawn after that).
    void drop_composite_for_test(bool layout_only);
    // The terrain scene's offscreen snapshot through the next frame's
    // camera, width x height in the surface format, read back as RGBA.
    Result<std::vector<std::uint8_t>> terrain_snapshot_for_test(std::uint32_t width, std::uint32_t height);

private:
    const gpu::Device& device() const;
    const gpu::Queue& queue() const;

    // The viewer these hooks reach into.
    Viewer& v;
};

}  // namespace qv::viewer

#endif
