// One view of a fused render as its caller asks for it, and the checks a
// whole sequence of such views passes before any GPU work: every scalar the
// kernel would otherwise trust, and that all views share one scene and one
// terrain (the shared GPU state is built once, from the first view).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <utility>

#include "foundation/core/error.hpp"

namespace qv::points::splat {
class FusedScene;
struct FusedTerrainDesc;
}  // namespace qv::points::splat

namespace qv::trace::hybrid {

struct FusedRenderDesc {
    std::shared_ptr<const points::splat::FusedScene> scene;
    std::shared_ptr<const points::splat::FusedTerrainDesc> terrain;  // or none
    std::optional<std::pair<std::uint32_t, std::uint32_t>> tile;  // none: the default tile rule
    std::array<float, 3> cam_origin{0.0f, 0.0f, 5.0f};
    std::array<float, 3> cam_look_at{0.0f, 0.0f, 0.0f};
    std::array<float, 3> cam_up{0.0f, 1.0f, 0.0f};
    float fov_y_deg = 45.0f;
    float exposure = 1.0f;
    float sun_azimuth_deg = 0.0f;
    float sun_elevation_deg = 45.0f;
    float sun_intensity = 1.0f;
    std::array<float, 3> sun_color{1.0f, 1.0f, 1.0f};
    float sky_turbidity = 2.0f;
    float sky_ground_albedo = 0.3f;
    float sky_intensity = 1.0f;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t seed = 0;
    std::uint32_t spp = 1;
    std::uint32_t frames = 1;
    bool aovs = false;
};

// The first failing check of the sequence, as a Render error; the tracer
// kind is checked first, even for an empty sequence. Each view's frame
// count must lie in 1..=kMaxFusedFrames and its camera pass
// validate_fused_camera (fused_view_checks.hpp), as for the reference.
Result<void> validate_fused_sequence(bool tracer_is_fused, std::span<const FusedRenderDesc> views);

}  // namespace qv::trace::hybrid
