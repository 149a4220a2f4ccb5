// Where each mip of each layer's page table lies in the GPU page table,
// the texels written there, and how a level is cut into writes. All mips
// of a layer share one texture level: mip 0 in the top-left pw x ph
// region, mips 1, 2, ... left to right in one row below it.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "terrain/material_vt/runtime.hpp"

namespace qv::terrain::material_vt {

inline constexpr std::uint64_t kPageTableTexelBytes = 16;
// Each write carries at most this many bytes (a single row may exceed it).
inline constexpr std::uint64_t kPageTableWriteBytes = 8u << 20;

struct TexelOrigin {
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    bool operator==(const TexelOrigin&) const = default;
};

// base = (pw, ph), the smallest powers of two covering the mip-0 tiles.
TexelOrigin page_table_mip_origin(std::pair<std::uint32_t, std::uint32_t> base, std::uint32_t mip) noexcept;

// The texture's width and height for all mips of a layer.
std::array<std::uint32_t, 2> page_table_texture_size(std::pair<std::uint32_t, std::uint32_t> base,
                                                     std::uint32_t mip_count) noexcept;

// Four floats per entry: atlas u, atlas v, 1.0 when resident (whatever
// the non-zero word) else 0.0, and the fourth value unchanged.
std::vector<float> page_table_texels(std::span<const PageTableEntry> entries);

// One write of whole rows of a level into the page table.
struct PageTableWrite {
    std::uint32_t level = 0;
    std::uint32_t layer = 0;
    TexelOrigin origin;           // texel of the write's first row
    std::uint32_t width = 0;      // texels per row: the tiles across the mip
    std::uint32_t rows = 0;
    std::uint64_t first_row = 0;  // within the level
};

// min(ny, max(1, 8 MiB / (nx * 16))).
std::uint32_t page_table_rows_per_write(std::uint32_t nx, std::uint32_t ny) noexcept;

// The writes of one level of a runtime laid out with this geometry.
std::vector<PageTableWrite> plan_level_writes(std::uint32_t level, std::uint32_t mip_count, std::uint32_t tiles_x,
                                              std::uint32_t tiles_y, std::pair<std::uint32_t, std::uint32_t> base);

// Takes the dirty levels (leaving none) and plans their writes, levels in
// ascending order.
std::vector<PageTableWrite> take_page_table_writes(TerrainMaterialVTRuntime& runtime);

}  // namespace qv::terrain::material_vt
