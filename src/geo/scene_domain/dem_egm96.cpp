#include "geo/scene_domain/dem_egm96.hpp"

#include <optional>
#include <string>
#include <string_view>

#include "geo/crs/crs_spec.hpp"
#include "geo/crs/datum_steps.hpp"
#include "geo/crs/prepared_transform.hpp"
#include "geo/crs/transform_gate.hpp"
#include "geo/gis/affine_transform.hpp"
#include "geo/vertical_datum/dem_conversion.hpp"
#include "geo/vertical_datum/earth_geoid.hpp"

namespace qv::gis {

namespace {

constexpr const char* kBoundsMessage = "invalid_argument: orthometric_egm96 DEM requires EPSG:4326 bounds";
constexpr const char* kPlacementMessage =
    "invalid_argument: orthometric_egm96 DEM requires EPSG:4326 or a built-in projected CRS with an affine transform";

GisError placement_error() { return GisError::invalid_argument(kPlacementMessage); }

bool equals_ascii_ignoring_case(std::string_view text, std::string_view lower) {
    if (text.size() != lower.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != lower[i]) return false;
    }
    return true;
}

// Decimal digits with one optional leading "+", within 32 bits.
std::optional<std::uint32_t> parse_code(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        if (value > 0xFFFFFFFFull) return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

GisError from_core_error(const Error& error) {
    if (error.kind() == ErrorKind::InvalidArgument) return GisError::invalid_argument(error.message());
    return GisError::invalid_raster(error.message());
}

GisResult<std::vector<RasterWarning>> add_on_bounds(std::span<double> samples, std::size_t rows, std::size_t cols,
                                                    const RasterInfo& info) {
    if (!info.bounds) return unexpected(GisError::invalid_argument(kBoundsMessage));
    const geoid::GeographicBounds bounds{info.bounds->left, info.bounds->bottom, info.bounds->right,
                                         info.bounds->top};
    if (auto converted = geoid::add_geoid_to_dem(samples.first(rows * cols), rows, cols, bounds); !converted) {
        return unexpected(from_core_error(converted.error()));
    }
    return std::vector<RasterWarning>{};
}

GisResult<std::vector<RasterWarning>> add_on_projection(std::span<double> samples, std::size_t rows,
                                                        std::size_t cols, const RasterInfo& info) {
    const std::optional<crs::CrsSpec> source = crs::CrsSpec::from_raster_info(info);
    if (!source) return unexpected(placement_error());
    auto geographic = crs::CrsSpec::from_string("EPSG:4326");
    if (!geographic) return unexpected(std::move(geographic).error());
    if (!crs::transform_pair_supported(*source, *geographic)) return unexpected(placement_error());
    if (!info.transform) return unexpected(placement_error());
    auto affine = AffineTransform::create(*info.transform);
    if (!affine) return unexpected(std::move(affine).error());
    auto warnings = crs::datum_step_warnings(*source, *geographic);
    if (!warnings) return unexpected(std::move(warnings).error());

    const auto& model = geoid::earth_geoid_model();
    if (!model) return unexpected(from_core_error(model.error()));
    const crs::PreparedTransform to_geographic = crs::PreparedTransform::prepare(*source, *geographic);
    for (std::size_t r = 0; r < rows; ++r) {
        for (std::size_t c = 0; c < cols; ++c) {
            const WorldPoint centre =
                affine->apply(static_cast<double>(c) + 0.5, static_cast<double>(r) + 0.5);
            auto lonlat = to_geographic.apply(centre.x, centre.y);
            if (!lonlat) return unexpected(std::move(lonlat).error());
            samples[r * cols + c] += geoid::undulation_deg(*model, lonlat->y, lonlat->x);
        }
    }
    return std::move(warnings).value();
}

}  // namespace

bool is_egm96_projected_code(std::uint32_t code) noexcept {
    switch (code) {
        case 2154: case 3395: case 3857: case 5041: case 5042: case 5070: return true;
        default: return (code >= 32601 && code <= 32660) || (code >= 32701 && code <= 32760);
    }
}

GisResult<std::vector<RasterWarning>> add_egm96_undulation(std::span<double> samples, std::size_t rows,
                                                           std::size_t cols, const RasterInfo& info) {
    if (samples.size() / std::max<std::size_t>(cols, 1) < rows) {
        return unexpected(GisError::invalid_shape("invalid_shape: DEM buffer smaller than its shape"));
    }
    if (!info.crs_authority) return unexpected(placement_error());
    const auto name = info.crs_authority->find("name");
    const auto code = info.crs_authority->find("code");
    if (name == info.crs_authority->end() || code == info.crs_authority->end() ||
        !equals_ascii_ignoring_case(name->second, "epsg")) {
        return unexpected(placement_error());
    }
    if (code->second == "4326") return add_on_bounds(samples, rows, cols, info);
    const std::optional<std::uint32_t> number = parse_code(code->second);
    if (!number || !is_egm96_projected_code(*number)) return unexpected(placement_error());
    return add_on_projection(samples, rows, cols, info);
}

}  // namespace qv::gis
