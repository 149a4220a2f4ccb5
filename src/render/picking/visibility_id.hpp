// The visibility buffer's texels as picking reports them: 0 is background,
// any other value v carries v - 1 = tile identity << 16 | triangle index.
// The offset by one keeps tile 0's first triangle apart from background.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "foundation/core/error.hpp"
#include "foundation/core/result.hpp"

namespace qv::render::picking {

struct VisibilityIdentity {
    std::uint32_t tile_id = 0;
    std::uint32_t triangle_id = 0;

    bool operator==(const VisibilityIdentity&) const = default;
};

// The texel the visibility write gives a triangle: the draw instance's tile
// record identity (clipmap tile in bits 10 to 14, culling cell in bits 0 to
// 9) and level of detail, and the triangle's number within its draw, packed
// as tile << 27 | (level & 31) << 22 | ((cell << 12) + triangle) & 0x3FFFFF,
// plus one. The CPU reconstruction of a frame uses it so that its answers
// can be compared with the GPU's texel for texel.
std::uint32_t pack_visibility_id(std::uint32_t tile_record_id, std::uint32_t level,
                                 std::uint32_t triangle) noexcept;

// None for background; otherwise both 16-bit halves, undivided.
std::optional<VisibilityIdentity> decode_visibility_id(std::uint32_t value) noexcept;

// Every pixel must lie inside the visibility texture before any readback is
// recorded, so a bad request costs no GPU work.
Result<void> check_visibility_pick_pixels(std::span<const std::array<std::uint32_t, 2>> pixels,
                                          std::uint32_t width, std::uint32_t height);

}  // namespace qv::render::picking
