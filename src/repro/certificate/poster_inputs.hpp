// The inputs of a tiled terrain poster, recorded into the capture a
// Python-driven poster render opened.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/core/error.hpp"

namespace qv::repro::certificate {

struct PosterInputs {
    std::string camera_model;       // "pinhole", "orthographic" or "off_axis"
    std::string albedo_map_sha256;  // "none" or 64 lower-case hexadecimal digits
    std::string albedo_sampling;    // "bilinear" or "nearest"
    std::uint32_t full_width = 0;
    std::uint32_t full_height = 0;
    std::uint32_t tile_columns = 0;
    std::uint32_t tile_rows = 0;
};

// Checks the inputs in this order, each refusal an InvalidArgument error:
// "invalid camera_model", "invalid albedo_sampling", "albedo_map_sha256 must
// be 'none' or 64 lowercase hex", "poster dimensions and grid must be
// nonzero". Then records them as the capture's inputs "camera_model",
// "sensor_rect" (always "0,0,1,1"), "albedo_map_sha256", "albedo_sampling",
// "poster_full_width", "poster_full_height" and "poster_tile_layout"
// ("<columns>x<rows>"); without an open capture nothing is recorded.
Result<void> record_poster_inputs(const PosterInputs& inputs);

}  // namespace qv::repro::certificate
