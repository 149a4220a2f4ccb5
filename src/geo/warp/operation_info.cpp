/*
 * Describes an operation's result by starting a new RasterInfo from the template's path and band
 * count and filling in the rest step by step. The size, dtype and grid come from the arguments,
 * while the nodata, height system and layout come from the template, and so does the CRS when none
 * is passed. The grid fields are set before the georeferencing test near the end, because that
 * test reads them back. Warnings are appended along the way, which fixes their order.
 */
#include "geo/warp/operation_info.hpp"

#include <algorithm>
#include <string>

#include "geo/crs/crs_label.hpp"
#include "geo/gis/nodata_values.hpp"

namespace qv::geo::warp {

namespace {

// Two warnings count as the same when their codes match; the message and field are ignored, so the
// first one added wins.
void push_unless_present(std::vector<gis::RasterWarning>& warnings, gis::RasterWarning warning) {
    const bool present = std::any_of(warnings.begin(), warnings.end(),
                                     [&](const gis::RasterWarning& w) { return w.code == warning.code; });
    if (!present) warnings.push_back(std::move(warning));
}

}  // namespace

gis::RasterInfo operation_info(const gis::RasterInfo& source, std::uint32_t width, std::uint32_t height,
                               const std::optional<gis::AffineTransform>& transform,
                               std::optional<crs::CrsSpec> crs, gis::DType dtype) {
    gis::RasterInfo info = gis::RasterInfo::create(source.path, width, height, source.band_count);
    info.path = source.path;
    info.dtype_per_band.assign(source.band_count, std::string(gis::dtype_name(dtype)));
    info.height_system = source.height_system;
    // WKT and authority are always taken from the same side, so the two cannot describe different
    // systems.
    if (crs) {
        info.crs_wkt = crs->wkt;
        info.crs_authority = crs::authority_map(*crs);
    } else {
        info.crs_wkt = source.crs_wkt;
        info.crs_authority = source.crs_authority;
    }
    if (transform) {
        if (transform->rotated_or_sheared()) {
            info.warnings.emplace_back("rotated_or_sheared_transform", "transform contains rotation or shear terms",
                                       "transform");
        }
        info.transform = transform->coefficients();
        info.bounds = transform->bounds(width, height);
        info.resolution = transform->resolution();
    }
    info.nodata_per_band = source.nodata_per_band;
    if (gis::nodata_values_differ(info.nodata_per_band)) {
        info.warnings.emplace_back("per_band_nodata_mismatch", "bands advertise different nodata values",
                                   "nodata_per_band");
    }
    info.block_size = source.block_size;
    info.tiling = source.tiling;
    info.compression = source.compression;
    // Either form of CRS record is enough here, but georeferencing also needs a transform. A
    // raster with an EPSG authority and no transform therefore gets "missing_transform" and then
    // "not_georeferenced", but no "missing_crs".
    const bool has_crs = info.crs_wkt.has_value() || info.crs_authority.has_value();
    info.is_georeferenced = info.transform.has_value() && has_crs;
    if (!has_crs) push_unless_present(info.warnings, {"missing_crs", "raster has no CRS metadata", "crs"});
    if (!info.transform) {
        push_unless_present(info.warnings, {"missing_transform", "raster has no affine transform", "transform"});
    }
    if (!info.is_georeferenced) {
        push_unless_present(info.warnings, {"not_georeferenced", "raster is not fully georeferenced"});
    }
    return info;
}

}  // namespace qv::geo::warp
