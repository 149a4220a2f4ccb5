// The launch settings of one viewer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace qv::viewer {

// Defaults a viewer starts from; construction derives the present mode from vsync, and zfar both
// limits the shadow distance and feeds the composite.
struct ViewerConfig {
    std::string title = "quarvex viewer";
    std::uint32_t width = 1280;
    std::uint32_t height = 720;
    bool vsync = true;
    float fov_deg = 45.0f;
    float znear = 0.1f;
    float zfar = 1000.0f;
    std::optional<std::uint32_t> snapshot_width;
    std::optional<std::uint32_t> snapshot_height;
};

}  // namespace qv::viewer
