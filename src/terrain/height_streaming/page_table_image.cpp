#include "terrain/height_streaming/page_table_image.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>

#include "terrain/height_streaming/little_endian.hpp"

namespace qv::terrain::height_streaming {
namespace {

void put_le_f32(std::uint8_t* out, float value) { put_le_u32(out, std::bit_cast<std::uint32_t>(value)); }

}  // namespace

std::uint32_t height_page_hash(const TileId& tile) noexcept {
    std::uint32_t h = tile.lod * 0x9E3779B9u;
    h ^= tile.x * 0x85EBCA6Bu;
    h = std::rotl(h, 13);
    h ^= tile.y * 0xC2B2AE35u;
    h ^= h >> 16;
    return h;
}

std::size_t page_table_capacity(std::size_t requested) noexcept { return std::max<std::size_t>(requested, 1); }

std::size_t page_table_bucket_count(std::size_t capacity) noexcept {
    return std::bit_ceil(2 * std::max<std::size_t>(capacity, 1));
}

std::size_t page_table_byte_size(std::size_t bucket_count) noexcept {
    return kPageTableHeaderBytes + kPageTableBucketBytes * bucket_count;
}

Result<SerializedPageTable> SerializedPageTable::from_entries_with_overview(std::span<const ResidentPage> pages,
                                                                            const PageTableShape& shape,
                                                                            std::uint32_t slot_columns,
                                                                            const PageTableOverview& overview) {
    // Inserting in one fixed order makes the image a function of the set of
    // pages alone: the same residency always publishes the same bytes.
    std::vector<ResidentPage> sorted(pages.begin(), pages.end());
    std::sort(sorted.begin(), sorted.end(), published_before);
    if (sorted.size() > shape.capacity)
        return unexpected(Error::budget(std::to_string(sorted.size()) + " resident height pages exceed page-table capacity " +
                                        std::to_string(shape.capacity)));

    const std::size_t bucket_count = page_table_bucket_count(shape.capacity);
    const std::size_t mask = bucket_count - 1;
    SerializedPageTable table;
    table.buckets.assign(bucket_count, HeightPageTableEntry{});

    std::size_t max_probes = 1;
    bool root_ready = false;
    for (const ResidentPage& page : sorted) {
        if (page.tile == TileId::root()) root_ready = true;
        std::size_t bucket = height_page_hash(page.tile) & mask;
        std::size_t probes = 1;
        while (!table.buckets[bucket].empty()) {
            if (probes == bucket_count) return unexpected(Error::render("bounded sparse height page table is full"));
            bucket = (bucket + 1) & mask;
            ++probes;
        }
        table.buckets[bucket] = HeightPageTableEntry{
            page.tile.lod, page.tile.x, page.tile.y, 0, page.slot.x, page.slot.y,
            page.slot.y * slot_columns + page.slot.x, 0};
        max_probes = std::max(max_probes, probes);
    }

    HeightPageTableHeader& header = table.header;
    header.enabled = sorted.empty() ? 0 : 1;
    header.root_ready = root_ready ? 1 : 0;
    header.table_mask = static_cast<std::uint32_t>(mask);
    header.max_probe_count = static_cast<std::uint32_t>(max_probes);
    header.target_lod = shape.target_lod;
    header.tile_resolution = shape.tile_resolution;
    header.atlas_width = shape.atlas_width;
    header.atlas_height = shape.atlas_height;
    header.overview_u_min = overview.u_min;
    header.overview_v_min = overview.v_min;
    header.overview_u_max = overview.u_max;
    header.overview_v_max = overview.v_max;
    header.overview_valid = overview.valid ? 1 : 0;
    header.globe = shape.globe ? 1 : 0;
    return table;
}

std::vector<std::uint8_t> SerializedPageTable::bytes() const {
    std::vector<std::uint8_t> out(page_table_byte_size(buckets.size()), 0);
    std::uint8_t* at = out.data();
    const HeightPageTableHeader& h = header;
    for (std::uint32_t word : {h.enabled, h.root_ready, h.table_mask, h.max_probe_count, h.target_lod,
                               h.tile_resolution, h.atlas_width, h.atlas_height}) {
        put_le_u32(at, word);
        at += 4;
    }
    for (float value : {h.overview_u_min, h.overview_v_min, h.overview_u_max, h.overview_v_max}) {
        put_le_f32(at, value);
        at += 4;
    }
    for (std::uint32_t word : {h.overview_valid, h.globe, h.overview_pad1, h.overview_pad2}) {
        put_le_u32(at, word);
        at += 4;
    }
    for (const HeightPageTableEntry& e : buckets) {
        for (std::uint32_t word : {e.lod, e.x, e.y, e.pad0, e.sx, e.sy, e.slot, e.pad1}) {
            put_le_u32(at, word);
            at += 4;
        }
    }
    return out;
}

}  // namespace qv::terrain::height_streaming
