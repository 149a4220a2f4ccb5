/*
 * Both public overloads feed one template that runs the whole sequence and differs only in whether
 * the JSON source is copied from or moved from. Checks that need nothing but the options come
 * first, then the grid and the features are resolved, and the burn starts only once both agree.
 * The result is assembled last, from the grid, the options and the burned samples.
 */
#include "geo/rasterize/rasterize_vectors.hpp"

#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "geo/rasterize/burn_loop.hpp"
#include "geo/rasterize/dtype_values.hpp"
#include "geo/rasterize/target_grid.hpp"
#include "geo/rasterize/vector_source.hpp"

namespace qv::geo::rasterize {

namespace {

// `value` is checked even when an attribute or burn_values will supply the burn, so an unfit one
// fails the call regardless.
gis::GisResult<void> check_options(const RasterizeOptions& options) {
    QV_TRY(validate_value_for_dtype(options.dtype, "fill", options.fill));
    QV_TRY(validate_value_for_dtype(options.dtype, "value", options.value));
    if (options.attribute && options.burn_values) {
        return gis::fail(gis::GisError::invalid_argument("invalid_argument: attribute and burn_values are mutually exclusive"));
    }
    if (options.burn_values) {
        // An empty list is refused here, before the feature count is known, so it fails even for a
        // source without features.
        if (options.burn_values->empty()) {
            return gis::fail(gis::GisError::invalid_argument("invalid_argument: burn_values must not be empty"));
        }
        for (const double value : *options.burn_values) {
            QV_TRY(validate_value_for_dtype(options.dtype, "burn_values", value));
        }
    }
    return {};
}

// `Source` is deduced as a const reference or as a plain json value, and std::forward passes that
// difference on to resolve_vector_source. The source is handed over only there: if the options or
// the grid fail, an rvalue source has not been moved from.
template <class Source>
gis::GisResult<RasterizeResult> rasterize(Source&& source, const gis::RasterInfo& target,
                                          const RasterizeOptions& options, const ReadGeometries& read) {
    QV_TRY(check_options(options));
    auto grid = target_grid(target);
    if (!grid) return gis::fail(std::move(grid).error());
    auto vectors = resolve_vector_source(std::forward<Source>(source));
    if (!vectors) return gis::fail(std::move(vectors).error());
    QV_TRY(require_same_crs(vectors->crs, grid->crs));
    if (options.burn_values) {
        // This has to wait for the resolved features. With 3 features, 1 or 3 values pass and 2
        // are refused; a single value passes for any count, zero included.
        const std::size_t n = options.burn_values->size(), m = vectors->features.size();
        if (n != 1 && n != m) {
            return gis::fail(gis::GisError::invalid_argument("invalid_argument: burn_values length " + std::to_string(n) +
                                                             " must be 1 or match feature count " + std::to_string(m)));
        }
    }
    // Filled by the burn through a reference, so it is copied into the result only after the burn
    // has succeeded.
    std::uint64_t burned_pixels = 0;
    auto burned = rasterize_source_samples(vectors->features, *grid, options, burned_pixels, read);
    if (!burned) return gis::fail(std::move(burned).error());
    // The output takes the requested dtype but the target's nodata list; a failure here discards
    // the finished burn.
    auto info = output_info(grid->info, options.dtype, grid->info.nodata_per_band);
    if (!info) return gis::fail(std::move(info).error());

    RasterizeResult result;
    result.info = std::move(*info);
    result.samples = std::move(burned).value();
    result.height = grid->height();
    result.width = grid->width();
    result.transform = grid->transform.coefficients();
    result.bounds = grid->bounds;
    result.dtype = options.dtype;
    result.fill = options.fill;
    result.all_touched = options.all_touched;
    result.merge_alg = options.merge_alg;
    result.burned_pixels = burned_pixels;
    return result;
}

}  // namespace

gis::GisResult<RasterizeResult> rasterize_vectors(const nlohmann::json& source, const gis::RasterInfo& target,
                                                  const RasterizeOptions& options) {
    // The empty braces pass no geometries read beforehand.
    return rasterize(source, target, options, {});
}

// `source` is a named parameter and so an lvalue here; without std::move the template would not
// see an rvalue.
gis::GisResult<RasterizeResult> rasterize_vectors(nlohmann::json&& source, const gis::RasterInfo& target,
                                                  const RasterizeOptions& options, const ReadGeometries& read) {
    return rasterize(std::move(source), target, options, read);
}

}  // namespace qv::geo::rasterize
