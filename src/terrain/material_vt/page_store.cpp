#include "terrain/material_vt/page_store.hpp"

#include <algorithm>
#include <bit>
#include <limits>
#include <string>

namespace qv::terrain::material_vt {

namespace {

constexpr std::uint64_t kU32Max = std::numeric_limits<std::uint32_t>::max();

std::uint32_t tiles_along(std::uint64_t texels, std::uint32_t tile_size) noexcept {
    const std::uint64_t tile = std::max<std::uint32_t>(tile_size, 1);
    const std::uint64_t tiles = texels / tile + (texels % tile != 0 ? 1 : 0);
    return static_cast<std::uint32_t>(std::clamp<std::uint64_t>(tiles, 1, kU32Max));
}

}  // namespace

std::uint32_t store_tiles_x(const PageStoreMetadata& metadata) noexcept {
    return tiles_along(metadata.virtual_width, metadata.tile_size);
}

std::uint32_t store_tiles_y(const PageStoreMetadata& metadata) noexcept {
    return tiles_along(metadata.virtual_height, metadata.tile_size);
}

std::uint32_t mip_levels_for_tiles(std::uint32_t tiles) noexcept {
    // ceil(log2(tiles)) + 1: the coarsest level is a single page.
    return tiles < 2 ? 1 : static_cast<std::uint32_t>(std::bit_width(tiles - 1)) + 1;
}

std::uint32_t store_mip_levels(const PageStoreMetadata& metadata) noexcept {
    return mip_levels_for_tiles(std::max(store_tiles_x(metadata), store_tiles_y(metadata)));
}

std::uint32_t store_page_grid(std::uint32_t tiles, std::uint32_t mip) noexcept {
    const std::uint32_t shift = std::min<std::uint32_t>(mip, 63);
    if (shift >= 32) return 1;
    const std::uint64_t n = std::uint64_t{1} << shift;
    return static_cast<std::uint32_t>(std::max<std::uint64_t>(1, (tiles + n - 1) / n));
}

Result<void> MaterializationPlan::validate(const PageStoreMetadata& metadata) const {
    const std::uint32_t levels = store_mip_levels(metadata);
    if (coarse_min_mip > levels)
        return unexpected(Error::invalid_data("materialization plan coarse_min_mip " + std::to_string(coarse_min_mip) +
                                              " exceeds the store's " + std::to_string(levels) + " mip levels"));
    if (detail_window == 0) return {};
    if (coarse_min_mip == 0)
        return unexpected(Error::invalid_data(
            "materialization plan declares a detail window but coarse_min_mip 0 already materializes every page"));
    if (detail_max_mip >= coarse_min_mip)
        return unexpected(Error::invalid_data("materialization plan detail_max_mip " + std::to_string(detail_max_mip) +
                                              " must be below coarse_min_mip " + std::to_string(coarse_min_mip)));
    return {};
}

namespace {

struct PlanRegion {
    std::uint32_t family, mip, x0, y0, w, h;
};

// Where a window of `window` pages centred in a grid of `grid` pages starts.
std::uint32_t centred_start(std::uint32_t grid, std::uint32_t window, std::uint32_t clipped) noexcept {
    const std::int64_t start = std::int64_t{grid / 2} - std::int64_t{window / 2};
    return static_cast<std::uint32_t>(std::min<std::int64_t>(std::max<std::int64_t>(start, 0), grid - clipped));
}

}  // namespace

Result<void> validate_materialization(const MaterializationPlan& plan, const PageStoreMetadata& metadata,
                                      const RegionCounter& count_present) {
    if (metadata.family_count == 0) return {};
    const std::uint32_t tiles_x = store_tiles_x(metadata);
    const std::uint32_t tiles_y = store_tiles_y(metadata);
    const std::uint32_t levels = store_mip_levels(metadata);
    const std::uint32_t lim = std::min(levels, plan.coarse_min_mip);
    const std::uint32_t families = std::min<std::uint32_t>(metadata.family_count, 255);

    std::vector<PlanRegion> regions;
    for (std::uint32_t family = 0; family < families; ++family) {
        if (plan.detail_window != 0 && plan.coarse_min_mip != 0 && lim > 0) {
            const std::uint32_t last = std::min(lim - 1, plan.detail_max_mip);
            for (std::uint32_t m = 0; m <= last; ++m) {
                const std::uint32_t gx = store_page_grid(tiles_x, m), gy = store_page_grid(tiles_y, m);
                const std::uint32_t w = std::min(plan.detail_window, gx), h = std::min(plan.detail_window, gy);
                regions.push_back({family, m, centred_start(gx, plan.detail_window, w),
                                   centred_start(gy, plan.detail_window, h), w, h});
            }
        }
        if (plan.coarse_min_mip < levels) {
            for (std::uint32_t m = lim; m < levels; ++m)
                regions.push_back({family, m, 0, 0, store_page_grid(tiles_x, m), store_page_grid(tiles_y, m)});
        }
    }
    for (const PlanRegion& r : regions) {
        const std::uint64_t found = count_present(r.family, r.mip, r.x0, r.y0, r.w, r.h);
        const std::uint64_t wanted = std::uint64_t{r.w} * r.h;
        if (found != wanted)
            return unexpected(Error::invalid_data(
                "VT store declares min_materialized_mip " + std::to_string(plan.coarse_min_mip) + " but family " +
                std::to_string(r.family) + " mip " + std::to_string(r.mip) + " has " + std::to_string(found) + "/" +
                std::to_string(wanted) + " pages"));
    }
    return {};
}

RegionCounter count_by_presence(std::function<bool(const PageKey&)> present) {
    return [present = std::move(present)](std::uint32_t family, std::uint32_t mip, std::uint32_t x0, std::uint32_t y0,
                                          std::uint32_t w, std::uint32_t h) {
        std::uint64_t found = 0;
        for (std::uint64_t y = y0; y < std::uint64_t{y0} + h; ++y)
            for (std::uint64_t x = x0; x < std::uint64_t{x0} + w; ++x)
                if (present(PageKey{static_cast<std::uint8_t>(family), static_cast<std::uint8_t>(mip),
                                    static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y)}))
                    ++found;
        return found;
    };
}

Result<std::optional<std::shared_ptr<VirtualTextureStore>>> VirtualTextureStore::rebind_tile_geometry(
    std::uint32_t tile_size, std::uint32_t tile_border) const {
    const PageStoreMetadata& meta = metadata();
    if (meta.tile_size == tile_size && meta.tile_border == tile_border)
        return std::optional<std::shared_ptr<VirtualTextureStore>>{};
    return unexpected(Error::invalid_argument(
        "VT store is packed with " + std::to_string(meta.tile_size) + "-texel tiles (+" +
        std::to_string(meta.tile_border) + " border); the render params ask for " + std::to_string(tile_size) +
        " (+" + std::to_string(tile_border) + ")"));
}

}  // namespace qv::terrain::material_vt
