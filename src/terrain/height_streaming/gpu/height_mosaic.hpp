// The GPU height mosaic: one height texture and one coverage texture, each a
// grid of equal square slots, and the CPU state that says which tile lies in
// which slot. Streamed height tiles are prepared on the CPU and copied into
// their slot; shaders find a tile's slot through the page table.
#pragma once

#include <cstdint>
#include <span>

#include "foundation/core/error.hpp"
#include "foundation/core/result.hpp"
#include "gpu/webgpu/handles.hpp"
#include "terrain/height_streaming/height_mosaic_state.hpp"
#include "gpu/resources/tracked.hpp"

namespace qv::terrain::height_streaming {

class HeightMosaic {
public:
    // Creates both textures (booked in the allocation ledger), their views
    // and the sampler. Filtering asks for linear filtering; on a device that
    // cannot filter 32-bit floats the heights are then stored as half
    // floats. A grid without slots is an Upload error "height residency
    // dimensions must be non-zero", refused before anything is allocated;
    // a texture the device or the budget refuses is returned as it comes.
    static Result<HeightMosaic> create(const gpu::Device& device, const HeightMosaicConfig& config, bool filter_linear);

    // Slot choice and row layout only (HeightMosaicState); the caller copies
    // the rows into the textures.
    Result<PreparedHeightUpload> prepare_covered_tile_upload(const TileId& tile, std::span<const float> heights,
                                                             std::span<const std::uint8_t> coverage) {
        return state_.prepare_covered_tile_upload(tile, heights, coverage);
    }

    // Prepares `heights` with full coverage and writes both textures through
    // the queue; returns the tile's slot.
    Result<MosaicSlot> upload_tile(const gpu::Queue& queue, const TileId& tile, std::span<const float> heights);

    void remove_mapping(const TileId& tile) { state_.remove_mapping(tile); }

    HeightMosaicState& state() noexcept { return state_; }
    const HeightMosaicState& state() const noexcept { return state_; }
    HeightPageResidency& residency() noexcept { return state_.residency(); }
    const HeightPageResidency& residency() const noexcept { return state_.residency(); }

    const gpu::resources::TrackedTexture& height_texture() const noexcept { return height_; }
    const gpu::resources::TrackedTexture& coverage_texture() const noexcept { return coverage_; }
    const gpu::TextureView& height_view() const noexcept { return height_view_; }
    const gpu::TextureView& coverage_view() const noexcept { return coverage_view_; }
    const gpu::Sampler& sampler() const noexcept { return sampler_; }

private:
    // Writes a prepared tile into its slot of both textures.
    void write_prepared(const gpu::Queue& queue, const PreparedHeightUpload& upload) const;

    HeightMosaic(HeightMosaicState state, gpu::resources::TrackedTexture height, gpu::resources::TrackedTexture coverage,
                 gpu::TextureView height_view, gpu::TextureView coverage_view, gpu::Sampler sampler)
        : state_(std::move(state)),
          height_(std::move(height)),
          coverage_(std::move(coverage)),
          height_view_(std::move(height_view)),
          coverage_view_(std::move(coverage_view)),
          sampler_(std::move(sampler)) {}

    HeightMosaicState state_;
    gpu::resources::TrackedTexture height_;
    gpu::resources::TrackedTexture coverage_;
    gpu::TextureView height_view_;
    gpu::TextureView coverage_view_;
    gpu::Sampler sampler_;
};

}  // namespace qv::terrain::height_streaming
