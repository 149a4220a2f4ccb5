#include "viewer/core/snapshot_size.hpp"

#include <cmath>

#include "gpu/resources/offscreen_limits.hpp"

namespace qv::viewer {

namespace {

std::uint32_t saturate_u32(float v) {
    if (!(v > 1.0f)) return 1;
    if (v >= 4294967295.0f) return 4294967295u;
    return static_cast<std::uint32_t>(v);
}

}  // namespace

SnapshotSize snapshot_size(std::optional<std::uint32_t> set_width, std::optional<std::uint32_t> set_height,
                           SnapshotSize window) {
    if (!set_width || !set_height) return window;
    SnapshotSize size{*set_width, *set_height};
    const double pixels = static_cast<double>(size.width) * static_cast<double>(size.height);
    if (pixels > kMaxSnapshotPixels) {
        const float s = static_cast<float>(std::sqrt(kMaxSnapshotPixels / pixels));
        size.width = saturate_u32(std::floor(static_cast<float>(size.width) * s));
        size.height = saturate_u32(std::floor(static_cast<float>(size.height) * s));
    }
    return size;
}

std::optional<std::string> snapshot_size_refusal(SnapshotSize size, std::uint32_t max_texture_2d) {
    const bool fits = size.width != 0 && size.height != 0 && size.width <= max_texture_2d &&
                      size.height <= max_texture_2d &&
                      gpu::resources::check_readback_budget("viewer_snapshot_readback", size.width, size.height).ok();
    if (fits) return std::nullopt;
    return "snapshot_rejected: size " + std::to_string(size.width) + "x" + std::to_string(size.height) +
           " not supported by this device";
}

}  // namespace qv::viewer
