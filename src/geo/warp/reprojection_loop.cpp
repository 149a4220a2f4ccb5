#include "geo/warp/reprojection_loop.hpp"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "foundation/core/interruption.hpp"
#include "geo/crs/prepared_transform.hpp"
#include "geo/gis/affine.hpp"
#include "geo/warp/parallel_rows.hpp"
#include "geo/warp/sample_band.hpp"

namespace qv::geo::warp {

namespace {

// Output pixels reprojected between two questions whether to stop: a few
// tens of milliseconds of work on a core.
constexpr std::size_t kPixelsBetweenInterruptChecks = std::size_t{1} << 18;

// Pixel centres into the source CRS. On a separable road the transformed y
// of the last centre is kept and reused while the centres keep their y
// (every row of a north-up grid), so it is computed once per row; the
// values are apply's either way.
class CentreMover {
public:
    explicit CentreMover(const crs::PreparedTransform& transform) : transform_(transform) {}

    std::optional<crs::Point2> operator()(const gis::WorldPoint& centre) {
        if (!transform_.separable()) {
            const auto moved = transform_.apply(centre.x, centre.y);
            if (!moved) return std::nullopt;
            return *moved;
        }
        if (!known_ || std::bit_cast<std::uint64_t>(centre.y) != std::bit_cast<std::uint64_t>(y_)) {
            y_ = centre.y;
            moved_y_ = transform_.apply_y(centre.y);
            known_ = true;
        }
        if (!moved_y_) return std::nullopt;
        const auto moved_x = transform_.apply_x(centre.x);
        if (!moved_x) return std::nullopt;
        return crs::Point2{*moved_x, *moved_y_};
    }

private:
    const crs::PreparedTransform& transform_;
    bool known_ = false;
    double y_ = 0.0;
    std::optional<double> moved_y_;
};

}  // namespace

std::vector<double> fill_values(const gis::raster_values::BandValues& nodata, std::size_t bands) {
    std::vector<double> fill(bands, 0.0);
    for (std::size_t k = 0; k < bands && k < nodata.size(); ++k) fill[k] = nodata[k].value_or(0.0);
    return fill;
}

ReprojectedPixels reproject_pixels(std::span<const double> values, std::size_t bands, std::size_t height,
                                   std::size_t width, const gis::raster_values::BandValues& nodata,
                                   const gis::AffineTransform& src, const gis::AffineTransform& dst,
                                   const crs::CrsSpec& dst_crs, const crs::CrsSpec& src_crs,
                                   gis::ResamplingMethod method, unsigned threads) {
    const std::vector<double> fill = fill_values(nodata, bands);
    // Every band's no-data value, none past the values given: looked up once
    // here, not once a pixel.
    std::vector<std::optional<double>> band_nodata(bands);
    std::copy_n(nodata.begin(), std::min(bands, nodata.size()), band_nodata.begin());
    const std::size_t plane = height * width;
    ReprojectedPixels out{std::vector<double>(bands * plane, 0.0), 0, std::nullopt};
    // A source grid that cannot be inverted fails every pixel wherever its
    // centre lands: none is worth transforming.
    const auto inverse = gis::affine::InverseMapping::create(src);
    if (!inverse) {
        for (std::size_t k = 0; k < bands; ++k)
            std::fill(out.values.begin() + k * plane, out.values.begin() + (k + 1) * plane, fill[k]);
        out.failed = plane;
        if (plane != 0) out.first_failure = PixelPosition{0, 0};
        return out;
    }
    const crs::PreparedTransform transform = crs::PreparedTransform::prepare(dst_crs, src_crs);
    // Failures are tallied per row and summed in row order afterwards, so
    // the count and the first failure do not depend on which thread ran a row.
    std::vector<std::uint64_t> row_failed(height, 0);
    std::vector<std::size_t> row_first_failure(height, 0);
    const auto run_rows = [&](std::size_t begin, std::size_t end) {
        CentreMover move(transform);
        for (std::size_t j = begin; j < end; ++j) {
            for (std::size_t i = 0; i < width; ++i) {
                const gis::WorldPoint centre = dst.apply(static_cast<double>(i) + 0.5, static_cast<double>(j) + 0.5);
                const std::optional<crs::Point2> moved = move(centre);
                const std::size_t at = j * width + i;
                if (!moved) {
                    if (row_failed[j]++ == 0) row_first_failure[j] = i;
                    for (std::size_t k = 0; k < bands; ++k) out.values[k * plane + at] = fill[k];
                    continue;
                }
                const gis::affine::PixelPoint p = inverse->apply(moved->x, moved->y);
                for (std::size_t k = 0; k < bands; ++k) {
                    out.values[k * plane + at] =
                        sample_band(values, height, width, k, method, p.col - 0.5, p.row - 0.5, band_nodata[k])
                            .value_or(fill[k]);
                }
            }
        }
    };
    // Runs of rows of about kPixelsBetweenInterruptChecks each, so that a
    // stop is asked for often; each run is still shared among the threads.
    const std::size_t rows_per_run = std::max<std::size_t>(1, kPixelsBetweenInterruptChecks / std::max<std::size_t>(width, 1));
    for (std::size_t first = 0; first < height; first += rows_per_run) {
        if (first > 0 && interrupt_requested()) {
            out.interrupted = true;
            return out;
        }
        const std::size_t rows = std::min(rows_per_run, height - first);
        for_row_chunks(rows, width, threads,
                       [&](std::size_t begin, std::size_t end) { run_rows(first + begin, first + end); });
    }
    for (std::size_t j = 0; j < height; ++j) {
        if (row_failed[j] == 0) continue;
        if (!out.first_failure) out.first_failure = PixelPosition{j, row_first_failure[j]};
        out.failed += row_failed[j];
    }
    return out;
}

}  // namespace qv::geo::warp
