// A model of llvmpipe's post-transform vertex cache, for tests that count
// how often a draw's vertices are shaded. Measured on lavapipe (Mesa 22.3)
// with a vertex shader invocation query: the cache holds 256 vertices, each
// in the slot of its index modulo 256 ([0, 256, 1] repeated shades 0 and
// 256 every time), and is emptied at the start of every draw and every
// 1023 indices into it ([0, 1, 2] repeated 1023 times / 3 shades 3
// vertices, repeated 1026 / 3 times shades 6).
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <span>

namespace qv::testing {

inline constexpr std::size_t kVertexCacheSlots = 256;
inline constexpr std::size_t kVertexCacheSegmentIndices = 1023;

// How many times the device shades a vertex for one indexed draw of `indices`.
inline std::uint64_t simulated_vertex_shader_runs(std::span<const std::uint32_t> indices) {
    constexpr std::uint64_t kEmpty = std::numeric_limits<std::uint64_t>::max();
    std::array<std::uint64_t, kVertexCacheSlots> slots{};
    std::uint64_t runs = 0;
    for (std::size_t i = 0; i < indices.size(); ++i) {
        if (i % kVertexCacheSegmentIndices == 0) slots.fill(kEmpty);
        std::uint64_t& slot = slots[indices[i] % kVertexCacheSlots];
        if (slot == indices[i]) continue;
        slot = indices[i];
        ++runs;
    }
    return runs;
}

}  // namespace qv::testing
