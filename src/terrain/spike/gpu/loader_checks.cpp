// The spike renderer's checks of a tile loader's tile side against what its
// tiles are uploaded into: the device, the mosaic and the host budget.
#include <optional>
#include <string>

#include "terrain/height_streaming/loader_footprint.hpp"
#include "foundation/memory/registry.hpp"
#include "terrain/spike/gpu/spike_renderer.hpp"

namespace qv::terrain::spike {

namespace {

const char* mosaic_name(SpikeRenderer::LoaderKind kind) {
    return kind == SpikeRenderer::LoaderKind::Height ? "height mosaic" : "overlay mosaic";
}

}  // namespace

Result<void> SpikeRenderer::check_loader_tiles(LoaderKind kind, std::uint32_t tile_resolution,
                                               std::uint64_t max_in_flight, std::uint64_t workers) const {
    const std::string side = "tile_resolution " + std::to_string(tile_resolution);
    auto limits = gpu::device_limits(context_.device());
    if (!limits) return unexpected(limits.error());
    if (tile_resolution > limits->max_texture_dimension_2d) {
        return unexpected(Error::invalid_argument(side + " exceeds the device's largest texture side of " +
                                                  std::to_string(limits->max_texture_dimension_2d)));
    }
    std::optional<std::uint32_t> slot;
    if (kind == LoaderKind::Height && height_mosaic_) slot = height_mosaic_->state().config().tile_px;
    if (kind == LoaderKind::Overlay && color_mosaic_) slot = color_mosaic_->state().config().tile_px;
    if (slot && *slot != tile_resolution) {
        return unexpected(Error::invalid_argument(side + " differs from the " + std::to_string(*slot) +
                                                  "-texel slots of the " + mosaic_name(kind)));
    }
    const std::uint32_t texel_bytes = kind == LoaderKind::Height ? terrain::height_streaming::kHeightTileTexelBytes
                                                                 : terrain::height_streaming::kColorTileTexelBytes;
    const std::uint64_t peak =
        terrain::height_streaming::loader_peak_bytes(tile_resolution, texel_bytes, max_in_flight, workers);
    if (peak > foundation::memory::kHostVisibleLimitBytes) {
        return unexpected(Error::invalid_argument(
            side + " needs " + std::to_string(peak) + " bytes for the " +
            std::to_string(terrain::height_streaming::loader_held_tiles(max_in_flight, workers)) +
            " tiles the loader may hold at once, above the " + std::to_string(foundation::memory::kHostVisibleLimitBytes) +
            "-byte host budget; lower tile_resolution, max_in_flight or pool_size"));
    }
    return {};
}

Result<void> SpikeRenderer::check_loader_matches_mosaic(LoaderKind kind, std::uint32_t loader_side,
                                                        std::uint32_t slot_side) {
    if (loader_side == slot_side) return {};
    return unexpected(Error::invalid_argument(
        "the loader reads " + std::to_string(loader_side) + "-texel tiles but the " + mosaic_name(kind) +
        "'s slots hold " + std::to_string(slot_side) + "; enable one of them again with the other's size"));
}

}  // namespace qv::terrain::spike
