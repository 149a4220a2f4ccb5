#include "terrain/height_streaming/height_mosaic_state.hpp"

#include <bit>
#include <string>

#include "terrain/height_streaming/little_endian.hpp"
#include "terrain/height_streaming/row_padding.hpp"
#include "foundation/util/half_float.hpp"

namespace qv::terrain::height_streaming {
namespace {

// Four little-endian bytes per texel in the mosaic's height format.
std::vector<std::uint8_t> height_texels(std::span<const float> heights, HeightTexelFormat format) {
    std::vector<std::uint8_t> out(heights.size() * 4);
    for (std::size_t i = 0; i < heights.size(); ++i) {
        const std::uint32_t word = format == HeightTexelFormat::R32Float
                                       ? std::bit_cast<std::uint32_t>(heights[i])
                                       : std::uint32_t{foundation::util::float_to_half(heights[i])};  // second half is 0
        put_le_u32(out.data() + 4 * i, word);
    }
    return out;
}

std::string mismatch(const char* what, std::size_t got, std::uint64_t expected) {
    return std::string(what) + " length mismatch: got " + std::to_string(got) + ", expected " + std::to_string(expected);
}

}  // namespace

HeightTexelFormat choose_height_texel_format(bool filter_linear, bool float32_filterable) noexcept {
    return filter_linear && !float32_filterable ? HeightTexelFormat::Rg16Float : HeightTexelFormat::R32Float;
}

std::uint32_t height_row_pitch(std::uint32_t tile_px) noexcept { return copy_row_pitch(std::uint64_t{4} * tile_px); }

std::uint32_t coverage_row_pitch(std::uint32_t tile_px) noexcept { return copy_row_pitch(tile_px); }

Result<HeightMosaicState> HeightMosaicState::create(const HeightMosaicConfig& config, HeightTexelFormat format) {
    auto residency = HeightPageResidency::create(config.tiles_x, config.tiles_y, config.fixed_lod);
    if (!residency) return unexpected(std::move(residency).error());
    // The texture sizes are 32-bit: a grid whose texel size wraps would
    // place slots outside the textures it gets.
    if (!mosaic_sides_fit_u32(config.tile_px, config.tiles_x, config.tiles_y))
        return unexpected(Error::invalid_argument("height mosaic of " + std::to_string(config.tiles_x) + "x" +
                                                  std::to_string(config.tiles_y) + " slots of " +
                                                  std::to_string(config.tile_px) +
                                                  " texels exceeds the 32-bit texture size"));
    return HeightMosaicState(config, format, std::move(residency).value());
}

Result<PreparedHeightUpload> HeightMosaicState::prepare_covered_tile_upload(const TileId& tile,
                                                                          std::span<const float> heights,
                                                                          std::span<const std::uint8_t> coverage) {
    const std::uint64_t texels = std::uint64_t{config_.tile_px} * config_.tile_px;
    if (heights.size() != texels) return unexpected(Error::invalid_argument(mismatch("height_data", heights.size(), texels)));
    if (coverage.size() != heights.size())
        return unexpected(Error::invalid_argument(mismatch("coverage_data", coverage.size(), texels)));

    auto assigned = residency_.assign_slot(tile);
    if (!assigned) return unexpected(std::move(assigned).error());
    codec_usage_.erase(tile);
    if (assigned->evicted) codec_usage_.erase(*assigned->evicted);

    PreparedHeightUpload upload;
    upload.tile = tile;
    upload.slot = assigned->slot;
    upload.evicted = assigned->evicted;
    upload.tile_px = config_.tile_px;
    upload.height_row_pitch = height_row_pitch(config_.tile_px);
    upload.coverage_row_pitch = coverage_row_pitch(config_.tile_px);
    upload.height_bytes = copy_rows_with_padding(height_texels(heights, format_), std::size_t{4} * config_.tile_px,
                                                 upload.height_row_pitch, config_.tile_px);
    upload.coverage_bytes =
        copy_rows_with_padding(coverage, config_.tile_px, upload.coverage_row_pitch, config_.tile_px);
    return upload;
}

void HeightMosaicState::set_codec_usage(const TileId& tile, const QvxzUsage& usage) {
    if (residency_.is_resident(tile)) codec_usage_[tile] = usage;
}

}  // namespace qv::terrain::height_streaming
