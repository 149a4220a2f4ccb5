#include "geo/scene_domain/terrain_derivatives.hpp"

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "foundation/util/parallel_chunks.hpp"
#include "geo/crs/crs_codes.hpp"
#include "geo/projection/epsg_projections.hpp"
#include "geo/projection/iau_codes.hpp"

namespace qv::geo::scene_domain {

namespace {

constexpr double kRadToDeg = 57.29577951308232;
constexpr double kDegToRad = 0.017453292519943295;
constexpr double kSin45 = 0.7071067811865475;
constexpr double kCos45 = 0.7071067811865476;

// The length of one column step and one row step of a row, in the units
// heights are in.
struct CellSizes {
    double dx = 1.0;
    double dy = 1.0;
};

CellSizes planar_cell_sizes(const gis::AffineTransform& t) {
    return {std::hypot(t.a(), t.d()), std::hypot(t.b(), t.e())};
}

// A step of (dlon, dlat) degrees at latitude phi, in metres: the parallel's
// radius N cos(phi) across, the meridian's radius M along.
double step_metres(double dlon, double dlat, double phi_deg, const geo::projection::Ellipsoid& ellipsoid) {
    const double phi = phi_deg * kDegToRad;
    const auto radii = ellipsoid.principal_radii(phi);
    return std::hypot(dlon * kDegToRad * radii.prime_vertical * std::cos(phi), dlat * kDegToRad * radii.meridian);
}

CellSizes row_cell_sizes(const TerrainGrid& grid, std::size_t row) {
    const gis::AffineTransform& t = grid.transform;
    if (!grid.geographic) return planar_cell_sizes(t);
    // The latitude of the row's centre, at the middle column.
    const double col = 0.5 * static_cast<double>(grid.cols);
    const double lat = t.d() * col + t.e() * (static_cast<double>(row) + 0.5) + t.f();
    return {step_metres(t.a(), t.d(), lat, *grid.geographic), step_metres(t.b(), t.e(), lat, *grid.geographic)};
}

// The height change per unit length along the column step (gx) and along
// the row step (gy) at one cell.
struct Gradient {
    double gx = 0.0;
    double gy = 0.0;
};

Gradient gradient_at(const TerrainGrid& grid, const CellSizes& cell, std::size_t r, std::size_t c) {
    const std::size_t W = grid.cols;
    const std::size_t H = grid.rows;
    const std::size_t left = c == 0 ? 0 : c - 1;
    const std::size_t right = c + 1 < W ? c + 1 : W - 1;
    const std::size_t up = r == 0 ? 0 : r - 1;
    const std::size_t down = r + 1 < H ? r + 1 : H - 1;
    const auto z = [&](std::size_t row, std::size_t col) { return grid.heights[row * W + col]; };
    Gradient g;
    // The divisor is the distance the difference spans: one cell on the
    // border, two inside; a single column or row has no slope across it.
    if (right != left) g.gx = (z(r, right) - z(r, left)) / (static_cast<double>(right - left) * cell.dx);
    if (down != up) g.gy = (z(down, c) - z(up, c)) / (static_cast<double>(down - up) * cell.dy);
    return g;
}

// Whether the 3 x 3 window around a cell, clamped at the border, holds a
// nodata sample.
bool touches_nodata(const TerrainGrid& grid, std::size_t r, std::size_t c) {
    if (!grid.nodata) return false;
    const double nodata = *grid.nodata;
    const bool nan_nodata = std::isnan(nodata);
    const std::size_t r0 = r == 0 ? 0 : r - 1;
    const std::size_t r1 = r + 1 < grid.rows ? r + 1 : grid.rows - 1;
    const std::size_t c0 = c == 0 ? 0 : c - 1;
    const std::size_t c1 = c + 1 < grid.cols ? c + 1 : grid.cols - 1;
    for (std::size_t row = r0; row <= r1; ++row) {
        for (std::size_t col = c0; col <= c1; ++col) {
            const double z = grid.heights[row * grid.cols + col];
            if (nan_nodata ? std::isnan(z) : z == nodata) return true;
        }
    }
    return false;
}

// Rows in chunks over the engine's loop threads; every value depends only
// on its cell, so the result never depends on the thread count.
template <class Row>
void for_each_row(const TerrainGrid& grid, Row&& row) {
    constexpr std::size_t kRowsPerChunk = 32;
    foundation::util::parallel_chunks(grid.rows, kRowsPerChunk, foundation::util::usable_thread_count(), [&](std::size_t begin, std::size_t end) {
        for (std::size_t r = begin; r < end; ++r) row(r);
    });
}

gis::GisResult<void> check_grid(const TerrainGrid& grid) {
    if (grid.heights.size() < grid.rows * grid.cols)
        return gis::fail(gis::GisError::invalid_shape("terrain samples do not fill the grid"));
    return {};
}

}  // namespace

std::optional<geo::projection::Ellipsoid> geographic_ellipsoid(const geo::crs::CrsSpec& spec) {
    if (geo::crs::has_custom_projection(spec)) return std::nullopt;
    if (const auto code = geo::crs::epsg_code(spec); code && *code >= 4000 && *code <= 4999)
        return geo::projection::Ellipsoid{geo::projection::kWgs84SemiMajor, geo::projection::kWgs84Flattening};
    if (const auto code = geo::crs::iau_code(spec)) {
        auto body = geo::crs::iau_body(*code);
        if (body.ok() && geo::projection::iau_geographic(body.value().get(), *code))
            return geo::projection::Ellipsoid{body.value().get().semi_major_m, body.value().get().flattening};
    }
    return std::nullopt;
}

gis::GisResult<gis::RasterArray> slope_array(const TerrainGrid& grid) {
    QV_TRY(check_grid(grid));
    std::vector<float> slope(grid.rows * grid.cols, 0.0f);
    for_each_row(grid, [&](std::size_t r) {
        const CellSizes cell = row_cell_sizes(grid, r);
        for (std::size_t c = 0; c < grid.cols; ++c) {
            if (touches_nodata(grid, r, c)) {
                slope[r * grid.cols + c] = std::numeric_limits<float>::quiet_NaN();
                continue;
            }
            const Gradient g = gradient_at(grid, cell, r, c);
            // A square root rather than hypot (several times slower): a
            // magnitude that overflows is infinite, whose angle is 90°, and
            // one that underflows is below float32's resolution of the angle.
            slope[r * grid.cols + c] = static_cast<float>(std::atan(std::sqrt(g.gx * g.gx + g.gy * g.gy)) * kRadToDeg);
        }
    });
    return gis::RasterArray::create(gis::RasterData(std::move(slope)), 1, grid.rows, grid.cols);
}

gis::GisResult<gis::RasterArray> hillshade_array(const TerrainGrid& grid) {
    QV_TRY(check_grid(grid));
    const gis::AffineTransform& t = grid.transform;
    // East and north components of the gradient: the column step points
    // east when a > 0, the row step south when e < 0 (a north-up raster).
    const double east_sign = t.a() < 0.0 ? -1.0 : 1.0;
    const double north_sign = t.e() > 0.0 ? 1.0 : -1.0;
    // With the aspect θ the compass direction of -∇z, sin(slope) cos(315° - θ)
    // is (cos 315° · (-north) + sin 315° · (-east)) / sqrt(1 + |∇z|²) and
    // cos(slope) is 1 / sqrt(1 + |∇z|²): no angle needs computing.
    constexpr double kCosAz = 0.7071067811865474;
    constexpr double kSinAz = -0.7071067811865475;
    std::vector<std::uint8_t> grey(grid.rows * grid.cols, 0);
    for_each_row(grid, [&](std::size_t r) {
        const CellSizes cell = row_cell_sizes(grid, r);
        for (std::size_t c = 0; c < grid.cols; ++c) {
            if (touches_nodata(grid, r, c)) continue;
            const Gradient g = gradient_at(grid, cell, r, c);
            const double east = east_sign * g.gx;
            const double north = north_sign * g.gy;
            const double norm = std::sqrt(1.0 + east * east + north * north);
            const double v = (kSin45 + kCos45 * (kCosAz * -north + kSinAz * -east)) / norm;
            // NaN fails the comparison and stays 0.
            if (v > 0.0) grey[r * grid.cols + c] = static_cast<std::uint8_t>(std::fmin(std::round(v * 255.0), 255.0));
        }
    });
    return gis::RasterArray::create(gis::RasterData(std::move(grey)), 1, grid.rows, grid.cols);
}

}  // namespace qv::geo::scene_domain
