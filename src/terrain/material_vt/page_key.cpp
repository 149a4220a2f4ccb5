#include "terrain/material_vt/page_key.hpp"

#include <array>
#include <functional>
#include <limits>

namespace qv::terrain::material_vt {

std::string debug_text(const PageKey& key) {
    return "PageKey { family: " + std::to_string(key.family) + ", mip: " + std::to_string(key.mip) +
           ", x: " + std::to_string(key.x) + ", y: " + std::to_string(key.y) + " }";
}

std::size_t PageKeyHash::operator()(const PageKey& key) const noexcept {
    const std::uint64_t packed = (std::uint64_t{key.family} << 56) ^ (std::uint64_t{key.mip} << 48) ^
                                 (std::uint64_t{key.x} << 24) ^ std::uint64_t{key.y};
    return std::hash<std::uint64_t>{}(packed);
}

namespace {
constexpr std::array<std::string_view, 5> kPageFormatNames{"Bc7Srgb", "Bc5Unorm", "Bc7Unorm", "Rgba8Srgb",
                                                           "R32Float"};
}

std::string_view debug_name(PageFormat format) noexcept {
    return kPageFormatNames[static_cast<std::size_t>(format)];
}

std::optional<PageFormat> page_format_from_tag(std::uint8_t tag) noexcept {
    if (tag < 1 || tag > kPageFormatNames.size()) return std::nullopt;
    return static_cast<PageFormat>(tag - 1);
}

std::optional<PageFormat> native_page_format(std::uint32_t family) noexcept {
    if (family > 2) return std::nullopt;
    return static_cast<PageFormat>(family);
}

std::uint64_t page_payload_bytes(PageFormat format, std::uint32_t width, std::uint32_t height) noexcept {
    // Each pair of factors fits 64 bits; the last factor may not.
    std::uint64_t units = 0, unit_bytes = 0;
    switch (format) {
        case PageFormat::Bc7Srgb:
        case PageFormat::Bc5Unorm:
        case PageFormat::Bc7Unorm:
            units = ((std::uint64_t{width} + 3) / 4) * ((std::uint64_t{height} + 3) / 4);
            unit_bytes = 16;
            break;
        case PageFormat::Rgba8Srgb:
        case PageFormat::R32Float:
            units = std::uint64_t{width} * height;
            unit_bytes = 4;
            break;
    }
    std::uint64_t bytes = 0;
    return __builtin_mul_overflow(units, unit_bytes, &bytes) ? std::numeric_limits<std::uint64_t>::max() : bytes;
}

Result<PageBytes> PageBytes::create(PageFormat format, std::uint32_t width, std::uint32_t height,
                                    std::vector<std::uint8_t> bytes) {
    const std::uint64_t expected = page_payload_bytes(format, width, height);
    if (bytes.size() != expected)
        return unexpected(Error::invalid_data(std::string(debug_name(format)) + " page payload mismatch: got " +
                                              std::to_string(bytes.size()) + " bytes, expected " +
                                              std::to_string(expected)));
    PageBytes page;
    page.content_hash = foundation::crypto::sha256(bytes);
    page.bytes = std::move(bytes);
    page.width = width;
    page.height = height;
    page.format = format;
    return page;
}

namespace {
std::uint32_t spread_low16(std::uint32_t v) noexcept {
    v &= 0xFFFFu;
    v = (v | (v << 8)) & 0x00FF00FFu;
    v = (v | (v << 4)) & 0x0F0F0F0Fu;
    v = (v | (v << 2)) & 0x33333333u;
    v = (v | (v << 1)) & 0x55555555u;
    return v;
}
}  // namespace

std::uint32_t morton2(std::uint32_t x, std::uint32_t y) noexcept { return spread_low16(x) | (spread_low16(y) << 1); }

}  // namespace qv::terrain::material_vt
