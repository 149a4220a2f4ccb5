// The CPU half of the colour mosaic: a grid of equal square slots of RGBA8
// texels holding streamed colour tiles. Slot choice, recency and eviction
// are the height mosaic's page residency; preparing a tile picks its slot
// and lays out its rows for a buffer-to-texture copy without touching the
// GPU.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "foundation/core/error.hpp"
#include "foundation/core/result.hpp"
#include "terrain/height_streaming/mosaic_slot.hpp"
#include "terrain/height_streaming/page_residency.hpp"
#include "geo/height_tiles/tile_id.hpp"

namespace qv::terrain::height_streaming {

struct ColorMosaicConfig {
    // Texels per tile side, and per slot side.
    std::uint32_t tile_px = 0;
    std::uint32_t tiles_x = 0;
    std::uint32_t tiles_y = 0;
};

struct PreparedColorUpload {
    // tile_px rows of row_pitch bytes, zero-padded.
    std::vector<std::uint8_t> rgba_bytes;
    TileId tile;
    MosaicSlot slot;
    std::uint32_t row_pitch = 0;
    std::uint32_t tile_px = 0;
    // The tile that gave up its slot for this one.
    std::optional<TileId> evicted;
};

class ColorMosaicState {
public:
    // An empty mosaic. A zero size is an InvalidArgument "overlay mosaic
    // dimensions must be non-zero", a grid whose texel size does not fit 32
    // bits "overlay mosaic of 4x2 slots of 65536 texels exceeds the 32-bit
    // texture size".
    static Result<ColorMosaicState> create(const ColorMosaicConfig& config);

    // Gives `tile` a slot (its own when resident, else the first free slot
    // in row-major order, else the least recently used tile's) and lays out
    // its rows. `rgba` must hold tile_px² · 4 bytes, else an InvalidData
    // "rgba_data length mismatch: got 100, expected 16384" with nothing
    // changed.
    Result<PreparedColorUpload> prepare_tile_upload(const TileId& tile, std::span<const std::uint8_t> rgba);

    // Marks a resident tile most recently used.
    void mark_used(const TileId& tile) { residency_.touch(tile); }

    HeightPageResidency& residency() noexcept { return residency_; }
    const HeightPageResidency& residency() const noexcept { return residency_; }
    const ColorMosaicConfig& config() const noexcept { return config_; }
    std::uint32_t width() const noexcept { return config_.tile_px * config_.tiles_x; }
    std::uint32_t height() const noexcept { return config_.tile_px * config_.tiles_y; }
    std::uint64_t tile_bytes() const noexcept { return std::uint64_t{config_.tile_px} * config_.tile_px * 4; }

private:
    ColorMosaicState(const ColorMosaicConfig& config, HeightPageResidency residency)
        : config_(config), residency_(std::move(residency)) {}

    ColorMosaicConfig config_;
    HeightPageResidency residency_;
};

}  // namespace qv::terrain::height_streaming
