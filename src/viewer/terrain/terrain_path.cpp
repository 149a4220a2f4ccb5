/*
 * Turns a raster file's metadata into the rectangle it covers in world x and z, or into an error
 * that names the path and the coefficients. The metadata is read first and its error passed on
 * unchanged; the transform tests then run in an order where each relies on the ones before it. The
 * installed hook runs the same preflight but keeps just the error text, so the footprint is
 * dropped there and has to be computed again for the load itself.
 */
#include "viewer/terrain/terrain_path.hpp"

#include <cmath>
#include <filesystem>
#include <limits>
#include <string>

#include "foundation/util/number_text.hpp"
#include "geo/tiff_metadata/raster_info_reader.hpp"
#include "viewer/text_commands/terrain_path_check.hpp"

namespace qv::viewer::terrain {

namespace {

std::string coefficient_list(const geo::gis::Coefficients& c) {
    std::string text = "[";
    for (std::size_t i = 0; i < c.size(); ++i) {
        if (i) text += ", ";
        text += foundation::util::debug_number(c[i]);
    }
    return text + "]";
}

geo::gis::GisError transform_refusal(std::string_view code, std::string_view path, const geo::gis::Coefficients& c) {
    return geo::gis::GisError::invalid_transform(std::string(code) + ": path=" + std::string(path) +
                                                 " coefficients=" + coefficient_list(c));
}

}  // namespace

geo::gis::GisResult<TerrainFootprint> preflight_terrain_path(std::string_view path) {
    auto info = geo::tiff_metadata::read_raster_info(std::filesystem::path(std::string(path)),
                                                       geo::tiff_metadata::SampleTypes::AnyInteger);
    if (!info) return geo::gis::fail(std::move(info).error());
    TerrainFootprint footprint;
    footprint.raster_info = std::move(*info);
    const geo::gis::RasterInfo& r = footprint.raster_info;
    if (!r.transform) {
        // The origin keeps its default of (0, 0), so a 64 x 32 raster covers x 0 to 64 and z 0 to
        // 32.
        footprint.span = {static_cast<double>(r.width), static_cast<double>(r.height)};
        footprint.pixel_units = true;
        return footprint;
    }
    const geo::gis::Coefficients& c = *r.transform;
    const auto [a, b, cx, d, e, f] = c;
    // This has to come first: a NaN in a or e makes both orientation comparisons false and would
    // slip past them.
    for (const double v : c)
        if (!std::isfinite(v)) return geo::gis::fail(transform_refusal("unsupported_non_finite_transform", path, c));
    if (b != 0.0 || d != 0.0) return geo::gis::fail(transform_refusal("unsupported_rotated_or_sheared_transform", path, c));
    if (a <= 0.0 || e >= 0.0) return geo::gis::fail(transform_refusal("unsupported_axis_orientation", path, c));
    // With a = 30, e = -30 and 100 x 200 samples the spans are 3000 and 6000; e is known to be
    // negative here, so the minus makes span_z positive.
    const double span_x = a * r.width;
    const double span_z = -e * r.height;
    // The spans reach the GPU (and the orbit radius, 1.5 times the larger)
    // in single precision, so one that only double precision can hold is as
    // unusable as an infinite one.
    constexpr double kLargestSpan = std::numeric_limits<float>::max() / 1.5;
    if (!std::isfinite(span_x) || !std::isfinite(span_z) || span_x == 0.0 || span_z == 0.0 ||
        span_x > kLargestSpan || span_z > kLargestSpan)
        return geo::gis::fail(transform_refusal("invalid_zero_or_non_finite_span", path, c));
    // The top edge becomes the smallest z: f = 5000 gives z = -5000, and later rows add to it.
    footprint.origin = {cx, -f};
    footprint.span = {span_x, span_z};
    return footprint;
}

void install_terrain_path_check() {
    text_commands::set_terrain_path_check([](const std::string& path) -> std::optional<std::string> {
        auto footprint = preflight_terrain_path(path);
        // A returned text means the path is refused; an empty optional lets it through.
        if (!footprint) return footprint.error().display();
        return std::nullopt;
    });
}

}  // namespace qv::viewer::terrain
