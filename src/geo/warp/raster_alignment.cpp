/*
 * Puts a raster onto another raster's grid without changing its CRS, and reports how two grids
 * differ. align_raster refuses on metadata first, then samples, then describes the output through
 * operation_info. The CRS lookup and the categorical check are separate functions, so that other
 * operations can apply the same rules with the same messages. Both align_raster and
 * grid_differences rely on alignment_diagnostics, but they handle the CRS themselves.
 */
#include "geo/warp/raster_alignment.hpp"

#include <cmath>
#include <string>

#include "geo/gis/affine.hpp"
#include "geo/warp/alignment_diagnostics.hpp"
#include "geo/warp/grid_resample.hpp"
#include "geo/warp/operation_info.hpp"

namespace qv::geo::warp {

namespace {

using gis::GisError;

// Below this the inverse would amplify rounding beyond any use.
constexpr double kSingularDeterminant = 2.220446049250313e-16;

}  // namespace

// align_raster has no categorical flag and does not call this, so a caller with class codes has to
// run it first.
Result<void, gis::GisError> check_categorical_method(bool categorical, gis::ResamplingMethod method) {
    if (categorical && method == gis::ResamplingMethod::Bilinear) {
        return gis::fail(GisError::invalid_argument(
            "categorical_resampling_requires_nearest: categorical rasters require nearest resampling"));
    }
    return {};
}

gis::GisResult<crs::CrsSpec> recorded_crs(const gis::RasterInfo& info) {
    auto spec = crs::CrsSpec::from_raster_info(info);
    if (!spec) return gis::fail(GisError::missing_crs("missing_crs: raster has no CRS metadata"));
    return std::move(*spec);
}

GridResult<RasterOperationResult> align_raster(const gis::RasterInfo& info, const gis::RasterArray& array,
                                               const gis::RasterInfo& target, gis::ResamplingMethod method) {
    auto source_crs = recorded_crs(info);
    if (!source_crs) return grid_refusal(std::move(source_crs).error());
    auto target_crs = recorded_crs(target);
    if (!target_crs) return grid_refusal(std::move(target_crs).error());
    if (!source_crs->equivalent_to(*target_crs)) {
        return grid_refusal(GisError::crs_mismatch("crs_mismatch: align_raster_to does not reproject rasters"));
    }
    auto source_transform = gis::affine::require_transform(info);
    if (!source_transform) return grid_refusal(std::move(source_transform).error());
    const double det = source_transform->a() * source_transform->e() - source_transform->b() * source_transform->d();
    // The finite test is needed because a NaN determinant would pass the comparison. This must be
    // refused here, since sample_to_grid treats a source it cannot invert as a raster full of fill
    // values and not as an error. The limit is absolute: 10 x -10 pixels give -100 and pass, while
    // 1e-8 x -1e-8 pixels give -1e-16 and are refused.
    if (!std::isfinite(det) || std::fabs(det) <= kSingularDeterminant) {
        return grid_refusal(GisError::invalid_transform(
            "invalid_transform: source transform is singular (non-invertible); its linear part has a zero determinant"));
    }
    auto target_transform = gis::affine::require_transform(target);
    if (!target_transform) return grid_refusal(std::move(target_transform).error());
    std::vector<gis::RasterWarning> diagnostics = alignment_diagnostics(info, target);
    auto pixels = sample_to_grid(array, *source_transform, *target_transform, target.width, target.height, method,
                                 info.nodata_per_band);
    // sample_to_grid already reports a GridError, so it is passed on as it is; the metadata errors
    // above are GisErrors and need grid_refusal to wrap them.
    if (!pixels) return unexpected(std::move(pixels).error());
    // The output records the target's CRS, which may be written differently from the equivalent
    // source CRS. The dtype has to be read here, before the pixels are moved into the result.
    gis::RasterInfo out = operation_info(info, target.width, target.height, *target_transform,
                                         std::move(target_crs).value(), pixels->dtype());
    return RasterOperationResult{std::move(out), std::move(pixels).value(), std::string(method.name()),
                                 std::move(diagnostics)};
}

std::vector<gis::RasterWarning> grid_differences(const gis::RasterInfo& left, const gis::RasterInfo& right,
                                                 bool compare_nodata) {
    std::vector<gis::RasterWarning> out;
    const auto left_crs = crs::CrsSpec::from_raster_info(left);
    const auto right_crs = crs::CrsSpec::from_raster_info(right);
    // Once this branch is ruled out, both sides have a CRS or neither does, so testing left_crs
    // alone makes it valid to dereference right_crs below. Two rasters that both lack a CRS
    // produce no CRS warning.
    if (left_crs.has_value() != right_crs.has_value()) {
        out.emplace_back("crs_mismatch", "one raster has CRS metadata and the other does not", "crs");
    } else if (left_crs && !left_crs->equivalent_to(*right_crs)) {
        out.emplace_back("crs_mismatch", "source and target CRS differ", "crs");
    }
    for (gis::RasterWarning& warning : alignment_diagnostics(left, right)) {
        if (!compare_nodata && warning.code == "nodata_mismatch") continue;
        out.push_back(std::move(warning));
    }
    return out;
}

}  // namespace qv::geo::warp
