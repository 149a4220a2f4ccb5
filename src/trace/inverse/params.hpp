// The one record that describes an inverse solve or a primal render: the
// observed image, the height field and its albedo, the optional environment
// image, the camera, the initial sun and sky, the sampling and optimiser
// settings and three switches. It is checked before any GPU object exists
// and never changed afterwards.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "foundation/core/error.hpp"

namespace qv::trace::inverse {

struct InverseEnvMap {
    std::vector<float> data;  // three floats per sample, row-major
    std::uint32_t env_w = 0;
    std::uint32_t env_h = 0;
};

struct InverseCamera {
    std::array<float, 3> origin{0.0f, 50.0f, 120.0f};
    std::array<float, 3> look_at{0.0f, 0.0f, 0.0f};
    std::array<float, 3> up{0.0f, 1.0f, 0.0f};
    float fov_y = 45.0f;  // degrees
    float exposure = 1.0f;
};

struct InverseSolveDesc {
    std::vector<float> heights;         // dem_w values per row, dem_h rows
    std::vector<std::uint8_t> target_rgba;  // RGBA8, row-major (empty for the primal render)
    std::vector<float> albedo;          // linear rgb per height texel
    std::optional<InverseEnvMap> env_map;
    std::array<float, 2> spacing{1.0f, 1.0f};  // x between columns, z between rows
    std::uint32_t dem_w = 0;
    std::uint32_t dem_h = 0;
    float exaggeration = 1.0f;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    InverseCamera camera;
    std::array<float, 3> sun_dir{0.0f, 1.0f, 0.0f};  // toward the sun, any length
    float sun_intensity = 1.0f;
    float turbidity = 2.0f;
    std::array<float, 3> sun_color{1.0f, 1.0f, 1.0f};
    float env_intensity = 1.0f;
    std::uint32_t iters = 1;
    std::uint32_t spp = 1;
    std::uint32_t frames = 1;
    // Bounds the retained per-frame reservoir snapshots.
    std::uint32_t tile_size = 8;
    std::uint32_t seed = 0;
    float lr_albedo = 0.0f;
    float lr_sun = 0.0f;
    float lr_turbidity = 0.0f;
    float early_stop_tol = 0.0f;
    std::uint32_t early_stop_patience = 0;  // 0 behaves as 1
    bool spatial_reuse = false;
    bool edge_term = false;
    bool score_correction = false;
};

// The first failing check as a Render error; the descriptor is only read.
Result<void> validate_solve_desc(const InverseSolveDesc& desc);

}  // namespace qv::trace::inverse
