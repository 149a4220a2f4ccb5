/*
 * Sizes a point buffer and packs it into one of two float layouts. Both take their anchor through
 * the same acceptance test: the 6-float path tests the caller's anchor and delegates the packing,
 * while the viewer path tests the first point and packs here. Nothing modifies the buffer.
 */
#include "points/cloud/point_layouts.hpp"

#include <algorithm>
#include <cmath>

namespace qv::points::cloud {

namespace {

// The value the point buffer's own interleave ignores in the anchor.
constexpr double kUnreadAnchorValue = 1000.0;

std::array<double, 4> anchor_argument(const foundation::math::DVec3& anchor) noexcept {
    return {anchor[0], anchor[1], anchor[2], kUnreadAnchorValue};
}

}  // namespace

// Counts elements in use, not reserved capacity: 2 coloured points take 6 * 8 + 6 = 54 bytes.
std::uint64_t cpu_byte_size(const PointBuffer& buffer) noexcept {
    return 8 * std::uint64_t{buffer.positions.size()} + (buffer.colors ? buffer.colors->size() : 0);
}

std::uint64_t gpu_byte_size(const PointBuffer& buffer) noexcept {
    return sizeof(float) * kPointRecordFloats * std::uint64_t{buffer.point_count};
}

std::string describe(const PointBuffer& buffer) {
    return "PointBuffer(point_count=" + std::to_string(buffer.point_count) +
           ", cpu_bytes=" + std::to_string(cpu_byte_size(buffer)) +
           ", gpu_bytes=" + std::to_string(gpu_byte_size(buffer)) + ")";
}

// Finiteness is tested first because an infinite coordinate would otherwise pass as far away.
// (1000, 0, 0) yields the origin, (1001, 0, 0) yields itself.
foundation::math::DVec3 accepted_anchor(const foundation::math::DVec3& candidate) noexcept {
    const bool finite = std::isfinite(candidate[0]) && std::isfinite(candidate[1]) && std::isfinite(candidate[2]);
    if (!finite) return {0.0, 0.0, 0.0};
    return length(candidate) > kAnchorDistance ? candidate : foundation::math::DVec3{0.0, 0.0, 0.0};
}

foundation::math::DVec3 implicit_anchor(const PointBuffer& buffer) noexcept {
    if (buffer.positions.size() < 3) return {0.0, 0.0, 0.0};
    return accepted_anchor({buffer.positions[0], buffer.positions[1], buffer.positions[2]});
}

std::vector<float> interleave_anchored(const PointBuffer& buffer, const foundation::math::DVec3& anchor) {
    return buffer.create_gpu_buffer_anchored(anchor_argument(accepted_anchor(anchor)));
}

std::vector<float> interleave_viewer(const PointBuffer& buffer, const foundation::math::DVec3& bounds_min, const foundation::math::DVec3& bounds_max) {
    const foundation::math::DVec3 anchor = implicit_anchor(buffer);
    const double lo = bounds_min[1];
    // The floor avoids dividing by zero for a flat cloud. With bounds 10 to 30, y = 15 gives 5 /
    // 20 = 0.25.
    const double range = std::max(bounds_max[1] - lo, 0.001);
    std::vector<float> out;
    out.reserve(buffer.point_count * kViewerRecordFloats);
    for (std::size_t k = 0; k < buffer.point_count; ++k) {
        // Read without a bounds check, so positions must hold three values for each counted point,
        // as PointBuffer::create establishes.
        const double* p = &buffer.positions[3 * k];
        for (std::size_t c = 0; c < 3; ++c) out.push_back(static_cast<float>(p[c] - anchor[c]));
        double elevation = (p[1] - lo) / range;
        // Comparisons leave a NaN as it is.
        if (elevation < 0.0) elevation = 0.0;
        if (elevation > 1.0) elevation = 1.0;
        out.push_back(static_cast<float>(elevation));
        for (std::size_t c = 0; c < 3; ++c) {
            const std::size_t i = 3 * k + c;
            const bool present = buffer.colors && i < buffer.colors->size();
            // The inner fallback serves a colour array that is too short, the outer one a cloud
            // without colours; both give 1.0.
            out.push_back(buffer.colors ? static_cast<float>(present ? (*buffer.colors)[i] : 255) / 255.0f : 1.0f);
        }
        // These five values complete the record: 3 + 1 + 3 + 5 = kViewerRecordFloats. Adding a
        // field means changing that constant too.
        out.insert(out.end(), {0.5f, 1.0f, 0.0f, 0.0f, 0.0f});
    }
    return out;
}

}  // namespace qv::points::cloud
