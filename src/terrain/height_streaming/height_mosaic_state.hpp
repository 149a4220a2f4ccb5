// The CPU half of the height mosaic: its slot grid, the height texel format
// chosen for the device, and the page residency. Preparing a tile picks its
// slot and lays out its height and coverage rows for a buffer-to-texture
// copy; it touches no GPU object, so the GPU writes can be batched by the
// caller.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "foundation/core/error.hpp"
#include "foundation/core/result.hpp"
#include "terrain/height_streaming/mosaic_slot.hpp"
#include "terrain/height_streaming/page_residency.hpp"
#include "geo/height_tiles/tile_id.hpp"

namespace qv::terrain::height_streaming {

using geo::height_tiles::TileId;

struct HeightMosaicConfig {
    // When set, the mosaic holds only tiles of this level, each in the slot
    // named by its own column and row.
    std::optional<std::uint32_t> fixed_lod;
    // Samples per tile side, and texels per slot side.
    std::uint32_t tile_px = 0;
    std::uint32_t tiles_x = 0;
    std::uint32_t tiles_y = 0;
};

// Either format stores 4 bytes per texel: R32Float holds the height, and
// Rg16Float the height as a half float and 0.
enum class HeightTexelFormat { R32Float, Rg16Float };

// Linear filtering of 32-bit floats is an optional device feature; without
// it a filtered mosaic falls back to half floats.
HeightTexelFormat choose_height_texel_format(bool filter_linear, bool float32_filterable) noexcept;

// Bytes per padded row in the staging data: copies start rows at multiples
// of 256 bytes.
std::uint32_t height_row_pitch(std::uint32_t tile_px) noexcept;
std::uint32_t coverage_row_pitch(std::uint32_t tile_px) noexcept;

struct PreparedHeightUpload {
    // tile_px rows of height_row_pitch bytes, zero-padded.
    std::vector<std::uint8_t> height_bytes;
    // tile_px rows of coverage_row_pitch bytes, zero-padded.
    std::vector<std::uint8_t> coverage_bytes;
    TileId tile;
    MosaicSlot slot;
    std::uint32_t height_row_pitch = 0;
    std::uint32_t coverage_row_pitch = 0;
    std::uint32_t tile_px = 0;
    // The tile that gave up its slot for this one.
    std::optional<TileId> evicted;
};

// What the compressed height codec reported for a tile decoded from it: its
// error bound, its page count and whether only the base layer was decoded.
struct QvxzUsage {
    float eps = 0.0f;
    std::uint32_t pages = 0;
    bool base_quality = false;

    friend bool operator==(const QvxzUsage&, const QvxzUsage&) = default;
};

class HeightMosaicState {
public:
    // Fails like HeightPageResidency::create for a grid without slots, and
    // with an InvalidArgument when a side of the grid in texels does not fit
    // 32 bits.
    static Result<HeightMosaicState> create(const HeightMosaicConfig& config, HeightTexelFormat format);

    // Gives `tile` a slot (HeightPageResidency::assign_slot) and lays out its
    // rows. `heights` must hold tile_px² samples and `coverage` one byte per
    // sample, else an InvalidArgument "height_data length mismatch: got 4095,
    // expected 4096" or "coverage_data length mismatch: got ..." with nothing
    // changed.
    Result<PreparedHeightUpload> prepare_covered_tile_upload(const TileId& tile, std::span<const float> heights,
                                                             std::span<const std::uint8_t> coverage);

    // Forgets a tile and its codec figures; its slot is free for the next
    // tile. The texels stay until overwritten.
    void remove_mapping(const TileId& tile) {
        residency_.remove(tile);
        codec_usage_.erase(tile);
    }

    // Codec figures of resident tiles that were decoded from the compressed
    // codec, kept so that a render can report what it drew from. They leave
    // with their tile (eviction, unmapping) and when the tile is prepared
    // again, since new data replaces what they described. Figures for a
    // tile that is not resident are not kept.
    void set_codec_usage(const TileId& tile, const QvxzUsage& usage);
    const std::unordered_map<TileId, QvxzUsage, TileIdHash>& codec_usage() const noexcept { return codec_usage_; }

    HeightPageResidency& residency() noexcept { return residency_; }
    const HeightPageResidency& residency() const noexcept { return residency_; }
    const HeightMosaicConfig& config() const noexcept { return config_; }
    HeightTexelFormat format() const noexcept { return format_; }
    std::uint32_t width() const noexcept { return config_.tile_px * config_.tiles_x; }
    std::uint32_t height() const noexcept { return config_.tile_px * config_.tiles_y; }

private:
    HeightMosaicState(const HeightMosaicConfig& config, HeightTexelFormat format, HeightPageResidency residency)
        : config_(config), format_(format), residency_(std::move(residency)) {}

    HeightMosaicConfig config_;
    HeightTexelFormat format_;
    HeightPageResidency residency_;
    std::unordered_map<TileId, QvxzUsage, TileIdHash> codec_usage_;
};

}  // namespace qv::terrain::height_streaming
