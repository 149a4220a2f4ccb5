/*
 * Turns a raster description into the grid a burn writes to, and into the description of its
 * one-band result. Failures travel as GisResult values: each step returns at the first error,
 * mostly handing on the helper's own error unchanged. The functions share no state, and
 * output_info relies on normalize_nodata_len to settle its nodata list.
 */
#include "geo/rasterize/target_grid.hpp"

#include <string>

#include "geo/crs/crs_label.hpp"
#include "geo/gis/affine.hpp"

namespace qv::geo::rasterize {

gis::GisResult<TargetGrid> target_grid(const gis::RasterInfo& info) {
    if (info.width == 0 || info.height == 0) {
        return gis::fail(gis::GisError::invalid_argument("invalid_argument: target width and height must be positive"));
    }
    auto transform = gis::affine::require_transform(info);
    if (!transform) return gis::fail(std::move(transform).error());
    auto crs = geo::crs::CrsSpec::from_raster_info(info);
    // Whatever made the CRS lookup come back empty, the caller sees missing_crs.
    if (!crs) return gis::fail(gis::GisError::missing_crs("missing_crs: target raster has no CRS metadata"));
    auto bounds = gis::affine::raster_bounds(info);
    if (!bounds) return gis::fail(std::move(bounds).error());
    return TargetGrid{info, std::move(*crs), *transform, *bounds};
}

gis::GisResult<void> require_same_crs(const geo::crs::CrsSpec& source, const geo::crs::CrsSpec& target) {
    if (source.equivalent_to(target)) return {};
    // Labels are built only for the mismatch message; if one cannot be made, its error is returned
    // instead of crs_mismatch.
    auto source_label = geo::crs::canonical_label(source);
    if (!source_label) return gis::fail(std::move(source_label).error());
    auto target_label = geo::crs::canonical_label(target);
    if (!target_label) return gis::fail(std::move(target_label).error());
    return gis::fail(gis::GisError::crs_mismatch("crs_mismatch: source CRS " + *source_label + " does not match target CRS " +
                                                 *target_label));
}

gis::GisResult<gis::NodataPerBand> normalize_nodata_len(gis::NodataPerBand nodata, std::size_t band_count) {
    if (nodata.empty()) return gis::NodataPerBand(band_count);
    // One entry for 3 bands becomes three copies; one entry for 1 band passes through below, and
    // one entry for 0 bands is refused.
    if (nodata.size() == 1 && band_count >= 2) return gis::NodataPerBand(band_count, nodata.front());
    if (nodata.size() == band_count) return nodata;
    return gis::fail(gis::GisError::invalid_nodata("invalid_nodata: nodata length " + std::to_string(nodata.size()) +
                                                   " does not match band count " + std::to_string(band_count)));
}

gis::GisResult<gis::RasterInfo> output_info(const gis::RasterInfo& info, gis::DType dtype, const gis::NodataPerBand& nodata) {
    gis::RasterInfo out = info;
    out.band_count = 1;
    out.dtype_per_band = {std::string(gis::dtype_name(dtype))};
    // The length is checked against the single output band, so a two-entry list fails even when
    // the input raster has two bands.
    auto per_band = normalize_nodata_len(nodata, 1);
    if (!per_band) return gis::fail(std::move(per_band).error());
    out.nodata_per_band = std::move(*per_band);
    auto bounds = gis::affine::raster_bounds(out);
    if (!bounds) return gis::fail(std::move(bounds).error());
    out.bounds = *bounds;
    auto transform = gis::affine::require_transform(out);
    if (!transform) return gis::fail(std::move(transform).error());
    out.resolution = transform->resolution();
    // Either form of CRS is enough, and the flag copied from the input is overwritten.
    out.is_georeferenced = out.crs_wkt.has_value() || out.crs_authority.has_value();
    return out;
}

}  // namespace qv::geo::rasterize
