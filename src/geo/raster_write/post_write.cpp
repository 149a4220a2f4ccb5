/*
 * Makes the temporary name for a replacing write and compares the metadata read back from a file
 * with the request. The comparison returns at the first difference, and its message shows the
 * found value beside the expected one where both print briefly. Shape, dtype and compression are
 * compared on every call, while CRS, transform and nodata count only when they were requested. Of
 * the array only its shape and dtype are used; sample values are not compared.
 */
#include "geo/raster_write/post_write.hpp"

#include <string>
#include <vector>

#include "foundation/util/debug_text.hpp"
#include "foundation/util/number_text.hpp"
#include "foundation/util/unicode_text.hpp"
#include "geo/crs/crs_spec.hpp"
#include "geo/raster_write/write_checks.hpp"

namespace qv::geo::raster_write {

namespace {

using gis::GisError;

GisError mismatch(std::string message) { return GisError::post_write_validation_failed(std::move(message)); }

// The components without the empty one a trailing separator leaves, so
// "a//b/" and "a/b" compare equal.
std::vector<std::filesystem::path> components(const std::filesystem::path& path) {
    std::vector<std::filesystem::path> out;
    for (const auto& part : path) {
        if (!part.empty()) out.push_back(part);
    }
    return out;
}

// One item per band, so two unset bands print as [None, None] and a difference can be traced to
// its band.
std::string nodata_list(const std::vector<std::optional<double>>& values) {
    std::string out = "[";
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i) out += ", ";
        out += values[i] ? "Some(" + foundation::util::debug_number(*values[i]) + ")" : "None";
    }
    return out + "]";
}

std::string quoted_list(const std::vector<std::string>& values) {
    std::string out = "[";
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i) out += ", ";
        out += foundation::util::debug_quote(values[i]);
    }
    return out + "]";
}

}  // namespace

std::filesystem::path temporary_sibling_path(const std::filesystem::path& target, std::string_view unique) {
    const std::string name = target.filename().string();
    // A target such as "out/" or ".." names no file; the sibling then goes inside that directory
    // instead of beside it.
    const bool has_name = !name.empty() && name != "." && name != "..";
    std::string stem = "raster";
    std::string extension = "tif";
    if (has_name) {
        // "map.v2.tif" splits into "map.v2" and "tif". ".hidden" has its only dot at 0 and stays
        // whole, and "map." has an empty extension, so "tif" is kept.
        const std::size_t dot = name.rfind('.');
        const bool splits = dot != std::string::npos && dot != 0;
        const std::string own_stem = splits ? name.substr(0, dot) : name;
        const std::string own_extension = splits ? name.substr(dot + 1) : std::string();
        // Stem and extension are judged separately, so one that is not UTF-8 does not cost the
        // other.
        if (foundation::util::is_valid_utf8(own_stem)) stem = own_stem;
        if (!own_extension.empty() && foundation::util::is_valid_utf8(own_extension)) extension = own_extension;
    }
    // With the unique part "77-0000002a", "dem.tif" becomes ".dem.tmp-77-0000002a.tif". Staying in
    // the target's directory matters because a rename cannot cross file systems.
    const std::string sibling = "." + stem + ".tmp-" + std::string(unique) + "." + extension;
    return has_name ? target.parent_path() / sibling : target / sibling;
}

gis::GisResult<void> validate_post_write(const gis::RasterInfo& info, const gis::RasterArray& array,
                                         const WriteRasterOptions& options, const std::filesystem::path& written) {
    // The comparison is lexical and resolves nothing: "./a.tif" and "a.tif" differ, so the info
    // must carry the path in the form passed as `written`.
    if (components(info.path) != components(written)) {
        return gis::fail(mismatch("post-write path is " + foundation::util::debug_quote(info.path) + ", expected " +
                                  foundation::util::utf8_lossy(written.string())));
    }
    if (info.driver != "GTiff") {
        return gis::fail(mismatch("post-write driver is " + foundation::util::debug_quote(info.driver) + ", expected GTiff"));
    }
    if (info.width != array.width() || info.height != array.height() || info.band_count != array.bands()) {
        return gis::fail(mismatch("post-write dimensions are " + std::to_string(info.band_count) + "x" +
                                  std::to_string(info.height) + "x" + std::to_string(info.width) + ", expected " +
                                  std::to_string(array.bands()) + "x" + std::to_string(array.height()) + "x" +
                                  std::to_string(array.width())));
    }
    const std::string_view dtype = array.data().dtype_name();
    // Every band must have the array's single dtype. An empty list passes this loop and is left to
    // the count test that follows.
    for (const auto& name : info.dtype_per_band) {
        if (name != dtype) {
            return gis::fail(mismatch("post-write dtype " + quoted_list(info.dtype_per_band) + " does not match " +
                                      std::string(dtype)));
        }
    }
    if (info.dtype_per_band.size() != info.band_count) {
        return gis::fail(mismatch("post-write dtype count " + std::to_string(info.dtype_per_band.size()) +
                                  " does not match band count " + std::to_string(info.band_count)));
    }
    if (options.crs && !options.crs->equivalent_to_info(info)) {
        return gis::fail(mismatch("post-write CRS differs from requested CRS"));
    }
    if (options.transform) {
        if (!info.transform) return gis::fail(mismatch("post-write file is missing transform"));
        // Coefficients that cannot form a transform are refused here with that error, before they
        // are compared with the requested ones.
        QV_TRY(gis::AffineTransform::create(*info.transform));
        if (!affine_eq(options.transform->coefficients(), *info.transform)) {
            return gis::fail(mismatch("post-write transform differs from requested transform"));
        }
    }
    // When no band asked for nodata, whatever the reader reports is accepted. Once one band did,
    // the whole list is compared, unset bands included.
    if (any_nodata(options.nodata) && !nodata_values_eq(options.nodata, info.nodata_per_band)) {
        return gis::fail(mismatch("post-write nodata " + nodata_list(info.nodata_per_band) +
                                  " does not match requested " + nodata_list(options.nodata)));
    }
    // Uncompressed output is checked too: info that records no compression at all fails even when
    // none was requested.
    const std::string_view requested = compression_name(options.compression);
    if (!info.compression || *info.compression != requested) {
        const std::string recorded = info.compression ? "Some(" + foundation::util::debug_quote(*info.compression) + ")" : "None";
        return gis::fail(mismatch("post-write compression " + recorded + " does not match requested " +
                                  std::string(requested)));
    }
    return {};
}

}  // namespace qv::geo::raster_write
