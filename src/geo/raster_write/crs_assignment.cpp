/*
 * Gives a CRS to a metadata record or to a file, both after the same check of the CRS argument.
 * The record path edits a copy of its input. The file path reads the pixels, collects what is to
 * survive in the write options, and hands both to the writer for the same path.
 */
#include "geo/raster_write/crs_assignment.hpp"

#include <algorithm>

#include "geo/crs/ascii_text.hpp"
#include "geo/crs/crs_label.hpp"
#include "geo/raster_read/pixel_reader.hpp"
#include "geo/raster_write/image_form.hpp"
#include "geo/raster_write/raster_writer.hpp"
#include "geo/raster_write/write_checks.hpp"

namespace qv::geo::raster_write {

namespace {

using gis::GisError;

gis::RasterWarning assignment_warning() {
    return gis::RasterWarning("assignment_not_reprojection",
                              "CRS assignment updates metadata only; coordinates and pixel values were not reprojected",
                              "crs");
}

gis::GisResult<crs::CrsSpec> storable_crs(std::optional<crs::CrsSpec> crs) {
    if (!crs) return gis::fail(GisError::missing_crs("missing_crs: CRS argument is required"));
    // Either an authority or a WKT is enough to pass; a spec with neither has nothing to put into
    // the CRS fields.
    if (!crs->authority && !crs->wkt) {
        return gis::fail(GisError::invalid_crs("a projection definition cannot be stored as raster CRS metadata"));
    }
    return std::move(*crs);
}

void drop_warnings(std::vector<gis::RasterWarning>& warnings, std::string_view code) {
    std::erase_if(warnings, [&](const gis::RasterWarning& w) { return w.code == code; });
}

// The file's compression when the writer can write it for this layout;
// otherwise none.
Compression kept_compression(const gis::RasterInfo& info, const gis::RasterArray& array) {
    if (!info.compression) return Compression::None;
    const auto named = compression_from_name(crs::ascii_upper(*info.compression));
    // Writing uncompressed skips the layout test. An unknown compression name, or a dtype and band
    // count without an image form, leads to an uncompressed file and not to an error.
    if (!named || (*named != Compression::None && !image_form(array.dtype(), array.bands()))) return Compression::None;
    return *named;
}

}  // namespace

gis::GisResult<gis::RasterInfo> assign_crs_to_info(const gis::RasterInfo& info, std::optional<crs::CrsSpec> crs,
                                                   bool overwrite) {
    auto spec = storable_crs(std::move(crs));
    QV_TRY(spec);
    if ((info.crs_wkt || info.crs_authority) && !overwrite) {
        return gis::fail(GisError::crs_already_exists(
            "crs_exists: raster metadata already has CRS; pass overwrite=True to replace it"));
    }
    gis::RasterInfo out = info;
    out.crs_wkt = spec->wkt;
    out.crs_authority = crs::authority_map(*spec);
    out.is_georeferenced = out.transform.has_value();
    drop_warnings(out.warnings, "missing_crs");
    // Its reason, the missing CRS, is gone once there is a transform too.
    if (out.is_georeferenced) drop_warnings(out.warnings, "not_georeferenced");
    out.warnings.push_back(assignment_warning());
    return out;
}

gis::GisResult<gis::RasterInfo> assign_crs_to_file(const std::filesystem::path& path,
                                                   std::optional<crs::CrsSpec> crs, bool overwrite) {
    // Checked before the read, so a bad argument costs no file access.
    auto spec = storable_crs(std::move(crs));
    QV_TRY(spec);
    auto pixels = raster_read::read_raster_data(path);
    QV_TRY(pixels);
    const gis::RasterInfo& info = pixels->info;
    if (crs::CrsSpec::from_raster_info(info) && !overwrite) {
        return gis::fail(GisError::crs_already_exists(
            "crs_exists: raster already has CRS metadata; pass overwrite=True to replace it"));
    }

    WriteRasterOptions options;
    if (info.transform) {
        // A stored transform that create refuses ends the call here, before anything is written.
        auto transform = gis::AffineTransform::create(*info.transform);
        QV_TRY(transform);
        options.transform = *transform;
    }
    options.crs = std::move(*spec);
    options.nodata = info.nodata_per_band;
    options.height_system = info.height_system;
    // Needs the array's dtype and band count, so it must run before the array is moved into
    // write_raster.
    options.compression = kept_compression(info, pixels->array);
    // This flag lets the writer replace the file, which exists by now; the `overwrite` argument
    // guards only the CRS and was dealt with above.
    options.overwrite = true;
    auto written = write_raster(path, std::move(pixels->array), std::move(options));
    QV_TRY(written);
    // Added to the returned record after the write, because the metadata read back describes the
    // file and not how it got its CRS.
    written->warnings.push_back(assignment_warning());
    return written;
}

}  // namespace qv::geo::raster_write
