// Paging a frame's requests into the atlas: each missing page is fetched
// from its store, converted to the atlas's format and handed to an
// uploader, in batches that are each submitted and finished before the
// next one, so the pages of a frame are in place before it draws.
#pragma once

#include <cstdint>
#include <span>
#include <unordered_set>
#include <vector>

#include "foundation/core/error.hpp"
#include "foundation/core/result.hpp"
#include "terrain/material_vt/runtime.hpp"

namespace qv::terrain::material_vt {

// Bytes of one converted page: 16 per 4 x 4 block on the block-compressed
// atlases, 4 per texel on the RGBA8 atlas.
std::uint64_t page_upload_bytes(std::uint32_t slot_size, bool bc_atlas) noexcept;

// Pages per batch: as many as fit 8 MiB, between 1 and 512.
std::uint32_t paging_batch_size(std::uint64_t upload_bytes) noexcept;

// The page's texels in the form the atlas of its family takes. On the
// RGBA8 atlas block-compressed pages are decoded (a two-channel normal
// gets its z rebuilt); on the block-compressed atlases RGBA8 pages are
// encoded (a normal from its red and green only).
Result<std::vector<std::uint8_t>> build_tile_data(const TileKey& key, const PageBytes& page, std::uint32_t slot_size,
                                                  bool bc_atlas);

// Where the converted pages go. Copies recorded since the last
// submit_batch reach the atlas only when it is called.
class AtlasUploader {
public:
    virtual ~AtlasUploader() = default;
    virtual void upload(const TileKey& key, const AtlasSlot& slot, std::span<const std::uint8_t> data) = 0;
    virtual Result<void> submit_batch() = 0;
};

// Pages the requests in, last request first. A page that cannot be had
// (store, size or conversion error) ends the paging with that error after
// the copies recorded so far have been submitted, so that every entry the
// page table calls resident has its texels in the atlas.
Result<void> page_in_requests(TerrainMaterialVTRuntime& runtime, std::span<const TileKey> requests,
                              const std::unordered_set<TileKey, TileKeyHash>& retained_entered,
                              AtlasUploader& uploader);

}  // namespace qv::terrain::material_vt
