// The GPU copy of the sparse height page table: one storage buffer holding
// the table image (header and buckets) that the terrain shader probes to
// find a tile's mosaic slot. The image is rebuilt from the mosaic's
// residency and replaced whole on every publication.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/core/error.hpp"
#include "foundation/core/result.hpp"
#include "gpu/webgpu/handles.hpp"
#include "terrain/height_streaming/page_residency.hpp"
#include "terrain/height_streaming/page_table_image.hpp"
#include "gpu/resources/tracked.hpp"

namespace qv::terrain::height_streaming {

class PageTable {
public:
    // Creates the buffer "ridev.height.page-table" (storage and copy
    // destination) holding the empty table for a capacity of `capacity`
    // pages (at least one). A table larger than the device's largest
    // storage binding is an InvalidArgument "page table for 4194304 pages
    // exceeds the device's largest storage binding of 134217728 bytes",
    // refused before anything is allocated. A refusal of the tracked creator
    // (the budget, the device) is returned unchanged.
    static Result<PageTable> new_sparse_with_overview(const gpu::Device& device, std::size_t capacity,
                                                      std::uint32_t target_lod, std::uint32_t tile_resolution,
                                                      std::uint32_t atlas_width, std::uint32_t atlas_height,
                                                      const PageTableOverview& overview);

    // The image of every tile resident in `residency` with this table's
    // shape and the given overview; writes nothing.
    Result<SerializedPageTable> serialize_with_overview(const HeightPageResidency& residency,
                                                        const PageTableOverview& overview) const {
        return SerializedPageTable::from_residency(residency, shape_, overview);
    }

    // Publishes the residency with the stored overview through the queue.
    // When the image cannot be built (more pages than the capacity) the GPU
    // copy keeps its last image.
    void sync_from_mosaic(const gpu::Queue& queue, const HeightPageResidency& residency) const;

    const gpu::resources::TrackedBuffer& buffer() const noexcept { return buffer_; }
    const PageTableShape& shape() const noexcept { return shape_; }
    // Marks the table planetary (PageTableShape::globe) for every later image.
    void set_globe(bool globe) noexcept { shape_.globe = globe; }
    const PageTableOverview& overview() const noexcept { return overview_; }
    void set_overview(const PageTableOverview& overview) noexcept { overview_ = overview; }
    std::size_t bucket_count() const noexcept { return page_table_bucket_count(shape_.capacity); }
    std::uint64_t byte_size() const noexcept { return page_table_byte_size(bucket_count()); }

private:
    PageTable(gpu::resources::TrackedBuffer buffer, const PageTableShape& shape, const PageTableOverview& overview)
        : buffer_(std::move(buffer)), shape_(shape), overview_(overview) {}

    gpu::resources::TrackedBuffer buffer_;
    PageTableShape shape_;
    PageTableOverview overview_;
};

}  // namespace qv::terrain::height_streaming
