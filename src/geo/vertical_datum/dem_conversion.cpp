#include "geo/vertical_datum/dem_conversion.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <numbers>
#include <vector>

#include "foundation/util/number_text.hpp"
#include "geo/vertical_datum/earth_geoid.hpp"
#include "geo/vertical_datum/multiple_angles.hpp"

namespace qv::geo::vertical_datum {

namespace {

// Columns whose cos/sin tables are held at once: 2048 x 242 doubles (under
// 4 MiB), whatever the raster's width. Wider rasters collapse each row's
// series once per tile.
constexpr std::size_t kColumnTile = 2048;
// Rows whose sums share one pass over a tile's table (accumulate_rows is
// written for four).
constexpr std::size_t kRowBlock = 4;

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
        const double longitude =
            bounds.left + (column + 0.5) * (bounds.right - bounds.left) / static_cast<double>(cols);
        multiple_angles(longitude * (std::numbers::pi / 180.0), degree, cos_m, sin_m);
        for (std::size_t k = 0; k < orders; ++k) {
            table[k * count + c] = cos_m[k];
            table[(orders + k) * count + c] = sin_m[k];
        }
    }
}

// sums[i][c] += sum over k of weights[i * terms + k] * table[k * count + c],
// for the kRowBlock rows at once: each table entry is loaded once per block.
void accumulate_rows(const double* __restrict table, const double* __restrict weights, std::size_t terms,
                     std::size_t count, double* const* sums) {
    static_assert(kRowBlock == 4, "accumulate_rows updates four rows");
    double* __restrict s0 = sums[0];
    double* __restrict s1 = sums[1];
    double* __restrict s2 = sums[2];
    double* __restrict s3 = sums[3];
    for (std::size_t k = 0; k < terms; ++k) {
        const double* __restrict entry = table + k * count;
        const double w0 = weights[k];
        const double w1 = weights[terms + k];
        const double w2 = weights[2 * terms + k];
        const double w3 = weights[3 * terms + k];
        for (std::size_t c = 0; c < count; ++c) {
            const double e = entry[c];
            s0[c] += w0 * e;
            s1[c] += w1 * e;
            s2[c] += w2 * e;
            s3[c] += w3 * e;
        }
    }
}

}  // namespace

Result<void> check_dem_bounds(const GeographicBounds& b) {
    const bool valid = std::fabs(b.bottom) <= 90.0 && std::fabs(b.top) <= 90.0 && b.top > b.bottom &&
                       b.left < b.right && std::isfinite(b.left) && std::isfinite(b.right);
    if (valid) return {};
    return unexpected(Error::invalid_argument(
        "invalid_bounds: expected (left, bottom, right, top) EPSG:4326 degrees, got (" + foundation::util::debug_number(b.left) +
        ", " + foundation::util::debug_number(b.bottom) + ", " + foundation::util::debug_number(b.right) + ", " + foundation::util::debug_number(b.top) +
        ")"));
}

Result<void> add_geoid_to_dem(std::span<double> heights, std::size_t rows, std::size_t cols,
                              const GeographicBounds& bounds) {
    if (auto checked = check_dem_bounds(bounds); !checked) return checked;
    if (heights.size() / std::max<std::size_t>(cols, 1) < rows) {
        return unexpected(Error::invalid_argument("invalid_argument: DEM buffer smaller than its shape"));
    }
    if (rows == 0 || cols == 0) return {};
    const auto& model = earth_geoid_model();
    if (!model) return unexpected(model.error());

    const std::uint32_t degree = model->max_degree();
    const std::size_t orders = std::size_t{degree} + 1;
    const std::size_t terms = 2 * orders;
    std::vector<double> table;
    std::vector<double> row_terms(kRowBlock * terms);
    std::vector<double> row_sums(kRowBlock * kColumnTile);
    for (std::size_t first = 0; first < cols; first += kColumnTile) {
        const std::size_t count = std::min(kColumnTile, cols - first);
        fill_column_table(bounds, cols, first, count, degree, table);
        for (std::size_t block = 0; block < rows; block += kRowBlock) {
            // A block of rows shares each pass over the table, which is
            // bigger than a core's cache; rows past the end of the raster
            // repeat the last one and are not written back.
            double* sums[kRowBlock];
            for (std::size_t i = 0; i < kRowBlock; ++i) {
                const std::size_t r = std::min(block + i, rows - 1);
                const double latitude = bounds.top - (static_cast<double>(r) + 0.5) * (bounds.top - bounds.bottom) /
                                                         static_cast<double>(rows);
                const std::span<double> own = std::span(row_terms).subspan(i * terms, terms);
                order_sums_at_latitude(*model, latitude, own.first(orders), own.subspan(orders));
                sums[i] = row_sums.data() + i * kColumnTile;
                std::fill(sums[i], sums[i] + count, kGeoidOffsetM);
            }
            accumulate_rows(table.data(), row_terms.data(), terms, count, sums);
            for (std::size_t i = 0; i < kRowBlock && block + i < rows; ++i) {
                double* out = heights.data() + (block + i) * cols + first;
                for (std::size_t c = 0; c < count; ++c) out[c] += sums[i][c];
            }
        }
    }
    return {};
}

}  // namespace qv::geo::vertical_datum
