// The records that cross the page-store interface: the key of one page of
// one store, the pixel formats a page can be stored in, and a page's
// payload with its content hash.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/core/error.hpp"
#include "foundation/core/result.hpp"
#include "foundation/crypto/sha256.hpp"

namespace qv::terrain::material_vt {

// Material families: 0 albedo, 1 normal, 2 mask.
struct PageKey {
    std::uint8_t family = 0;
    std::uint8_t mip = 0;  // 0 = full resolution
    std::uint32_t x = 0;   // page column at that mip
    std::uint32_t y = 0;   // page row at that mip

    bool operator==(const PageKey&) const = default;
};

// "PageKey { family: 0, mip: 1, x: 2, y: 3 }": the form messages embed.
std::string debug_text(const PageKey& key);

struct PageKeyHash {
    std::size_t operator()(const PageKey& key) const noexcept;
};

// In tag order: a store file tags each page with its position plus one.
enum class PageFormat : std::uint8_t { Bc7Srgb, Bc5Unorm, Bc7Unorm, Rgba8Srgb, R32Float };

// "Bc7Srgb", "Bc5Unorm", ...
std::string_view debug_name(PageFormat format) noexcept;
std::optional<PageFormat> page_format_from_tag(std::uint8_t tag) noexcept;
// The format a family's pages are packed in natively: the family index
// doubles as the format index (albedo BC7 sRGB, normal BC5, mask BC7).
std::optional<PageFormat> native_page_format(std::uint32_t family) noexcept;
// Payload bytes of a w x h page: 16 per 4 x 4 block for the block formats,
// 4 per texel otherwise; 2^64 - 1, which no payload can match, when that
// passes 64 bits.
std::uint64_t page_payload_bytes(PageFormat format, std::uint32_t width, std::uint32_t height) noexcept;

struct PageBytes {
    std::vector<std::uint8_t> bytes;
    foundation::crypto::Sha256Digest content_hash{};  // SHA-256 of `bytes`
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    PageFormat format = PageFormat::Rgba8Srgb;

    // Refuses a payload whose length does not fit the format and size
    // ("Bc7Srgb page payload mismatch: got 100 bytes, expected 64").
    static Result<PageBytes> create(PageFormat format, std::uint32_t width, std::uint32_t height,
                                    std::vector<std::uint8_t> bytes);
};

// Interleaves the low 16 bits of x into the even bits and the low 16 bits
// of y into the odd bits: pages close in space sit close in the directory.
std::uint32_t morton2(std::uint32_t x, std::uint32_t y) noexcept;

}  // namespace qv::terrain::material_vt
