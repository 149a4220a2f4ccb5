// The two cameras of a CPU smoke render: a perspective look-at camera and a
// parallel projection of the whole domain. Each checks its arguments, then
// fills a new RGBA image row by row (row 0 first), 4 bytes a pixel.
#pragma once

#include <cstdint>
#include <vector>

#include "simulation/smoke/render_settings.hpp"
#include "simulation/smoke/volume.hpp"

namespace qv::simulation::smoke::render {

// The largest image a render makes (8192 x 8192): its buffer is allocated
// at once, and its work grows with it.
inline constexpr std::uint64_t kMaxRenderPixels = std::uint64_t{1} << 26;

struct PerspectiveView {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    Float3 camera_pos{};
    Float3 target{};
    Float3 up{0.0f, 1.0f, 0.0f};
    float fovy_deg = 45.0f;
    Float3 sun_direction{0.4f, 0.8f, -0.2f};
};

struct ProjectionView {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    Float3 view_direction{0.0f, -1.0f, 0.0f};
    Float3 sun_direction{0.4f, 0.8f, -0.2f};
};

Result<std::vector<std::uint8_t>> render_perspective(const SmokeVolume& volume, const PerspectiveView& view,
                                                     const SmokeRenderSettings& settings);
Result<std::vector<std::uint8_t>> render_projection(const SmokeVolume& volume, const ProjectionView& view,
                                                    const SmokeRenderSettings& settings);

}  // namespace qv::simulation::smoke::render
