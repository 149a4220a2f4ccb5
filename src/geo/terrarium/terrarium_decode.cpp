#include "geo/terrarium/terrarium_decode.hpp"

#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "formats/files/regular_file.hpp"
#include "formats/image/png_decode.hpp"

namespace qv::geo::terrarium {

namespace {

float terrarium_height(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    const float a = static_cast<float>(r) * 256.0f;
    const float with_green = static_cast<float>(g) + a;
    const float c = static_cast<float>(b) * 0.00390625f;
    const float d = c + with_green;
    return d + -32768.0f;
}

}  // namespace

gis::GisResult<gis::RasterArray> decode_terrarium_rgb(std::span<const std::uint8_t> pixels, std::size_t height,
                                                      std::size_t width) {
    constexpr std::size_t kMax = std::numeric_limits<std::size_t>::max();
    if ((width != 0 && height > kMax / width) || height * width > kMax / 3) {
        return gis::fail(gis::GisError::invalid_shape("shape_mismatch: Terrarium tile is too large"));
    }
    const std::size_t count = height * width;
    if (pixels.size() != count * 3) {
        return gis::fail(gis::GisError::invalid_shape("shape_mismatch: Terrarium input must be shaped (height, width, 3)"));
    }
    std::vector<float> heights(count);
    for (std::size_t i = 0; i < count; ++i) {
        heights[i] = terrarium_height(pixels[3 * i], pixels[3 * i + 1], pixels[3 * i + 2]);
    }
    return gis::RasterArray::create(gis::RasterData(std::move(heights)), 1, height, width);
}

gis::GisResult<gis::RasterArray> decode_terrarium_png_bytes(std::span<const std::uint8_t> bytes) {
    auto image = formats::image::decode_png(bytes);
    if (!image) {
        return gis::fail(gis::GisError::invalid_raster("malformed_payload: invalid PNG: " + image.error().message()));
    }
    const std::size_t count = std::size_t{image->width} * image->height;
    std::vector<std::uint8_t> rgb(count * 3);
    for (std::size_t i = 0; i < count; ++i) {
        rgb[3 * i] = image->pixels[4 * i];
        rgb[3 * i + 1] = image->pixels[4 * i + 1];
        rgb[3 * i + 2] = image->pixels[4 * i + 2];
    }
    return decode_terrarium_rgb(rgb, image->height, image->width);
}

gis::GisResult<gis::RasterArray> decode_terrarium_png_file(const std::string& path) {
    auto bytes = formats::files::read_regular_file(path, kMaxTerrariumFileBytes, "Terrarium tile");
    if (!bytes.ok()) {
        const Error& error = bytes.error();
        return gis::fail(error.io_error() ? gis::GisError::from_io(*error.io_error()) : gis::GisError::io(error.message()));
    }
    const std::string& content = bytes.value();
    return decode_terrarium_png_bytes(
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(content.data()), content.size()));
}

gis::RasterInfo terrarium_info(std::size_t height, std::size_t width, const gis::Bounds& bounds, std::uint32_t epsg_code) {
    gis::RasterInfo info = gis::RasterInfo::create("", static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), 1);
    const double w = static_cast<double>(width);
    const double h = static_cast<double>(height);
    info.driver = "memory";
    info.dtype_per_band = {"float32"};
    info.crs_authority = std::map<std::string, std::string>{{"name", "EPSG"}, {"code", std::to_string(epsg_code)}};
    info.transform = gis::Coefficients{(bounds.right - bounds.left) / w, 0.0, bounds.left, 0.0,
                                       -(bounds.top - bounds.bottom) / h, bounds.top};
    info.bounds = bounds;
    info.resolution = gis::Resolution{std::abs(bounds.right - bounds.left) / w, std::abs(bounds.top - bounds.bottom) / h};
    info.nodata_per_band = {std::nullopt};
    info.is_georeferenced = true;
    info.height_system = "orthometric_egm96";
    return info;
}

gis::RasterInfo terrarium_pixel_info(std::size_t height, std::size_t width) {
    gis::RasterInfo info =
        terrarium_info(height, width, gis::Bounds{0.0, 0.0, static_cast<double>(width), static_cast<double>(height)}, 0);
    info.crs_authority.reset();
    info.is_georeferenced = false;
    return info;
}

}  // namespace qv::geo::terrarium
