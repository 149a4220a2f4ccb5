// Hand-built page-store files: a header and directory written field by
// field, so that each test can break exactly one thing.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <vector>

#include "foundation/crypto/sha256.hpp"
#include "terrain/material_vt/store_file.hpp"
#include "support/files.hpp"
#include "terrain/cache/le_bytes.hpp"

namespace qv::terrain::material_vt::testing {

struct StorePage {
    std::uint8_t family = 0, mip = 0, format_tag = 4;  // Rgba8Srgb
    std::uint32_t x = 0, y = 0;
    std::uint16_t width = 4, height = 4;
    std::vector<std::uint8_t> payload;  // filled with `fill` when empty
    std::uint8_t fill = 0x40;
    // Overrides of what the directory says; unset means the true value.
    std::optional<std::uint64_t> offset;
    std::optional<std::uint32_t> stored_len, raw_len;
    bool corrupt_hash = false;
};

struct StoreSpec {
    std::array<char, 8> magic{'Q', 'V', 'X', 'V', 'T', '1', 0, 0};
    std::uint32_t version = 2, header_size = 96;
    std::uint32_t tile_size = 4, tile_border = 0, family_count = 3;
    std::uint8_t flags = 0;
    std::uint64_t virtual_width = 4, virtual_height = 4;
    std::optional<std::uint64_t> page_count;  // unset: the number of pages
    std::uint64_t directory_offset = 96;
    std::optional<std::uint64_t> data_offset;  // unset: right after the directory
    std::uint64_t reserved = 0;
    std::uint32_t coarse_min_mip = 0, detail_max_mip = 0, detail_window = 0;
    std::vector<StorePage> pages;
    // 64-bit words written over the finished file at these offsets: for
    // headers that lie about where things are.
    std::vector<std::pair<std::size_t, std::uint64_t>> patches;
};

inline std::vector<std::uint8_t> page_payload(const StorePage& page) {
    if (!page.payload.empty()) return page.payload;
    return std::vector<std::uint8_t>(std::size_t{page.width} * page.height * 4, page.fill);
}

inline std::vector<std::uint8_t> build_store(const StoreSpec& spec) {
    using terrain::cache::append_le_u32;
    using terrain::cache::append_le_u64;
    std::vector<std::uint8_t> out(spec.magic.begin(), spec.magic.end());
    append_le_u32(out, spec.version);
    append_le_u32(out, spec.header_size);
    append_le_u32(out, spec.tile_size);
    append_le_u32(out, spec.tile_border);
    append_le_u32(out, spec.family_count);
    out.insert(out.end(), {spec.flags, 0, 0, 0});
    append_le_u64(out, spec.virtual_width);
    append_le_u64(out, spec.virtual_height);
    append_le_u64(out, spec.page_count.value_or(spec.pages.size()));
    append_le_u64(out, spec.directory_offset);
    const std::uint64_t data_offset = spec.data_offset.value_or(spec.directory_offset + 64 * spec.pages.size());
    append_le_u64(out, data_offset);
    append_le_u64(out, spec.reserved);
    append_le_u32(out, spec.coarse_min_mip);
    append_le_u32(out, spec.detail_max_mip);
    append_le_u32(out, spec.detail_window);
    append_le_u32(out, 0);
    out.resize(spec.directory_offset, 0);

    std::vector<std::uint8_t> data;
    for (const StorePage& page : spec.pages) {
        const std::vector<std::uint8_t> payload = page_payload(page);
        foundation::crypto::Sha256Digest hash = foundation::crypto::sha256(payload);
        if (page.corrupt_hash) hash[0] ^= 0xFF;
        out.insert(out.end(), {page.family, page.mip, page.format_tag, 0});
        append_le_u32(out, page.x);
        append_le_u32(out, page.y);
        out.insert(out.end(), {static_cast<std::uint8_t>(page.width), static_cast<std::uint8_t>(page.width >> 8),
                               static_cast<std::uint8_t>(page.height), static_cast<std::uint8_t>(page.height >> 8)});
        append_le_u64(out, page.offset.value_or(data_offset + data.size()));
        append_le_u32(out, page.stored_len.value_or(static_cast<std::uint32_t>(payload.size())));
        append_le_u32(out, page.raw_len.value_or(static_cast<std::uint32_t>(payload.size())));
        out.insert(out.end(), hash.begin(), hash.end());
        data.insert(data.end(), payload.begin(), payload.end());
    }
    out.resize(std::max<std::uint64_t>(out.size(), data_offset), 0);
    out.insert(out.end(), data.begin(), data.end());
    for (const auto& [at, value] : spec.patches)
        for (std::size_t i = 0; i < 8; ++i) out[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
    return out;
}

// One page per family at mip 0 of a 4 x 4 virtual image in 4-texel tiles.
inline StoreSpec one_page_per_family() {
    StoreSpec spec;
    for (std::uint8_t family = 0; family < 3; ++family) {
        StorePage page;
        page.family = family;
        page.fill = static_cast<std::uint8_t>(0x10 * (family + 1));
        spec.pages.push_back(page);
    }
    return spec;
}

}  // namespace qv::terrain::material_vt::testing
