// One hard-proxy reference render of a fused scene as its caller asks for
// it, and the checks it passes before any GPU work.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "foundation/core/error.hpp"

namespace qv::points::splat {
class FusedScene;
struct FusedTerrainDesc;
}  // namespace qv::points::splat

namespace qv::trace::hybrid {

struct FusedReferenceDesc {
    std::shared_ptr<const points::splat::FusedScene> scene;
    std::shared_ptr<const points::splat::FusedTerrainDesc> terrain;  // only its height grid is used; or none
    std::array<float, 3> region_min{};
    std::array<float, 3> region_max{};
    std::array<float, 3> cam_origin{0.0f, 0.0f, 5.0f};
    std::array<float, 3> cam_look_at{0.0f, 0.0f, 0.0f};
    std::array<float, 3> cam_up{0.0f, 1.0f, 0.0f};
    float fov_y_deg = 45.0f;
    float sun_azimuth_deg = 0.0f;
    float sun_elevation_deg = 45.0f;
    float sun_intensity = 1.0f;
    std::array<float, 3> sun_color{1.0f, 1.0f, 1.0f};
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t frames = 1;
    std::uint32_t seed = 0;
};

// Render errors: a zero image size or frame count, then more frames than
// kMaxFusedFrames, then the cameras validate_fused_camera refuses (as the
// fused render does), then a terrain grid without a sample along an axis or
// with fewer than width x height heights.
Result<void> validate_fused_reference(const FusedReferenceDesc& desc);

}  // namespace qv::trace::hybrid
