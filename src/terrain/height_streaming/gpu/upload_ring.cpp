#include "terrain/height_streaming/gpu/upload_ring.hpp"

#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "gpu/webgpu/buffers.hpp"
#include "gpu/webgpu/commands.hpp"
#include "gpu/webgpu/sync.hpp"
#include "terrain/height_streaming/gpu/height_mosaic.hpp"
#include "terrain/height_streaming/gpu/page_table.hpp"

namespace qv::terrain::height_streaming {
namespace {

std::optional<std::uint64_t> align_up(std::uint64_t value, std::uint64_t alignment) {
    if (value > std::numeric_limits<std::uint64_t>::max() - (alignment - 1)) return std::nullopt;
    return (value + alignment - 1) / alignment * alignment;
}

std::optional<std::uint64_t> add(std::uint64_t a, std::uint64_t b) {
    if (a > std::numeric_limits<std::uint64_t>::max() - b) return std::nullopt;
    return a + b;
}

}  // namespace

std::optional<HeightBatchLayout> layout_height_batch(std::span<const PreparedHeightUpload> uploads,
                                                     std::uint64_t page_table_bytes) {
    HeightBatchLayout layout;
    std::uint64_t offset = 0;
    for (const PreparedHeightUpload& upload : uploads) {
        HeightBatchLayout::Tile tile;
        auto heights = align_up(offset, 256);
        if (!heights) return std::nullopt;
        tile.height_offset = *heights;
        auto after_heights = add(*heights, upload.height_bytes.size());
        if (!after_heights) return std::nullopt;
        auto coverage = align_up(*after_heights, 256);
        if (!coverage) return std::nullopt;
        tile.coverage_offset = *coverage;
        auto after_coverage = add(*coverage, upload.coverage_bytes.size());
        if (!after_coverage) return std::nullopt;
        offset = *after_coverage;
        layout.tiles.push_back(tile);
    }
    auto table = align_up(offset, 4);
    if (!table) return std::nullopt;
    auto total = add(*table, page_table_bytes);
    if (!total) return std::nullopt;
    layout.page_table_offset = *table;
    layout.total_bytes = *total;
    return layout;
}

std::optional<HeightOverviewLayout> layout_height_overview(std::uint32_t width, std::uint32_t height,
                                                           std::uint64_t page_table_bytes) {
    const auto pitch = align_up(std::uint64_t{width} * 4, 256);
    // Copies name the pitch in 32 bits.
    if (!pitch || *pitch > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    if (height != 0 && *pitch > std::numeric_limits<std::uint64_t>::max() / height) return std::nullopt;
    const std::uint64_t rows = *pitch * height;
    const auto total = add(rows, page_table_bytes);
    if (!total) return std::nullopt;
    return HeightOverviewLayout{*pitch, rows, *total};
}

void HeightUploadRing::poll() {
    gpu::poll(device_, gpu::PollMode::Once);
    for (auto& flight : flights_)
        if (flight && flight->complete->load()) flight.reset();
}

std::optional<std::size_t> HeightUploadRing::free_flight() const {
    for (std::size_t i = 0; i < flights_.size(); ++i)
        if (!flights_[i] && reserved_ != i) return i;
    return std::nullopt;
}

std::size_t HeightUploadRing::empty_flights() const noexcept {
    std::size_t count = 0;
    for (const auto& flight : flights_)
        if (!flight) count += 1;
    return count;
}

std::optional<std::size_t> HeightUploadRing::last_empty_flight() const noexcept {
    for (std::size_t i = flights_.size(); i-- > 0;)
        if (!flights_[i]) return i;
    return std::nullopt;
}

Result<gpu::resources::TrackedTexture> HeightUploadRing::submit_overview(std::size_t flight, std::uint32_t width,
                                                                   std::uint32_t height,
                                                                   std::span<const float> heights,
                                                                   std::span<const std::uint8_t> page_table,
                                                                   const PageTable& table) {
    const auto failed = [](const std::string& why) {
        return unexpected(Error::upload("height overview submission failed: " + why));
    };
    const auto layout = layout_height_overview(width, height, page_table.size());
    if (!layout) return failed("height overview upload layout overflow");
    if (layout->total_bytes > flight_bytes_)
        return failed("height overview activation requires " + std::to_string(layout->total_bytes) +
                      " bytes, ring buffer holds " + std::to_string(flight_bytes_));

    std::vector<std::uint8_t> bytes(layout->total_bytes, 0);
    for (std::uint32_t row = 0; row < height; ++row)
        std::memcpy(bytes.data() + row * layout->row_pitch, heights.data() + std::size_t{row} * width,
                    std::size_t{width} * sizeof(float));
    if (!page_table.empty())
        std::memcpy(bytes.data() + layout->page_table_offset, page_table.data(), page_table.size());

    const std::uint64_t staging_size = (flight_bytes_ + 3) / 4 * 4;
    const auto guard = owner_.activate_group(std::string(foundation::memory::kHeightStreamingGroup));
    auto staging = gpu::resources::tracked_create_buffer(
        device_, gpu::BufferSpec{"ridev.height.overview-staging", staging_size, WGPUBufferUsage_CopySrc, true});
    if (!staging) return failed(staging.error().full_text());
    gpu::TextureSpec spec;
    spec.label = "ridev.height.regional-overview";
    spec.size = gpu::Extent3D{width, height, 1};
    spec.format = WGPUTextureFormat_R32Float;
    spec.usage = WGPUTextureUsage_TextureBinding | WGPUTextureUsage_CopyDst;
    auto texture = gpu::resources::tracked_create_texture(device_, spec);
    if (!texture) return failed(texture.error().full_text());
    if (auto filled = gpu::fill_mapped_and_unmap(staging->buffer(), staging_size, bytes); !filled)
        return failed(filled.error().full_text());

    const gpu::CommandEncoder encoder = gpu::create_command_encoder(device_, "ridev.height.overview-activation");
    gpu::copy_buffer_to_texture(
        encoder,
        gpu::BufferImage{staging->buffer(),
                         gpu::TexelLayout{0, static_cast<std::uint32_t>(layout->row_pitch), height}},
        gpu::TextureRegion{texture->texture(), 0, 0, 0}, gpu::Extent3D{width, height, 1});
    if (!page_table.empty())
        gpu::copy_buffer_to_buffer(encoder, staging->buffer(), layout->page_table_offset, table.buffer().buffer(), 0,
                                   page_table.size());
    auto commands = gpu::finish_commands(device_, encoder);
    if (!commands) return failed(commands.error().full_text());
    gpu::submit(queue_, {&*commands});

    auto complete = std::make_shared<std::atomic<bool>>(false);
    gpu::on_submitted_work_done(queue_, [complete](bool) { complete->store(true); });
    flights_[flight] = HeightUploadFlight{std::move(staging).value(), std::move(complete)};
    return std::move(texture).value();
}

Result<void> HeightUploadRing::submit_batch(std::size_t flight, std::span<const PreparedHeightUpload> uploads,
                                            std::span<const std::uint8_t> page_table, const HeightMosaic& mosaic,
                                            const PageTable& table) {
    const auto layout = layout_height_batch(uploads, page_table.size());
    if (!layout) return unexpected(Error::upload("height upload layout overflow"));
    if (layout->total_bytes > flight_bytes_)
        return unexpected(Error::upload("height upload batch requires " + std::to_string(layout->total_bytes) +
                                        " bytes, ring buffer holds " + std::to_string(flight_bytes_)));

    std::vector<std::uint8_t> bytes(layout->total_bytes, 0);
    for (std::size_t i = 0; i < uploads.size(); ++i) {
        std::memcpy(bytes.data() + layout->tiles[i].height_offset, uploads[i].height_bytes.data(),
                    uploads[i].height_bytes.size());
        std::memcpy(bytes.data() + layout->tiles[i].coverage_offset, uploads[i].coverage_bytes.data(),
                    uploads[i].coverage_bytes.size());
    }
    if (!page_table.empty())
        std::memcpy(bytes.data() + layout->page_table_offset, page_table.data(), page_table.size());

    // Booked under the height group, so the budget checks see the staging
    // bytes for as long as the batch is in flight.
    const std::uint64_t staging_size = (flight_bytes_ + 3) / 4 * 4;
    auto staging = [&] {
        const auto guard = owner_.activate_group(std::string(foundation::memory::kHeightStreamingGroup));
        return gpu::resources::tracked_create_buffer(
            device_, gpu::BufferSpec{"ridev.height.upload-staging", staging_size, WGPUBufferUsage_CopySrc, true});
    }();
    if (!staging) return unexpected(std::move(staging).error());
    QV_TRY(gpu::fill_mapped_and_unmap(staging->buffer(), staging_size, bytes));

    const gpu::CommandEncoder encoder = gpu::create_command_encoder(device_, "ridev.height.upload-batch");
    for (std::size_t i = 0; i < uploads.size(); ++i) {
        const PreparedHeightUpload& upload = uploads[i];
        const gpu::Extent3D extent{upload.tile_px, upload.tile_px, 1};
        const std::uint32_t x = upload.slot.x * upload.tile_px;
        const std::uint32_t y = upload.slot.y * upload.tile_px;
        gpu::copy_buffer_to_texture(
            encoder,
            gpu::BufferImage{staging->buffer(),
                             gpu::TexelLayout{layout->tiles[i].height_offset, upload.height_row_pitch, upload.tile_px}},
            gpu::TextureRegion{mosaic.height_texture().texture(), 0, x, y}, extent);
        gpu::copy_buffer_to_texture(
            encoder,
            gpu::BufferImage{staging->buffer(), gpu::TexelLayout{layout->tiles[i].coverage_offset,
                                                                 upload.coverage_row_pitch, upload.tile_px}},
            gpu::TextureRegion{mosaic.coverage_texture().texture(), 0, x, y}, extent);
    }
    if (!page_table.empty())
        gpu::copy_buffer_to_buffer(encoder, staging->buffer(), layout->page_table_offset, table.buffer().buffer(), 0,
                                   page_table.size());
    auto commands = gpu::finish_commands(device_, encoder);
    if (!commands) return unexpected(std::move(commands).error());
    gpu::submit(queue_, {&*commands});

    auto complete = std::make_shared<std::atomic<bool>>(false);
    gpu::on_submitted_work_done(queue_, [complete](bool) { complete->store(true); });
    flights_[flight] = HeightUploadFlight{std::move(staging).value(), std::move(complete)};
    return {};
}

}  // namespace qv::terrain::height_streaming
