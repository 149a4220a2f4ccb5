#include "terrain/material_vt/page_table_layout.hpp"

#include <algorithm>
#include <limits>

namespace qv::terrain::material_vt {

namespace {
constexpr std::uint64_t kU32MaxLayout = std::numeric_limits<std::uint32_t>::max();

std::uint64_t mip_width(std::uint32_t pw, std::uint32_t k) noexcept {
    return std::max<std::uint64_t>(1, pw >> std::min<std::uint32_t>(k, 31));
}
}  // namespace

TexelOrigin page_table_mip_origin(std::pair<std::uint32_t, std::uint32_t> base, std::uint32_t mip) noexcept {
    if (mip == 0) return {0, 0};
    std::uint64_t x = 0;
    for (std::uint32_t k = 1; k < mip && x < kU32MaxLayout; ++k) x += mip_width(base.first, k);
    return {static_cast<std::uint32_t>(std::min(x, kU32MaxLayout)), base.second};
}

std::array<std::uint32_t, 2> page_table_texture_size(std::pair<std::uint32_t, std::uint32_t> base,
                                                     std::uint32_t mip_count) noexcept {
    if (mip_count < 2) return {base.first, base.second};
    std::uint64_t row = 0;
    for (std::uint32_t m = 1; m < mip_count && row < kU32MaxLayout; ++m) row += mip_width(base.first, m);
    const std::uint64_t width = std::max<std::uint64_t>(base.first, std::min(row, kU32MaxLayout));
    return {static_cast<std::uint32_t>(width), base.second + (base.second + 1) / 2};
}

std::vector<float> page_table_texels(std::span<const PageTableEntry> entries) {
    std::vector<float> texels;
    texels.reserve(entries.size() * 4);
    for (const PageTableEntry& e : entries) {
        texels.push_back(e.u);
        texels.push_back(e.v);
        texels.push_back(e.resident != 0 ? 1.0f : 0.0f);
        texels.push_back(e.w);
    }
    return texels;
}

std::uint32_t page_table_rows_per_write(std::uint32_t nx, std::uint32_t ny) noexcept {
    const std::uint64_t row_bytes = std::uint64_t{nx} * kPageTableTexelBytes;
    const std::uint64_t rows = row_bytes == 0 ? 1 : std::max<std::uint64_t>(1, kPageTableWriteBytes / row_bytes);
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(ny, rows));
}

std::vector<PageTableWrite> plan_level_writes(std::uint32_t level, std::uint32_t mip_count, std::uint32_t tiles_x,
                                              std::uint32_t tiles_y, std::pair<std::uint32_t, std::uint32_t> base) {
    const std::uint32_t mips = std::max<std::uint32_t>(mip_count, 1);
    const std::uint32_t mip = level % mips, layer = level / mips;
    const std::uint32_t nx = tiles_at_mip(tiles_x, mip), ny = tiles_at_mip(tiles_y, mip);
    const TexelOrigin origin = page_table_mip_origin(base, mip);
    const std::uint32_t chunk = page_table_rows_per_write(nx, ny);
    std::vector<PageTableWrite> writes;
    for (std::uint64_t row = 0; row < ny; row += chunk) {
        const auto rows = static_cast<std::uint32_t>(std::min<std::uint64_t>(chunk, ny - row));
        writes.push_back({level, layer, {origin.x, static_cast<std::uint32_t>(origin.y + row)}, nx, rows, row});
    }
    return writes;
}

std::vector<PageTableWrite> take_page_table_writes(TerrainMaterialVTRuntime& rt) {
    const std::set<std::uint32_t> levels = std::move(rt.dirty_levels);
    rt.dirty_levels.clear();
    std::vector<PageTableWrite> writes;
    for (const std::uint32_t level : levels) {
        if (level >= rt.page_tables.size()) continue;
        auto planned = plan_level_writes(level, rt.mip_count, rt.tiles_x, rt.tiles_y, rt.page_table_base_size);
        writes.insert(writes.end(), planned.begin(), planned.end());
    }
    return writes;
}

}  // namespace qv::terrain::material_vt
