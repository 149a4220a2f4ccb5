/*
 * Adds the geoid height at the centre of each cell to a row-major DEM, in place. The series is
 * split by coordinate: a table holds the cosines and sines of a tile of columns, each row's
 * latitude yields one weight per table entry, and the weighted entries are summed along the row.
 * Bounds, buffer size and model are checked in that order before the first write, so a call that
 * returns an error leaves the heights as they were.
 */
#include "geo/geoid/dem_conversion.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <numbers>
#include <vector>

#include "foundation/util/number_text.hpp"
#include "geo/geoid/earth_geoid.hpp"
#include "geo/geoid/multiple_angles.hpp"

namespace qv::geoid {

namespace {

// Columns whose cos/sin tables are held at once: 2048 x 242 doubles (under
// 4 MiB), whatever the raster's width. Wider rasters collapse each row's
// series once per tile.
constexpr std::size_t kColumnTile = 2048;

// The cos/sin table of one tile of columns: entry [k][c] with k < orders the
// cos(k lambda_c), k >= orders the sin((k - orders) lambda_c), so that the
// innermost loop of a row runs over contiguous columns.
void fill_column_table(const GeographicBounds& bounds, std::size_t cols, std::size_t first, std::size_t count,
                       std::uint32_t degree, std::vector<double>& table) {
    const std::size_t orders = std::size_t{degree} + 1;
    table.assign(2 * orders * count, 0.0);
    std::vector<double> cos_m(orders);
    std::vector<double> sin_m(orders);
    for (std::size_t c = 0; c < count; ++c) {
        const double column = static_cast<double>(first + c);
        // The longitude comes from the column's place in the whole raster, not in the tile, so
        // tiling does not move it. The 0.5 takes the cell centre: with bounds 0 to 360 and 4
        // columns, column 0 lies at 45 degrees.
        const double longitude =
            bounds.left + (column + 0.5) * (bounds.right - bounds.left) / static_cast<double>(cols);
        multiple_angles(longitude * (std::numbers::pi / 180.0), degree, cos_m, sin_m);
        for (std::size_t k = 0; k < orders; ++k) {
            table[k * count + c] = cos_m[k];
            table[(orders + k) * count + c] = sin_m[k];
        }
    }
}

}  // namespace

Result<void> check_dem_bounds(const GeographicBounds& b) {
    // NaN fails every comparison here. Left and right need the explicit finite test because an
    // infinite right edge would pass left < right; their size is otherwise unlimited, so 350 to
    // 370 is accepted.
    const bool valid = std::fabs(b.bottom) <= 90.0 && std::fabs(b.top) <= 90.0 && b.top > b.bottom &&
                       b.left < b.right && std::isfinite(b.left) && std::isfinite(b.right);
    if (valid) return {};
    return unexpected(Error::invalid_argument(
        "invalid_bounds: expected (left, bottom, right, top) EPSG:4326 degrees, got (" + util::debug_number(b.left) +
        ", " + util::debug_number(b.bottom) + ", " + util::debug_number(b.right) + ", " + util::debug_number(b.top) +
        ")"));
}

Result<void> add_geoid_to_dem(std::span<double> heights, std::size_t rows, std::size_t cols,
                              const GeographicBounds& bounds) {
    if (auto checked = check_dem_bounds(bounds); !checked) return checked;
    // Dividing avoids rows * cols, which could overflow. With 10 heights and 4 columns the
    // quotient is 2, so 3 rows are refused.
    if (heights.size() / std::max<std::size_t>(cols, 1) < rows) {
        return unexpected(Error::invalid_argument("invalid_argument: DEM buffer smaller than its shape"));
    }
    // An empty grid succeeds here without needing the model.
    if (rows == 0 || cols == 0) return {};
    const auto& model = earth_geoid_model();
    if (!model) return unexpected(model.error());

    const std::uint32_t degree = model->max_degree();
    const std::size_t orders = std::size_t{degree} + 1;
    std::vector<double> table;
    std::vector<double> row_terms(2 * orders);
    std::vector<double> row_sum;
    for (std::size_t first = 0; first < cols; first += kColumnTile) {
        const std::size_t count = std::min(kColumnTile, cols - first);
        fill_column_table(bounds, cols, first, count, degree, table);
        row_sum.resize(count);
        for (std::size_t r = 0; r < rows; ++r) {
            const double latitude =
                bounds.top - (static_cast<double>(r) + 0.5) * (bounds.top - bounds.bottom) / static_cast<double>(rows);
            // The halves of row_terms line up with the cosine and sine halves of the table, so one
            // index k below pairs a weight with its entries.
            order_sums_at_latitude(*model, latitude, std::span(row_terms).first(orders),
                                   std::span(row_terms).subspan(orders));
            std::fill(row_sum.begin(), row_sum.end(), kGeoidOffsetM);
            for (std::size_t k = 0; k < 2 * orders; ++k) {
                const double weight = row_terms[k];
                const double* entry = table.data() + k * count;
                for (std::size_t c = 0; c < count; ++c) row_sum[c] += weight * entry[c];
            }
            // The row stride is the full cols even when the tile is narrower.
            double* out = heights.data() + r * cols + first;
            for (std::size_t c = 0; c < count; ++c) out[c] += row_sum[c];
        }
    }
    return {};
}

}  // namespace qv::geoid
