// The size a snapshot is taken at and whether this device can take it. Very
// large requests are scaled down (keeping the aspect) to a pixel count a
// frame can hold; what is left must still fit one texture and be readable
// back through host-visible memory, else the request is refused up front
// instead of failing, or exhausting memory, in the frame that serves it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace qv::viewer {

struct SnapshotSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool operator==(const SnapshotSize&) const = default;
};

// Above this many pixels both sides are scaled by sqrt(limit / pixels).
inline constexpr double kMaxSnapshotPixels = 270000000.0;

// The set size when both sides are set, else the window's; past the pixel
// limit each side is multiplied by the factor, rounded down, at least 1.
SnapshotSize snapshot_size(std::optional<std::uint32_t> set_width, std::optional<std::uint32_t> set_height,
                           SnapshotSize window);

// "snapshot_rejected: size {w}x{h} not supported by this device" for a zero
// side, a side above the largest 2-D texture, or a readback the host-visible
// budget would refuse; nothing when the size can be taken.
std::optional<std::string> snapshot_size_refusal(SnapshotSize size, std::uint32_t max_texture_2d);

}  // namespace qv::viewer
