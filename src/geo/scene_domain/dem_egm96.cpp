#include "geo/scene_domain/dem_egm96.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "geo/crs/ascii_text.hpp"
#include "geo/crs/crs_spec.hpp"
#include "geo/crs/datum_steps.hpp"
#include "geo/crs/point_transform.hpp"
#include "geo/crs/prepared_transform.hpp"
#include "geo/crs/transform_gate.hpp"
#include "geo/gis/affine_transform.hpp"
#include "geo/vertical_datum/dem_conversion.hpp"
#include "geo/vertical_datum/earth_geoid.hpp"

namespace qv::geo::scene_domain {

namespace {

constexpr const char* kBoundsMessage = "invalid_argument: orthometric_egm96 DEM requires EPSG:4326 bounds";
constexpr const char* kPlacementMessage =
    "invalid_argument: orthometric_egm96 DEM requires EPSG:4326 or a built-in projected CRS with an affine transform";

// Up to this many pixels (about half a second of synthesis) every centre
// gets the full expansion rather than the interpolating grid.
constexpr std::size_t kExactSynthesisPixels = 4096;
constexpr double kRadiansPerDegree = 3.14159265358979323846 / 180.0;

gis::GisError placement_error() { return gis::GisError::invalid_argument(kPlacementMessage); }

gis::GisError from_core_error(const Error& error) {
    if (error.kind() == ErrorKind::InvalidArgument) return gis::GisError::invalid_argument(error.message());
    return gis::GisError::invalid_raster(error.message());
}

// Longitude in [-180, 180).
double wrapped_longitude(double lon) {
    if (lon >= -180.0 && lon < 180.0) return lon;
    const double wrapped = std::fmod(lon + 180.0, 360.0);
    return (wrapped < 0.0 ? wrapped + 360.0 : wrapped) - 180.0;
}

// The undulation on a regular longitude-latitude grid over the centres of
// a raster, read back by bicubic (Catmull-Rom) interpolation. The
// degree-120 geoid has no wave shorter than about 330 km, so at the grid's
// finest spacing (15 seconds of arc) the interpolation is within a fraction
// of a millimetre of the full synthesis, which would cost 7381 terms at
// every pixel. The node count is bounded by sixteen times the raster's pixel
// count (with a floor of 2^20 and a ceiling of 64 MiB), coarsening the
// spacing only for rasters of few pixels over a wide area, where the error
// grows to millimetres (a few for a world raster of 500 km pixels).
class UndulationGrid {
public:
    static void catmull_rom_weights(double t, double* w) {
        const double t2 = t * t;
        const double t3 = t2 * t;
        w[0] = 0.5 * (-t3 + 2.0 * t2 - t);
        w[1] = 0.5 * (3.0 * t3 - 5.0 * t2 + 2.0);
        w[2] = 0.5 * (-3.0 * t3 + 4.0 * t2 + t);
        w[3] = 0.5 * (t3 - t2);
    }

    static std::size_t clamped_index(std::size_t base, int offset, std::size_t count) {
        const auto index = static_cast<std::ptrdiff_t>(base) + offset;
        return static_cast<std::size_t>(std::clamp<std::ptrdiff_t>(index, 0, static_cast<std::ptrdiff_t>(count) - 1));
    }

    static gis::GisResult<UndulationGrid> build(double west, double south, double east, double north,
                                                std::size_t pixels) {
        constexpr double kFinestStep = 1.0 / 240.0;
        constexpr double kNodeFloor = 1048576.0;
        constexpr double kNodeCeiling = 8388608.0;  // 64 MiB of doubles
        const double budget = std::min(std::max(16.0 * static_cast<double>(pixels), kNodeFloor), kNodeCeiling);
        const double width = east - west;
        const double height = north - south;
        double step = kFinestStep;
        while ((width / step + 2.0) * (height / step + 2.0) > budget) step *= 2.0;

        UndulationGrid grid;
        grid.step_ = step;
        grid.west_ = std::floor(west / step) * step;
        // Latitude nodes stay within the poles; a centre nearer a pole
        // than the last node reads that node's row.
        grid.south_ = std::max(std::floor(south / step) * step, -90.0 + step / 2.0);
        const double top = std::min(std::ceil(north / step) * step, 90.0 - step / 2.0);
        grid.cols_ = static_cast<std::size_t>(std::ceil((east - grid.west_) / step)) + 2;
        grid.rows_ = static_cast<std::size_t>(std::max(0.0, std::floor((top - grid.south_) / step + 1e-9))) + 1;
        grid.rows_ = std::max<std::size_t>(grid.rows_, 2);
        grid.values_.assign(grid.rows_ * grid.cols_, 0.0);
        // Node (j, k) at longitude west + k step, latitude south + j step,
        // stored with row 0 at the north as the raster conversion places it.
        const geo::vertical_datum::GeographicBounds nodes{grid.west_ - step / 2.0,
                                            grid.south_ - step / 2.0,
                                            grid.west_ + (static_cast<double>(grid.cols_) - 0.5) * step,
                                            grid.south_ + (static_cast<double>(grid.rows_) - 0.5) * step};
        if (auto filled = geo::vertical_datum::add_geoid_to_dem(grid.values_, grid.rows_, grid.cols_, nodes); !filled) {
            return unexpected(from_core_error(filled.error()));
        }
        return grid;
    }

    // Catmull-Rom in both directions over the 4 x 4 nodes around the point
    // (indices clamped at the grid's edges).
    double at(double lon, double lat) const {
        const double x = std::clamp((lon - west_) / step_, 0.0, static_cast<double>(cols_ - 1));
        const double y = std::clamp((lat - south_) / step_, 0.0, static_cast<double>(rows_ - 1));
        const std::size_t k = std::min(static_cast<std::size_t>(x), cols_ - 2);
        const std::size_t j = std::min(static_cast<std::size_t>(y), rows_ - 2);
        double wx[4];
        double wy[4];
        catmull_rom_weights(x - static_cast<double>(k), wx);
        catmull_rom_weights(y - static_cast<double>(j), wy);
        double sum = 0.0;
        for (int dj = -1; dj <= 2; ++dj) {
            const std::size_t jj = clamped_index(j, dj, rows_);
            const double* row = values_.data() + (rows_ - 1 - jj) * cols_;
            double across = 0.0;
            for (int dk = -1; dk <= 2; ++dk) across += wx[dk + 1] * row[clamped_index(k, dk, cols_)];
            sum += wy[dj + 1] * across;
        }
        return sum;
    }

private:
    double step_ = 0.0;
    double west_ = 0.0;
    double south_ = 0.0;
    std::size_t rows_ = 0;
    std::size_t cols_ = 0;
    std::vector<double> values_;
};

// Where a pixel centre lies: longitude and latitude in degrees of the point
// at pixel coordinates (row + 0.5, column + 0.5) for pixel (row, column).
using CentreLocator = std::function<gis::GisResult<geo::crs::Point2>(double row, double col)>;

// Every centre placed, then its undulation: the full synthesis for rasters
// of few pixels, else the cubic grid over the area the centres cover.
gis::GisResult<void> add_at_every_centre(std::span<double> samples, std::size_t rows, std::size_t cols,
                                         const CentreLocator& locate) {
    if (rows * cols <= kExactSynthesisPixels) {
        const auto& model = geo::vertical_datum::earth_geoid_model();
        if (!model) return unexpected(from_core_error(model.error()));
        for (std::size_t r = 0; r < rows; ++r) {
            for (std::size_t c = 0; c < cols; ++c) {
                auto lonlat = locate(static_cast<double>(r) + 0.5, static_cast<double>(c) + 0.5);
                if (!lonlat) return unexpected(std::move(lonlat).error());
                samples[r * cols + c] += geo::vertical_datum::undulation_deg(*model, lonlat->y, lonlat->x);
            }
        }
        return {};
    }

    // The first pass places every centre (stopping at the first, in
    // row-major order, that cannot be placed) and finds the area they
    // cover; the second places them again and reads the grid over that
    // area. Placing twice costs less than keeping 16 bytes per pixel.
    double west = std::numeric_limits<double>::infinity();
    double east = -west;
    double south = west;
    double north = -west;
    double west_positive = west;  // the same for longitudes taken in [0, 360)
    double east_positive = -west;
    for (std::size_t r = 0; r < rows; ++r) {
        for (std::size_t c = 0; c < cols; ++c) {
            auto lonlat = locate(static_cast<double>(r) + 0.5, static_cast<double>(c) + 0.5);
            if (!lonlat) return unexpected(std::move(lonlat).error());
            const double lon = wrapped_longitude(lonlat->x);
            const double lon_positive = lon < 0.0 ? lon + 360.0 : lon;
            west = std::min(west, lon);
            east = std::max(east, lon);
            west_positive = std::min(west_positive, lon_positive);
            east_positive = std::max(east_positive, lon_positive);
            south = std::min(south, lonlat->y);
            north = std::max(north, lonlat->y);
        }
    }
    // A raster across the antimeridian is narrower in [0, 360).
    const bool shifted = east_positive - west_positive < east - west;
    if (shifted) {
        west = west_positive;
        east = east_positive;
    }
    auto grid = UndulationGrid::build(west, south, east, north, rows * cols);
    if (!grid) return unexpected(std::move(grid).error());
    for (std::size_t r = 0; r < rows; ++r) {
        for (std::size_t c = 0; c < cols; ++c) {
            auto lonlat = locate(static_cast<double>(r) + 0.5, static_cast<double>(c) + 0.5);
            if (!lonlat) return unexpected(std::move(lonlat).error());
            double lon = wrapped_longitude(lonlat->x);
            if (shifted && lon < 0.0) lon += 360.0;
            samples[r * cols + c] += grid->at(lon, lonlat->y);
        }
    }
    return {};
}

// The largest step between neighbouring centres in degrees of arc on the
// ground (longitude steps shrunk by the cosine of the latitude nearer the
// pole), sampled at the corners and the middle of the raster; nothing when
// a sample cannot be placed. The geoid is smooth on the sphere, so this
// step, not the step in longitude, bounds its change between nodes.
std::optional<double> largest_centre_step_deg(std::size_t rows, std::size_t cols, const CentreLocator& locate) {
    const double last_row = static_cast<double>(rows - 1);
    const double last_col = static_cast<double>(cols - 1);
    const double probes[5][2] = {{0, 0}, {0, last_col - 1}, {last_row - 1, 0}, {last_row - 1, last_col - 1},
                                 {std::floor(last_row / 2), std::floor(last_col / 2)}};
    double largest = 0.0;
    for (const auto& probe : probes) {
        const double row = probe[0] + 0.5;
        const double col = probe[1] + 0.5;
        auto here = locate(row, col);
        auto down = locate(row + 1.0, col);
        auto right = locate(row, col + 1.0);
        if (!here || !down || !right) return std::nullopt;
        for (const geo::crs::Point2& next : {*down, *right}) {
            const double dlon = std::fabs(wrapped_longitude(next.x - here->x)) *
                                std::cos(std::max(std::fabs(here->y), std::fabs(next.y)) * kRadiansPerDegree);
            largest = std::max({largest, dlon, std::fabs(next.y - here->y)});
        }
    }
    return largest;
}

// Rasters much finer than the geoid's shortest waves: the undulation is
// taken at every stride-th centre in each direction (and two nodes past
// each edge, for the cubic) and interpolated between them in pixel space
// with Catmull-Rom weights, so that only one centre in stride x stride is
// placed. The nodes lie at most 1/240 degree apart; a node that cannot be
// placed (one past an edge may fall outside a projection's domain) sends
// the raster back to placing every centre, which also reports the first
// centre that cannot be placed.
using NodeFiller = std::function<gis::GisResult<void>(std::span<double> nodes, std::size_t node_rows,
                                                      std::size_t node_cols, std::size_t stride)>;

gis::GisResult<void> add_undulation(std::span<double> samples, std::size_t rows, std::size_t cols,
                                    const CentreLocator& locate, const NodeFiller& fill_nodes) {
    constexpr double kNodeStepDeg = 1.0 / 240.0;
    constexpr std::size_t kLargestStride = 64;
    const auto every_centre = [&] {
        return fill_nodes ? fill_nodes(samples, rows, cols, 1) : add_at_every_centre(samples, rows, cols, locate);
    };
    if (rows < 8 || cols < 8 || rows * cols <= kExactSynthesisPixels) return every_centre();
    const std::optional<double> step = largest_centre_step_deg(rows, cols, locate);
    if (!step || !(*step > 0.0)) return every_centre();
    const double fitting = std::floor(kNodeStepDeg / *step);
    if (!(fitting >= 2.0)) return every_centre();
    const std::size_t stride = std::min(kLargestStride, static_cast<std::size_t>(fitting));

    // Node (j, k) at pixel row (j - 1) * stride and column (k - 1) * stride.
    const std::size_t node_rows = (rows - 1) / stride + 4;
    const std::size_t node_cols = (cols - 1) / stride + 4;
    std::vector<double> nodes(node_rows * node_cols, 0.0);
    const CentreLocator node_locator = [&](double j, double k) {
        return locate((j - 0.5 - 1.0) * static_cast<double>(stride) + 0.5,
                      (k - 0.5 - 1.0) * static_cast<double>(stride) + 0.5);
    };
    const bool placed = fill_nodes ? bool(fill_nodes(nodes, node_rows, node_cols, stride))
                                   : bool(add_at_every_centre(nodes, node_rows, node_cols, node_locator));
    if (!placed) return every_centre();

    std::vector<double> row_weights(4 * stride);
    for (std::size_t i = 0; i < stride; ++i) {
        UndulationGrid::catmull_rom_weights(static_cast<double>(i) / static_cast<double>(stride),
                                            row_weights.data() + 4 * i);
    }
    std::vector<double> across(node_cols);
    for (std::size_t r = 0; r < rows; ++r) {
        const std::size_t j = r / stride + 1;
        const double* wy = row_weights.data() + 4 * (r % stride);
        for (std::size_t k = 0; k < node_cols; ++k) {
            double sum = 0.0;
            for (std::size_t t = 0; t < 4; ++t) sum += wy[t] * nodes[(j - 1 + t) * node_cols + k];
            across[k] = sum;
        }
        double* out = samples.data() + r * cols;
        for (std::size_t c = 0; c < cols; ++c) {
            const std::size_t k = c / stride + 1;
            const double* wx = row_weights.data() + 4 * (c % stride);
            out[c] += wx[0] * across[k - 1] + wx[1] * across[k] + wx[2] * across[k + 1] + wx[3] * across[k + 2];
        }
    }
    return {};
}

gis::GisResult<std::vector<gis::RasterWarning>> add_on_bounds(std::span<double> samples, std::size_t rows, std::size_t cols,
                                                              const gis::RasterInfo& info) {
    if (!info.bounds) return unexpected(gis::GisError::invalid_argument(kBoundsMessage));
    const geo::vertical_datum::GeographicBounds bounds{info.bounds->left, info.bounds->bottom, info.bounds->right,
                                         info.bounds->top};
    if (auto checked = geo::vertical_datum::check_dem_bounds(bounds); !checked) return unexpected(from_core_error(checked.error()));
    const double lon_step = (bounds.right - bounds.left) / static_cast<double>(cols);
    const double lat_step = (bounds.top - bounds.bottom) / static_cast<double>(rows);
    const CentreLocator locate = [&](double row, double col) -> gis::GisResult<geo::crs::Point2> {
        return geo::crs::Point2{bounds.left + lon_step * col, bounds.top - lat_step * row};
    };
    // The nodes of a geographic raster are a geographic grid themselves,
    // which the row-wise synthesis evaluates exactly; a node grid that
    // would pass a pole is refused by its bounds check, and the raster's
    // own centres are then synthesised instead.
    const NodeFiller fill_nodes = [&](std::span<double> nodes, std::size_t node_rows, std::size_t node_cols,
                                      std::size_t stride) -> gis::GisResult<void> {
        // Node (j, k) lies at the centre of pixel ((j - 1) stride, (k - 1) stride).
        const double span = static_cast<double>(stride);
        const double node_top = bounds.top + lat_step * (1.5 * span - 0.5);
        const double node_left = bounds.left + lon_step * (0.5 - 1.5 * span);
        const geo::vertical_datum::GeographicBounds node_bounds{node_left,
                                                  node_top - lat_step * span * static_cast<double>(node_rows),
                                                  node_left + lon_step * span * static_cast<double>(node_cols),
                                                  node_top};
        if (stride == 1) {
            if (auto added = geo::vertical_datum::add_geoid_to_dem(nodes, node_rows, node_cols, bounds); !added) {
                return unexpected(from_core_error(added.error()));
            }
            return {};
        }
        if (auto added = geo::vertical_datum::add_geoid_to_dem(nodes, node_rows, node_cols, node_bounds); !added) {
            return unexpected(from_core_error(added.error()));
        }
        return {};
    };
    if (auto added = add_undulation(samples, rows, cols, locate, fill_nodes); !added) {
        return unexpected(std::move(added).error());
    }
    return std::vector<gis::RasterWarning>{};
}

gis::GisResult<std::vector<gis::RasterWarning>> add_on_projection(std::span<double> samples, std::size_t rows,
                                                                  std::size_t cols, const gis::RasterInfo& info) {
    const std::optional<geo::crs::CrsSpec> source = geo::crs::CrsSpec::from_raster_info(info);
    if (!source) return unexpected(placement_error());
    auto geographic = geo::crs::CrsSpec::from_string("EPSG:4326");
    if (!geographic) return unexpected(std::move(geographic).error());
    if (!geo::crs::transform_pair_supported(*source, *geographic)) return unexpected(placement_error());
    if (!info.transform) return unexpected(placement_error());
    auto affine = gis::AffineTransform::create(*info.transform);
    if (!affine) return unexpected(std::move(affine).error());
    auto warnings = geo::crs::datum_step_warnings(*source, *geographic);
    if (!warnings) return unexpected(std::move(warnings).error());

    const geo::crs::PreparedTransform to_geographic = geo::crs::PreparedTransform::prepare(*source, *geographic);
    const CentreLocator locate = [&](double row, double col) {
        const gis::WorldPoint centre = affine->apply(col, row);
        return to_geographic.apply(centre.x, centre.y);
    };
    if (auto added = add_undulation(samples, rows, cols, locate, nullptr); !added) {
        return unexpected(std::move(added).error());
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

namespace {

gis::GisResult<std::vector<gis::RasterWarning>> placed_egm96_undulation(std::span<double> samples, std::size_t rows,
                                                                        std::size_t cols, const gis::RasterInfo& info) {
    if (!info.crs_authority) return unexpected(placement_error());
    const auto name = info.crs_authority->find("name");
    const auto code = info.crs_authority->find("code");
    if (name == info.crs_authority->end() || code == info.crs_authority->end() ||
        !geo::crs::equals_ignore_ascii_case(name->second, "epsg")) {
        return unexpected(placement_error());
    }
    if (code->second == "4326") return add_on_bounds(samples, rows, cols, info);
    const std::optional<std::uint32_t> number = geo::crs::code_number(code->second);
    if (!number || !is_egm96_projected_code(*number)) return unexpected(placement_error());
    return add_on_projection(samples, rows, cols, info);
}

}  // namespace

gis::GisResult<std::vector<gis::RasterWarning>> add_egm96_undulation(std::span<double> samples, std::size_t rows,
                                                                     std::size_t cols, const gis::RasterInfo& info,
                                                                     std::optional<double> nodata) {
    if (samples.size() / std::max<std::size_t>(cols, 1) < rows) {
        return unexpected(gis::GisError::invalid_shape("invalid_shape: DEM buffer smaller than its shape"));
    }
    const std::span<double> band = samples.first(rows * cols);
    // A NaN nodata marks only NaN samples, which stay NaN anyway.
    std::vector<std::size_t> missing;
    if (nodata && !std::isnan(*nodata)) {
        for (std::size_t i = 0; i < band.size(); ++i) {
            if (band[i] == *nodata) missing.push_back(i);
        }
    }
    auto warnings = placed_egm96_undulation(band, rows, cols, info);
    if (!warnings) return warnings;
    for (const std::size_t i : missing) band[i] = *nodata;
    return warnings;
}

}  // namespace qv::geo::scene_domain
