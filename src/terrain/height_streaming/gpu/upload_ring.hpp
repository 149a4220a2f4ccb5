// The staging ring of height uploads: three flight slots, each holding the
// staging buffer of one submitted batch until the GPU reports the batch
// done. A step writes at most one batch, so at most three batches are ever
// in flight and a step never waits for the GPU.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "foundation/core/error.hpp"
#include "foundation/core/result.hpp"
#include "gpu/webgpu/handles.hpp"
#include "terrain/height_streaming/height_mosaic_state.hpp"
#include "foundation/memory/owners.hpp"
#include "gpu/resources/tracked.hpp"

namespace qv::terrain::height_streaming {

class HeightMosaic;
class PageTable;

inline constexpr std::size_t kHeightUploadFlights = 3;

struct HeightUploadFlight {
    gpu::resources::TrackedBuffer staging;
    // Set by the queue's work-done callback, read at the next poll.
    std::shared_ptr<std::atomic<bool>> complete;
};

// Where the parts of a batch lie in its staging buffer.
struct HeightBatchLayout {
    struct Tile {
        std::uint64_t height_offset = 0;
        std::uint64_t coverage_offset = 0;
    };
    std::vector<Tile> tiles;
    std::uint64_t page_table_offset = 0;
    std::uint64_t total_bytes = 0;
};

// Each tile's height rows at the next multiple of 256, its coverage rows at
// the next multiple of 256 after them, and the page table at the next
// multiple of 4 after the last tile. Nothing on overflow.
// Where a regional overview lies in its staging buffer: rows of heights at a
// 256-byte pitch from offset 0, then the page-table image. Nothing on
// overflow.
struct HeightOverviewLayout {
    std::uint64_t row_pitch = 0;
    std::uint64_t page_table_offset = 0;
    std::uint64_t total_bytes = 0;
};
std::optional<HeightOverviewLayout> layout_height_overview(std::uint32_t width, std::uint32_t height,
                                                           std::uint64_t page_table_bytes);

std::optional<HeightBatchLayout> layout_height_batch(std::span<const PreparedHeightUpload> uploads,
                                                     std::uint64_t page_table_bytes);

class HeightUploadRing {
public:
    HeightUploadRing(gpu::Device device, gpu::Queue queue, foundation::memory::AllocationOwner owner, std::uint64_t flight_bytes)
        : device_(std::move(device)), queue_(std::move(queue)), owner_(owner), flight_bytes_(flight_bytes) {}

    // Handles finished GPU work without waiting and empties the slots whose
    // batch is done.
    void poll();

    // The lowest empty slot not held by a reservation.
    std::optional<std::size_t> free_flight() const;
    // Empty slots, reserved or not.
    std::size_t empty_flights() const noexcept;
    // The highest-numbered empty slot.
    std::optional<std::size_t> last_empty_flight() const noexcept;

    // Stages and submits a regional overview into slot `flight`: the
    // heights (width x height, rows at a 256-byte pitch) into a new R32Float
    // texture, then the page-table image into the table's buffer. Returns
    // the new texture; fails, having submitted nothing, with "height
    // overview submission failed: …".
    Result<gpu::resources::TrackedTexture> submit_overview(std::size_t flight, std::uint32_t width, std::uint32_t height,
                                                      std::span<const float> heights,
                                                      std::span<const std::uint8_t> page_table,
                                                      const PageTable& table);

    // Puts a flight the caller built into an empty slot; the slot stays busy
    // until the flight's completion flag is set. Lets tests hold flights.
    void adopt_flight(std::size_t flight, HeightUploadFlight contents) { flights_[flight] = std::move(contents); }

    // Lays out, stages and submits one batch into slot `flight`: the tiles
    // into the mosaic's textures, then the page-table image into its
    // buffer. Fails, having submitted nothing, with "height upload layout
    // overflow", "height upload batch requires N bytes, ring buffer holds M"
    // or the staging buffer's refusal.
    Result<void> submit_batch(std::size_t flight, std::span<const PreparedHeightUpload> uploads,
                              std::span<const std::uint8_t> page_table, const HeightMosaic& mosaic,
                              const PageTable& table);

    std::optional<std::size_t> reserved_flight() const noexcept { return reserved_; }
    void set_reserved_flight(std::optional<std::size_t> flight) noexcept { reserved_ = flight; }
    std::uint64_t flight_bytes() const noexcept { return flight_bytes_; }
    bool busy(std::size_t flight) const noexcept { return flights_[flight].has_value(); }
    const gpu::Device& device() const noexcept { return device_; }
    const gpu::Queue& queue() const noexcept { return queue_; }

private:
    gpu::Device device_;
    gpu::Queue queue_;
    foundation::memory::AllocationOwner owner_;
    std::uint64_t flight_bytes_;
    std::optional<std::size_t> reserved_;
    std::array<std::optional<HeightUploadFlight>, kHeightUploadFlights> flights_;
};

}  // namespace qv::terrain::height_streaming
