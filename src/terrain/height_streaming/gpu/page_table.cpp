#include "terrain/height_streaming/gpu/page_table.hpp"

#include <string>

#include "gpu/webgpu/buffers.hpp"
#include "gpu/webgpu/device.hpp"

namespace qv::terrain::height_streaming {

Result<PageTable> PageTable::new_sparse_with_overview(const gpu::Device& device, std::size_t capacity,
                                                      std::uint32_t target_lod, std::uint32_t tile_resolution,
                                                      std::uint32_t atlas_width, std::uint32_t atlas_height,
                                                      const PageTableOverview& overview) {
    const PageTableShape shape{page_table_capacity(capacity), target_lod, tile_resolution, atlas_width, atlas_height};
    // The table is only ever bound whole as a storage buffer. One the device
    // cannot bind would fail only at binding, after its image (built twice
    // on the host) had been allocated: a mosaic of millions of slots asks
    // for gigabytes.
    auto limits = gpu::device_limits(device);
    if (!limits) return unexpected(std::move(limits).error());
    const std::uint64_t binding = limits->max_storage_buffer_binding_size;
    // The first test keeps the bucket count from overflowing.
    const bool fits = shape.capacity <= binding / kPageTableBucketBytes / 2 &&
                      page_table_byte_size(page_table_bucket_count(shape.capacity)) <= binding;
    if (!fits) {
        return unexpected(Error::invalid_argument("page table for " + std::to_string(shape.capacity) +
                                                  " pages exceeds the device's largest storage binding of " +
                                                  std::to_string(binding) + " bytes"));
    }
    // The empty table names no slot, so the slot column count cannot matter.
    auto empty = SerializedPageTable::from_entries_with_overview({}, shape, 1, overview);
    if (!empty) return unexpected(std::move(empty).error());
    const std::vector<std::uint8_t> bytes = empty->bytes();
    auto buffer = gpu::resources::tracked_create_buffer(
        device, gpu::BufferSpec{"ridev.height.page-table", bytes.size(),
                                WGPUBufferUsage_Storage | WGPUBufferUsage_CopyDst, true});
    if (!buffer) return unexpected(std::move(buffer).error());
    QV_TRY(gpu::fill_mapped_and_unmap(buffer->buffer(), bytes.size(), bytes));
    return PageTable(std::move(buffer).value(), shape, overview);
}

void PageTable::sync_from_mosaic(const gpu::Queue& queue, const HeightPageResidency& residency) const {
    auto image = serialize_with_overview(residency, overview_);
    if (!image) return;
    gpu::write_buffer(queue, buffer_.buffer(), 0, image->bytes());
}

}  // namespace qv::terrain::height_streaming
