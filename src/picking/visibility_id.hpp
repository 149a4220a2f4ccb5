// The visibility buffer's texels as picking reports them: 0 is background,
// any other value v carries v - 1 = tile identity << 16 | triangle index.
// The offset by one keeps tile 0's first triangle apart from background.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "core/error.hpp"
#include "core/result.hpp"

namespace qv::picking {

struct VisibilityIdentity {
    std::uint32_t tile_id = 0;
    std::uint32_t triangle_id = 0;

    bool operator==(const VisibilityIdentity&) const = default;
};

// None for background; otherwise both 16-bit halves, undivided.
std::optional<VisibilityIdentity> decode_visibility_id(std::uint32_t value) noexcept;

// Every pixel must lie inside the visibility texture before any readback is
// recorded, so a bad request costs no GPU work.
Result<void> check_visibility_pick_pixels(std::span<const std::array<std::uint32_t, 2>> pixels,
                                          std::uint32_t width, std::uint32_t height);

}  // namespace qv::picking
