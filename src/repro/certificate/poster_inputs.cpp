/*
 * Validates a poster's camera, albedo and tile settings, then writes them as text into the open
 * capture. All checks run before the first record_input call, so a refused poster leaves none of
 * its settings in the capture.
 */
#include "repro/certificate/poster_inputs.hpp"

#include "repro/certificate/capture.hpp"

namespace qv::repro::certificate {

namespace {

// The length is tested first, so an empty string fails here. Capital A to F are refused too, which
// leaves one spelling for each digest.
bool is_lower_hex_digest(const std::string& text) {
    if (text.size() != 64) return false;
    for (char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

}  // namespace

Result<void> record_poster_inputs(const PosterInputs& in) {
    const std::string& camera = in.camera_model;
    if (camera != "pinhole" && camera != "orthographic" && camera != "off_axis")
        return unexpected(Error::invalid_argument("invalid camera_model"));
    if (in.albedo_sampling != "bilinear" && in.albedo_sampling != "nearest")
        return unexpected(Error::invalid_argument("invalid albedo_sampling"));
    if (in.albedo_map_sha256 != "none" && !is_lower_hex_digest(in.albedo_map_sha256))
        return unexpected(Error::invalid_argument("albedo_map_sha256 must be 'none' or 64 lowercase hex"));
    if (in.tile_rows == 0 || in.tile_columns == 0 || in.full_height == 0 || in.full_width == 0)
        return unexpected(Error::invalid_argument("poster dimensions and grid must be nonzero"));
    record_input("camera_model", camera);
    record_input("sensor_rect", "0,0,1,1");
    record_input("albedo_map_sha256", in.albedo_map_sha256);
    record_input("albedo_sampling", in.albedo_sampling);
    record_input("poster_full_width", std::to_string(in.full_width));
    record_input("poster_full_height", std::to_string(in.full_height));
    // Columns come before rows: 4 columns and 3 rows give "4x3".
    record_input("poster_tile_layout", std::to_string(in.tile_columns) + "x" + std::to_string(in.tile_rows));
    return {};
}

}  // namespace qv::repro::certificate
