#include "render/picking/visibility_id.hpp"

namespace qv::render::picking {

std::uint32_t pack_visibility_id(std::uint32_t tile_record_id, std::uint32_t level,
                                 std::uint32_t triangle) noexcept {
    const std::uint32_t tile = (tile_record_id >> 10) & 31u;
    const std::uint32_t cell = tile_record_id & 1023u;
    const std::uint32_t local = ((cell << 12) + triangle) & 0x3FFFFFu;
    return ((tile << 27) | ((level & 31u) << 22) | local) + 1u;
}

std::optional<VisibilityIdentity> decode_visibility_id(std::uint32_t value) noexcept {
    if (value == 0) return std::nullopt;
    const std::uint32_t packed = value - 1u;
    return VisibilityIdentity{packed >> 16, packed & 0xFFFFu};
}

Result<void> check_visibility_pick_pixels(std::span<const std::array<std::uint32_t, 2>> pixels,
                                          std::uint32_t width, std::uint32_t height) {
    for (const auto& [x, y] : pixels) {
        if (x >= width || y >= height) {
            // A runtime failure of the pick, not a malformed argument: the
            // texture's size is only known once a render has completed.
            return unexpected(Error::render("visibility pick coordinate is outside the texture"));
        }
    }
    return {};
}

}  // namespace qv::render::picking
