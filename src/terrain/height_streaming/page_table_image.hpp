// The byte image of the sparse height page table: the table that tells the
// terrain shader which height tiles are resident in the height mosaic and in
// which slot. It is a bounded open-addressing hash table keyed by tile, with
// linear probing, behind a 64-byte header that also carries the regional
// overview rectangle. The image is rebuilt from scratch on every change and
// depends only on the set of resident tiles, never on the order in which
// they became resident, so the GPU copy can always be replaced whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "foundation/core/error.hpp"
#include "foundation/core/result.hpp"
#include "terrain/height_streaming/mosaic_slot.hpp"
#include "terrain/height_streaming/page_residency.hpp"
#include "geo/height_tiles/tile_id.hpp"

namespace qv::terrain::height_streaming {

using geo::height_tiles::TileId;

// The `lod` word of a bucket that holds no tile.
inline constexpr std::uint32_t kHeightPageEmpty = 0xFFFFFFFFu;
inline constexpr std::size_t kPageTableHeaderBytes = 64;
inline constexpr std::size_t kPageTableBucketBytes = 32;

// The bucket hash the shader computes too; the home bucket is the hash
// masked by the bucket count less one.
std::uint32_t height_page_hash(const TileId& tile) noexcept;

// The capacity a table keeps for a requested one: a table always holds at
// least one page.
std::size_t page_table_capacity(std::size_t requested) noexcept;

// The next power of two of twice max(capacity, 1): the load factor never
// exceeds one half and the home bucket is a mask.
std::size_t page_table_bucket_count(std::size_t capacity) noexcept;

// Header plus buckets, the size of the GPU buffer.
std::size_t page_table_byte_size(std::size_t bucket_count) noexcept;

// The rectangle of the terrain's global UV square that the overview texture
// covers. When `valid` is false the overview covers the whole square; the
// four numbers are still published as given.
struct PageTableOverview {
    float u_min = 0.0f;
    float v_min = 0.0f;
    float u_max = 1.0f;
    float v_max = 1.0f;
    bool valid = false;

    friend bool operator==(const PageTableOverview&, const PageTableOverview&) = default;
};

// What a table is built for, fixed when it is created.
struct PageTableShape {
    // The largest number of resident pages the table must hold.
    std::size_t capacity = 1;
    // The finest level of the streamed tile pyramid.
    std::uint32_t target_lod = 0;
    // Texels per tile side in the mosaic.
    std::uint32_t tile_resolution = 0;
    // Mosaic size in texels.
    std::uint32_t atlas_width = 0;
    std::uint32_t atlas_height = 0;
    // Planetary streaming: the tiles are the globe's, and a frame binds the
    // regional overview (covering the overview rectangle) as its height
    // texture, so heights the tiles do not serve come from it.
    bool globe = false;
};

// Byte image of the WGSL header struct, sixteen 32-bit words.
struct HeightPageTableHeader {
    std::uint32_t enabled = 0;
    std::uint32_t root_ready = 0;
    std::uint32_t table_mask = 0;
    std::uint32_t max_probe_count = 1;
    std::uint32_t target_lod = 0;
    std::uint32_t tile_resolution = 0;
    std::uint32_t atlas_width = 0;
    std::uint32_t atlas_height = 0;
    float overview_u_min = 0.0f;
    float overview_v_min = 0.0f;
    float overview_u_max = 0.0f;
    float overview_v_max = 0.0f;
    std::uint32_t overview_valid = 0;
    // 1 for a planetary table (PageTableShape::globe).
    std::uint32_t globe = 0;
    std::uint32_t overview_pad1 = 0;
    std::uint32_t overview_pad2 = 0;

    friend bool operator==(const HeightPageTableHeader&, const HeightPageTableHeader&) = default;
};

// Byte image of the WGSL bucket struct, eight 32-bit words. An empty bucket
// is kHeightPageEmpty followed by seven zero words.
struct HeightPageTableEntry {
    std::uint32_t lod = kHeightPageEmpty;
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    std::uint32_t pad0 = 0;
    std::uint32_t sx = 0;
    std::uint32_t sy = 0;
    // sy times the mosaic's slot columns plus sx.
    std::uint32_t slot = 0;
    std::uint32_t pad1 = 0;

    bool empty() const noexcept { return lod == kHeightPageEmpty; }
    friend bool operator==(const HeightPageTableEntry&, const HeightPageTableEntry&) = default;
};

static_assert(sizeof(HeightPageTableHeader) == kPageTableHeaderBytes);
static_assert(sizeof(HeightPageTableEntry) == kPageTableBucketBytes);

struct SerializedPageTable {
    HeightPageTableHeader header;
    std::vector<HeightPageTableEntry> buckets;

    // Builds the table of `pages` (in any order) for `shape`, with
    // `slot_columns` slot columns in the mosaic and the given overview.
    // More pages than the requested capacity is a Budget error
    // "5 resident height pages exceed page-table capacity 4"; a table with
    // no empty bucket left is a Render error "bounded sparse height page
    // table is full" (the capacity check keeps that from happening).
    static Result<SerializedPageTable> from_entries_with_overview(std::span<const ResidentPage> pages,
                                                                  const PageTableShape& shape,
                                                                  std::uint32_t slot_columns,
                                                                  const PageTableOverview& overview);

    // The table of every tile resident in `residency`, whose grid gives the
    // slot columns; fails as from_entries_with_overview does.
    static Result<SerializedPageTable> from_residency(const HeightPageResidency& residency, const PageTableShape& shape,
                                                      const PageTableOverview& overview) {
        const std::vector<ResidentPage> pages = residency.entries();
        return from_entries_with_overview(pages, shape, residency.tiles_x(), overview);
    }

    // The header and then every bucket, little-endian with no gap: what the
    // GPU buffer holds.
    std::vector<std::uint8_t> bytes() const;
};

}  // namespace qv::terrain::height_streaming
