// The page-store interface every material page source implements (a store
// file on disk, an image registered from Python), with the geometry of the
// virtual image a store describes and the plan of which pages a store file
// must hold.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "foundation/core/error.hpp"
#include "foundation/core/result.hpp"
#include "foundation/crypto/sha256.hpp"
#include "terrain/material_vt/page_key.hpp"

namespace qv::terrain::material_vt {

struct PageStoreMetadata {
    std::uint64_t virtual_width = 0;   // mip 0, texels
    std::uint64_t virtual_height = 0;
    std::uint64_t reserved = 0;        // carried from the store file, not interpreted
    std::uint32_t tile_size = 0;       // page interior; 0 = no tiling bound yet
    std::uint32_t tile_border = 0;     // texels on each side of the interior
    std::uint32_t family_count = 0;
    bool flag = false;                 // carried from the store file, not interpreted
};

// Pages per row and column at mip 0 (at least 1 each, clamped to 32 bits).
std::uint32_t store_tiles_x(const PageStoreMetadata& metadata) noexcept;
std::uint32_t store_tiles_y(const PageStoreMetadata& metadata) noexcept;
// Levels of a grid whose larger side has `tiles` pages, halving with
// rounding up until one page is left: 1 for one tile, 3 for three.
std::uint32_t mip_levels_for_tiles(std::uint32_t tiles) noexcept;
// mip_levels_for_tiles(max(tiles_x, tiles_y)).
std::uint32_t store_mip_levels(const PageStoreMetadata& metadata) noexcept;
// max(1, ceil(tiles / 2^mip)), the shift clamped to 63.
std::uint32_t store_page_grid(std::uint32_t tiles, std::uint32_t mip) noexcept;

// Which pages a store file promises: every page from `coarse_min_mip` up,
// and a centred window of `detail_window` pages per side at mips
// 0..=detail_max_mip (0 = no window).
struct MaterializationPlan {
    std::uint32_t coarse_min_mip = 0;
    std::uint32_t detail_max_mip = 0;
    std::uint32_t detail_window = 0;

    Result<void> validate(const PageStoreMetadata& metadata) const;
};

// How many pages of (family, mip) a store holds in the rectangle at
// (x0, y0) of w x h pages.
using RegionCounter = std::function<std::uint64_t(std::uint32_t family, std::uint32_t mip, std::uint32_t x0,
                                                  std::uint32_t y0, std::uint32_t w, std::uint32_t h)>;

// Counts, region by region, the pages the store holds; the first region
// with a page missing fails.
Result<void> validate_materialization(const MaterializationPlan& plan, const PageStoreMetadata& metadata,
                                      const RegionCounter& count_present);

// A counter that asks `present` page by page: for stores whose regions are
// small. A store file counts its directory instead, since a hostile header
// can declare a grid of billions of pages.
RegionCounter count_by_presence(std::function<bool(const PageKey&)> present);

class VirtualTextureStore {
public:
    virtual ~VirtualTextureStore() = default;

    virtual Result<PageBytes> page(const PageKey& key) const = 0;
    virtual const PageStoreMetadata& metadata() const = 0;
    virtual const foundation::crypto::Sha256Digest& content_hash() const = 0;
    virtual std::uint64_t page_count() const = 0;
    virtual bool contains(const PageKey& key) const = 0;
    virtual std::uint32_t min_materialized_mip() const { return 0; }
    // Nothing when the store already has this geometry, a new store when it
    // can be cut anew, otherwise an error. A packed store cannot change.
    virtual Result<std::optional<std::shared_ptr<VirtualTextureStore>>> rebind_tile_geometry(
        std::uint32_t tile_size, std::uint32_t tile_border) const;
};

using SharedPageStore = std::shared_ptr<VirtualTextureStore>;

}  // namespace qv::terrain::material_vt
