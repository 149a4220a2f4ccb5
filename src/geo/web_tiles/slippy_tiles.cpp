/*
 * Covers a rectangle with map tiles by reducing it to index ranges: the bounds become degrees,
 * latitudes are clamped, longitudes are cut into one or two pieces, and each piece gives a column
 * range over one shared row range. The forward helpers turn degrees into clamped indices;
 * make_tile applies the inverse formulas to give an index its edges in degrees and metres. The
 * order of checks matters: zoom is tested before it is used as a shift, latitude is limited before
 * the logarithm, and the tiles are counted before memory is reserved.
 */
#include "geo/web_tiles/slippy_tiles.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <tuple>
#include <utility>

#include "foundation/core/degradation.hpp"
#include "geo/crs/bounds_transform.hpp"
#include "geo/crs/crs_codes.hpp"
#include "geo/crs/crs_label.hpp"
#include "geo/gis/affine.hpp"

namespace qv::geo::web_tiles {

namespace {

constexpr double kPi = std::numbers::pi;

// A stretch of longitude in degrees that becomes one column range without wrapping.
struct LongitudeInterval {
    double west = 0;
    double east = 0;
};

// The rectangle in degrees: EPSG:3857 through its four corners, EPSG:4326
// as given.
gis::GisResult<gis::Bounds> bounds_in_degrees(const gis::Bounds& bounds, const geo::crs::CrsSpec& spec) {
    const std::optional<std::uint32_t> code = geo::crs::epsg_code(spec);
    if (code == 3857u) {
        auto wgs84 = geo::crs::CrsSpec::from_string("EPSG:4326");
        if (!wgs84) return gis::fail(std::move(wgs84).error());
        auto envelope = geo::crs::transform_bounds_densified(bounds, spec, *wgs84, 1);
        if (!envelope) return gis::fail(std::move(envelope).error());
        return gis::affine::validate_bounds_tuple(*envelope, false);
    }
    // Passed on without any check here: slippy_tiles tests the latitudes and finiteness
    // afterwards, and reads west > east as an antimeridian crossing.
    if (code == 4326u) return bounds;
    return gis::fail(gis::GisError::backend_unavailable(
        "backend_unavailable: proj feature required to transform tile bounds CRS"));
}

// A tile index from a fractional one: NaN is 0, values beyond the signed
// 64-bit range saturate, the result is clamped to the grid.
std::uint32_t grid_index(double fraction, std::uint64_t n) {
    // Floor rather than truncation, so −0.2 becomes −1 before the clamp brings it to 0.
    const double floored = std::floor(fraction);
    std::int64_t index = 0;
    if (std::isnan(floored)) {
        index = 0;
    } else if (floored >= 9.2233720368547758e18) {
        index = std::numeric_limits<std::int64_t>::max();
    } else if (floored <= -9.2233720368547758e18) {
        index = std::numeric_limits<std::int64_t>::min();
    } else {
        index = static_cast<std::int64_t>(floored);
    }
    // The far edge belongs to the last tile: at zoom 2, longitude 180 gives the fraction 4.0 and
    // is clamped to column 3. n must be at least 1.
    const auto last = static_cast<std::int64_t>(n - 1);
    return static_cast<std::uint32_t>(std::clamp<std::int64_t>(index, 0, last));
}

// The Mercator ordinate is scaled so that 0 is the north edge and n the south edge. The equator
// has logarithm 0 and so gives n / 2, which is row 1 at zoom 1. The formula breaks down towards
// the poles, so slippy_tiles clamps latitudes first.
std::uint32_t row_of_latitude(double degrees, std::uint64_t n) {
    const double phi = degrees * kPi / 180.0;
    return grid_index((1.0 - std::log(std::tan(phi) + 1.0 / std::cos(phi)) / kPi) / 2.0 * static_cast<double>(n), n);
}

std::uint32_t column_of_longitude(double degrees, std::uint64_t n) {
    return grid_index((degrees + 180.0) / 360.0 * static_cast<double>(n), n);
}

// Inverse of row_of_latitude for whole edges: y = 0 gives about 85.0511, y = n / 2 the equator,
// and y = n the southern limit.
double latitude_of_row_edge(std::uint64_t y, std::uint64_t n) {
    return std::atan(std::sinh(kPi - 2.0 * kPi * static_cast<double>(y) / static_cast<double>(n))) * 180.0 / kPi;
}

double mercator_northing(double latitude) {
    // Without the clamp, a latitude of −90 would take the logarithm of zero. Tile edges lie just
    // inside the limit and pass unchanged.
    const double clamped = std::clamp(latitude, -kSlippyLatitudeLimit, kSlippyLatitudeLimit);
    return std::log(std::tan(kPi / 4.0 + clamped * kPi / 180.0 / 2.0)) * kWebMercatorRadius;
}

double mercator_easting(double longitude) { return longitude * kPi / 180.0 * kWebMercatorRadius; }

// n must be 2^z. East and south use the west and north formulas at the next index, so neighbouring
// tiles share identical edge values. Tile x = 1, y = 0 at zoom 1 spans longitudes 0 to 180 and
// latitudes 0 to about 85.0511.
SlippyTile make_tile(std::uint32_t x, std::uint32_t y, std::uint8_t z, std::uint64_t n) {
    SlippyTile tile;
    tile.x = x;
    tile.y = y;
    tile.z = z;
    const double west = static_cast<double>(x) / static_cast<double>(n) * 360.0 - 180.0;
    const double east = static_cast<double>(x + std::uint64_t{1}) / static_cast<double>(n) * 360.0 - 180.0;
    const double north = latitude_of_row_edge(y, n);
    const double south = latitude_of_row_edge(y + std::uint64_t{1}, n);
    tile.bounds_wgs84 = {west, south, east, north};
    tile.bounds_web_mercator = {mercator_easting(west), mercator_northing(south), mercator_easting(east),
                                mercator_northing(north)};
    return tile;
}

gis::GisError unordered_bounds() {
    return gis::GisError::invalid_bounds("invalid_bounds: bounds must be ordered as (left, bottom, right, top)");
}

}  // namespace

// The zoom limit is enforced in slippy_tiles alone. Here, and in the two functions below, zoom
// must be under 64 for the shift to be defined.
std::uint32_t slippy_column(double longitude, std::uint8_t zoom) {
    return column_of_longitude(longitude, std::uint64_t{1} << zoom);
}

double slippy_column_longitude(std::uint64_t x, std::uint8_t zoom) {
    return static_cast<double>(x) / static_cast<double>(std::uint64_t{1} << zoom) * 360.0 - 180.0;
}

double slippy_row_latitude(std::uint64_t y, std::uint8_t zoom) {
    return latitude_of_row_edge(y, std::uint64_t{1} << zoom);
}

gis::GisResult<SlippyTileIndex> slippy_tiles(const gis::Bounds& bounds, std::uint64_t zoom, const geo::crs::CrsSpec& crs) {
    if (zoom > kMaxSlippyZoom) {
        return gis::fail(gis::GisError::invalid_argument("invalid_argument: zoom must be an integer in 0..24"));
    }
    auto degrees = bounds_in_degrees(bounds, crs);
    if (!degrees) return gis::fail(std::move(degrees).error());
    const double west = degrees->left;
    const double east = degrees->right;
    double south = degrees->bottom;
    double north = degrees->top;
    // Tested on the latitudes as given, before clamping. The negated comparison also refuses NaN,
    // and a south at or above north gets this latitude message rather than the ordering one.
    if (!std::isfinite(west) || !std::isfinite(south) || !std::isfinite(east) || !(south < north) || north > 90.0 ||
        south < -90.0 || !std::isfinite(north)) {
        return gis::fail(gis::GisError::invalid_bounds("invalid_bounds: latitude must be finite and within [-90, 90]"));
    }
    SlippyTileIndex index;
    if (south < -kSlippyLatitudeLimit || north > kSlippyLatitudeLimit) {
        index.warnings.emplace_back("invalid_bounds", "latitude was clamped to the Web Mercator valid range",
                                    "bounds");
        // Recorded at once, so the record remains even when a later check refuses the request.
        record_degradation("input_clamped", "web_mercator_latitude",
                           "latitude bounds were clamped to the Web Mercator valid range");
        south = std::max(south, -kSlippyLatitudeLimit);
        north = std::min(north, kSlippyLatitudeLimit);
    }
    std::vector<LongitudeInterval> intervals;
    // From 170 to −170 the pieces are 170..180 and −180..−170, which at zoom 2 become columns 3
    // and 0. Equal west and east leave the list empty, which is refused below.
    if (west > east) {
        intervals = {{west, 180.0}, {-180.0, east}};
    } else if (west < east) {
        intervals = {{west, east}};
    }
    // A rectangle wholly beyond the limit ends up reversed by the clamp: 86..89 becomes south 86
    // and north 85.05, and is refused here.
    if (intervals.empty() || south >= north) return gis::fail(unordered_bounds());

    const std::uint64_t n = std::uint64_t{1} << zoom;
    const auto z = static_cast<std::uint8_t>(zoom);
    // Rows grow southwards, so the northern latitude gives the first row.
    const std::uint32_t top_row = row_of_latitude(north, n);
    const std::uint32_t bottom_row = row_of_latitude(south, n);
    struct ColumnRange {
        std::uint32_t first;
        std::uint32_t last;
    };
    std::vector<ColumnRange> columns;
    std::uint64_t count = 0;
    if (top_row <= bottom_row) {
        // Widened to 64 bits because a full cover at zoom 24 has 2^48 tiles, far past a 32-bit
        // product.
        const std::uint64_t rows = std::uint64_t{bottom_row} - top_row + 1;
        for (const LongitudeInterval& interval : intervals) {
            const ColumnRange range{column_of_longitude(interval.west, n), column_of_longitude(interval.east, n)};
            columns.push_back(range);
            if (range.first <= range.last) count += (std::uint64_t{range.last} - range.first + 1) * rows;
        }
    }
    // Counted before any tile is made; columns the two pieces share are
    // counted twice here, which only errs towards refusing.
    if (count > kMaxSlippyCoverTiles) {
        return gis::fail(gis::GisError::invalid_argument("invalid_argument: tile cover would hold more than " +
                                                         std::to_string(kMaxSlippyCoverTiles) + " tiles"));
    }
    index.tiles.reserve(static_cast<std::size_t>(count));
    // Within one piece every (column, row) is new; only a column the first
    // piece already listed can come again in the second.
    for (std::size_t piece = 0; piece < columns.size(); ++piece) {
        for (std::uint64_t x = columns[piece].first; x <= columns[piece].last; ++x) {
            // From 10 east round to 5 at zoom 1, the pieces give columns 1..1 and 0..1. Column 1
            // is skipped the second time, leaving two columns although three were counted.
            if (piece == 1 && x >= columns[0].first && x <= columns[0].last) continue;
            for (std::uint64_t y = top_row; y <= bottom_row; ++y) {
                index.tiles.push_back(make_tile(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y), z, n));
            }
        }
    }
    // The second piece starts again at the western columns but was appended last, so the list
    // needs sorting. All tiles have the same z, which leaves column, then row, as the order.
    std::stable_sort(index.tiles.begin(), index.tiles.end(), [](const SlippyTile& a, const SlippyTile& b) {
        return std::tie(a.z, a.x, a.y) < std::tie(b.z, b.x, b.y);
    });
    auto label = geo::crs::canonical_label(crs);
    if (!label) return gis::fail(std::move(label).error());
    index.crs = std::move(label).value();
    index.bounds_wgs84 = {west, south, east, north};
    index.antimeridian_split = west > east;
    index.zoom = z;
    return index;
}

}  // namespace qv::geo::web_tiles
