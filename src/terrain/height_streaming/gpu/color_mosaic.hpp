// The GPU colour mosaic: one RGBA8 texture divided into a grid of equal
// square slots, each holding one streamed colour tile, and the CPU state
// that says which tile lies in which slot. Shaders find a tile's slot
// through a page table published from the same residency as the height
// mosaic's.
#pragma once

#include <cstdint>
#include <span>

#include "foundation/core/error.hpp"
#include "foundation/core/result.hpp"
#include "gpu/webgpu/handles.hpp"
#include "terrain/height_streaming/color_mosaic_state.hpp"
#include "gpu/resources/tracked.hpp"

namespace qv::terrain::height_streaming {

class ColorMosaic {
public:
    // Creates the texture "terrain-color-mosaic-rgba8" (sRGB-encoded when
    // `srgb`, booked in the allocation ledger), its view and the clamping
    // sampler "terrain-color-mosaic-sampler". Size refusals are
    // ColorMosaicState::create's, made before anything is allocated; a
    // texture the device or the budget refuses is returned as it comes.
    static Result<ColorMosaic> create(const gpu::Device& device, const ColorMosaicConfig& config, bool srgb,
                                      bool filter_linear);

    // Gives the tile a slot and writes its tightly packed RGBA8 rows there,
    // row 0 at the top of the slot; returns the slot.
    Result<MosaicSlot> upload_tile(const gpu::Queue& queue, const TileId& tile, std::span<const std::uint8_t> rgba);

    ColorMosaicState& state() noexcept { return state_; }
    const ColorMosaicState& state() const noexcept { return state_; }
    HeightPageResidency& residency() noexcept { return state_.residency(); }
    const HeightPageResidency& residency() const noexcept { return state_.residency(); }

    const gpu::resources::TrackedTexture& texture() const noexcept { return texture_; }
    const gpu::TextureView& view() const noexcept { return view_; }
    const gpu::Sampler& sampler() const noexcept { return sampler_; }

private:
    ColorMosaic(ColorMosaicState state, gpu::resources::TrackedTexture texture, gpu::TextureView view, gpu::Sampler sampler)
        : state_(std::move(state)), texture_(std::move(texture)), view_(std::move(view)), sampler_(std::move(sampler)) {}

    ColorMosaicState state_;
    gpu::resources::TrackedTexture texture_;
    gpu::TextureView view_;
    gpu::Sampler sampler_;
};

}  // namespace qv::terrain::height_streaming
