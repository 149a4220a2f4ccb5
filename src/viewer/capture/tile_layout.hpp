// Tiles of one size laid out row by row into one comparison image: tile k
// goes to column k mod columns and row k div columns; what no tile covers
// stays zero. A side-by-side pair is two columns and one row.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "foundation/core/error.hpp"
#include "viewer/capture/report_image.hpp"

namespace qv::viewer::capture {

// Every tile must be tile_width x tile_height (tight RGBA8) and there may be
// at most columns x rows of them; anything else, or a result larger than
// 4294967295 on a side, is an InvalidArgument error naming the fault.
Result<ReportImage> compose_tiles(std::span<const std::vector<std::uint8_t>> tiles, std::uint32_t tile_width,
                                  std::uint32_t tile_height, std::uint32_t columns, std::uint32_t rows);

}  // namespace qv::viewer::capture
