// The regional overview switch of planetary streaming and the pinned
// context tiles. A switch is all or nothing: the texture, its view and the
// page table's rectangle change together, and only after the upload was
// submitted; a second staging flight is reserved first so that undoing the
// switch never has to wait for a flight or fall back to an untracked write.
#include <cstring>
#include <string>
#include <vector>

#include "gpu/webgpu/buffers.hpp"
#include "gpu/webgpu/commands.hpp"
#include "terrain/height_streaming/little_endian.hpp"
#include "terrain/height_streaming/gpu/height_runtime.hpp"
#include "terrain/height_streaming/gpu/saturating_count.hpp"

namespace qv::terrain::height_streaming {
namespace {

// The page-table header's overview fields: four f32 then the flag as u32,
// after the header's first eight words.
constexpr std::uint64_t kOverviewHeaderOffset = 32;
constexpr std::uint64_t kOverviewHeaderBytes = 20;

std::vector<std::uint8_t> overview_header_bytes(const PageTableOverview& overview) {
    std::vector<std::uint8_t> bytes(kOverviewHeaderBytes);
    const float corners[4] = {overview.u_min, overview.v_min, overview.u_max, overview.v_max};
    for (int i = 0; i < 4; ++i) {
        std::uint32_t bits;
        std::memcpy(&bits, &corners[i], sizeof bits);
        put_le_u32(bytes.data() + i * 4, bits);
    }
    put_le_u32(bytes.data() + 16, overview.valid ? 1u : 0u);
    return bytes;
}

}  // namespace

Result<HeightOverviewActivation> HeightVtFamilyRuntime::begin_overview_activation(const LonLatBounds& bounds,
                                                                                   std::uint32_t width,
                                                                                   std::uint32_t height,
                                                                                   std::span<const float> heights) {
    const std::optional<PageTableOverview> rectangle = overview_rectangle(bounds);
    if (!rectangle)
        return unexpected(Error::invalid_argument("invalid regional overview: " + invalid_overview_bounds_message(bounds)));
    if (!globe_) return unexpected(Error::invalid_argument("regional overview switching requires globe streaming"));
    const std::uint32_t reserved = plan_.overview_resolution;
    if (width > reserved || height > reserved)
        return unexpected(Error::budget("height overview " + std::to_string(width) + "x" + std::to_string(height) +
                                        " exceeds the reserved " + std::to_string(reserved) + "x" +
                                        std::to_string(reserved) + " budget"));

    ring_.poll();
    if (ring_.reserved_flight()) return unexpected(Error::render("an overview rollback slot is already reserved"));
    const std::size_t empty = ring_.empty_flights();
    if (empty < 2)
        return unexpected(Error::render(
            "overview activation requires two free staging flights (candidate plus guaranteed rollback); found " +
            std::to_string(empty)));
    ring_.set_reserved_flight(ring_.last_empty_flight());

    // From here on every failure gives the reservation back.
    auto fail = [&](Error error) -> Result<HeightOverviewActivation> {
        ring_.set_reserved_flight(std::nullopt);
        return unexpected(std::move(error));
    };

    const PageTableOverview previous = page_table_.overview();
    auto rollback = [&] {
        const auto guard = owner_.activate_group(std::string(foundation::memory::kHeightStreamingGroup));
        return gpu::resources::tracked_create_buffer(
            ring_.device(), gpu::BufferSpec{"ridev.height.overview-rollback-staging", kOverviewHeaderBytes,
                                            WGPUBufferUsage_CopySrc, true});
    }();
    if (!rollback)
        return fail(Error::render("height overview rollback preparation failed: " + rollback.error().full_text()));
    if (auto filled = gpu::fill_mapped_and_unmap(rollback->buffer(), kOverviewHeaderBytes,
                                                 overview_header_bytes(previous));
        !filled)
        return fail(Error::render("height overview rollback preparation failed: " + filled.error().full_text()));

    auto image = page_table_.serialize_with_overview(mosaic_.residency(), *rectangle);
    if (!image)
        return fail(Error::render("height page-table overview serialization failed: " + image.error().message()));

    if (width == 0 || height == 0 || heights.size() != std::size_t{width} * height)
        return fail(Error::invalid_argument(
            "height overview submission failed: regional overview dimensions/data are inconsistent"));

    ring_.poll();
    const std::optional<std::size_t> candidate = ring_.free_flight();
    if (!candidate)
        return fail(Error::render("height overview staging ring is busy; refusing an untracked or blocking fallback"));
    auto texture = ring_.submit_overview(*candidate, width, height, heights, image->bytes(), page_table_);
    if (!texture) return fail(std::move(texture).error());

    HeightOverviewActivation activation{std::move(rollback).value(), std::move(overview_texture_),
                                        std::move(overview_view_), previous};
    page_table_.set_overview(*rectangle);
    overview_texture_ = std::make_shared<gpu::resources::TrackedTexture>(std::move(texture).value());
    overview_view_ = std::make_shared<gpu::TextureView>(overview_texture_->create_view());
    page_table_updates_ = saturating_increment(page_table_updates_);
    return activation;
}

void HeightVtFamilyRuntime::commit_overview_activation(HeightOverviewActivation activation) {
    ring_.set_reserved_flight(std::nullopt);
    (void)activation;
}

Result<void> HeightVtFamilyRuntime::rollback_overview_activation(HeightOverviewActivation activation) {
    const gpu::CommandEncoder encoder = gpu::create_command_encoder(ring_.device(), "ridev.height.overview-rollback");
    gpu::copy_buffer_to_buffer(encoder, activation.rollback_staging.buffer(), 0, page_table_.buffer().buffer(),
                               kOverviewHeaderOffset, kOverviewHeaderBytes);
    auto commands = gpu::finish_commands(ring_.device(), encoder);
    // The switch stays undone on the host only if the GPU gets it too.
    if (!commands) return unexpected(Error::render("height overview rollback failed: " + commands.error().full_text()));
    gpu::submit(ring_.queue(), {&*commands});
    page_table_.set_overview(activation.previous_overview);
    overview_texture_ = std::move(activation.previous_texture);
    overview_view_ = std::move(activation.previous_view);
    page_table_updates_ = saturating_increment(page_table_updates_);
    ring_.set_reserved_flight(std::nullopt);
    return {};
}

Result<void> HeightVtFamilyRuntime::activate_overview(const LonLatBounds& bounds, std::uint32_t width,
                                                      std::uint32_t height, std::span<const float> heights) {
    auto activation = begin_overview_activation(bounds, width, height, heights);
    if (!activation) return unexpected(std::move(activation).error());
    // Committed: the flight kept for undoing the switch is free again, and
    // the previous overview goes with the record.
    ring_.set_reserved_flight(std::nullopt);
    return {};
}

}  // namespace qv::terrain::height_streaming
