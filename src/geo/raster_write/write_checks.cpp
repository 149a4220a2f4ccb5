/*
 * Checks a write request against the array and the file system, and fills gaps in its options from
 * a template raster. The checks keep no state and report the first problem they meet as an error.
 * apply_like_info is the one that changes its input, so it has to run before validate_nodata,
 * which then tests inherited values as well as explicit ones. The comparison and naming helpers at
 * the end serve these checks and other callers alike.
 */
#include "geo/raster_write/write_checks.hpp"

#include <sys/stat.h>

#include <cmath>
#include <limits>
#include <string>

#include "foundation/util/debug_text.hpp"
#include "geo/crs/ascii_text.hpp"
#include "foundation/util/number_text.hpp"
#include "foundation/util/unicode_text.hpp"
#include "geo/crs/crs_spec.hpp"
#include "geo/tiff_metadata/raster_info_reader.hpp"

namespace qv::geo::raster_write {

namespace {

using gis::GisError;

// Any failure of stat counts as absent, including a link whose target is missing or a directory
// that may not be searched.
bool exists_following_links(const std::filesystem::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// The finite range of each integer dtype; floats have none.
struct IntegerRange {
    // Both bounds are inclusive. A double holds each 32-bit integer exactly, so comparing against
    // them involves no rounding.
    double low;
    double high;
};
std::optional<IntegerRange> integer_range(gis::DType dtype) {
    switch (dtype) {
        case gis::DType::UInt8: return IntegerRange{0, 255};
        case gis::DType::Int16: return IntegerRange{-32768, 32767};
        case gis::DType::UInt16: return IntegerRange{0, 65535};
        case gis::DType::Int32: return IntegerRange{-2147483648.0, 2147483647.0};
        case gis::DType::UInt32: return IntegerRange{0, 4294967295.0};
        default: return std::nullopt;
    }
}

// Infinity is refused for every dtype, floats included. An integer dtype takes whole numbers in
// range: for UInt8, 255 passes while 255.5, 256 and NaN fail.
bool representable(double value, gis::DType dtype) {
    if (std::isinf(value)) return false;
    if (const auto range = integer_range(dtype)) {
        return !std::isnan(value) && value == std::trunc(value) && value >= range->low && value <= range->high;
    }
    if (dtype == gis::DType::Float32) {
        // Only the magnitude is tested, not precision: 0.1 passes although a float rounds it, and
        // 1e39 fails.
        return std::isnan(value) || std::fabs(value) <= static_cast<double>(std::numeric_limits<float>::max());
    }
    return true;
}

}  // namespace

gis::GisResult<void> validate_driver(std::string_view driver) {
    const std::string lower = foundation::util::ascii_lower(driver);
    if (lower == "gtiff" || lower == "geotiff") return {};
    return gis::fail(GisError::unsupported_driver("only GTiff is supported, got " + foundation::util::debug_quote(driver)));
}

gis::GisResult<void> validate_output_path(const std::filesystem::path& path, bool overwrite) {
    // Comes before the existence checks, because stat reads the path only up to the first NUL and
    // would answer for another name.
    if (path.native().find('\0') != std::string::npos) {
        return gis::fail(GisError::write_failed("file name contained an unexpected NUL byte"));
    }
    const std::filesystem::path parent = path.parent_path();
    if (!parent.empty() && !exists_following_links(parent)) return gis::fail(GisError::not_found(parent));
    if (!overwrite && exists_following_links(path)) return gis::fail(GisError::already_exists(path));
    // Tested last, so a missing parent or an existing target is reported ahead of a wrong file
    // extension.
    if (auto name = tiff_metadata::validate_tiff_path(path); !name.ok()) {
        return gis::fail(GisError::post_write_validation_failed(name.error().display()));
    }
    return {};
}

// The options are edited in place, step by step: an error in a later step, such as a CRS conflict,
// leaves a transform already inherited in them. After an error they should not be reused as if
// unchanged.
gis::GisResult<void> apply_like_info(const gis::RasterArray& array, WriteRasterOptions& options) {
    if (!options.like_info) return {};
    const gis::RasterInfo like = *options.like_info;

    // Size matters only together with a transform, since the transform ties pixels to the ground.
    // A template without one may have any size and still pass on its CRS, nodata and compression.
    if (like.transform) {
        if (like.width != array.width() || like.height != array.height()) {
            return gis::fail(GisError::shape_mismatch(
                "like raster shape is " + std::to_string(like.width) + "x" + std::to_string(like.height) +
                ", output shape is " + std::to_string(array.width()) + "x" + std::to_string(array.height())));
        }
        // Built even when the caller gave a transform, so a template transform that create refuses
        // fails the call in both cases.
        auto inherited = gis::AffineTransform::create(*like.transform);
        QV_TRY(inherited);
        if (!options.transform) {
            options.transform = *inherited;
        } else if (!affine_eq(options.transform->coefficients(), *like.transform)) {
            return gis::fail(GisError::invalid_argument("explicit transform conflicts with like_* transform"));
        }
    }

    const std::optional<crs::CrsSpec> like_crs = crs::CrsSpec::from_raster_info(like);
    // An explicit CRS is kept when the template has none; a conflict needs both. With neither, the
    // CRS stays absent.
    if (!options.crs) {
        options.crs = like_crs;
    } else if (like_crs && !options.crs->equivalent_to_info(like)) {
        return gis::fail(GisError::invalid_argument("explicit CRS conflicts with like_* CRS"));
    }

    // Explicit nodata wins without a conflict error, unlike transform and CRS. A list whose
    // entries are all absent counts as not given, so the template may replace it.
    if (!any_nodata(options.nodata) && any_nodata(like.nodata_per_band)) {
        if (like.nodata_per_band.size() == array.bands()) {
            options.nodata = like.nodata_per_band;
        } else if (like.nodata_per_band.front()) {
            options.nodata.assign(array.bands(), like.nodata_per_band.front());
        }
    }

    // Creation options block the inheritance even when they name no compression.
    if (!options.creation_options_given && like.compression) {
        const std::string upper = crs::ascii_upper(*like.compression);
        const auto compression = compression_from_name(upper);
        if (!compression) {
            return gis::fail(GisError::unsupported_creation_option("unsupported like_* compression value " +
                                                                   foundation::util::debug_quote(upper)));
        }
        options.compression = *compression;
    }
    return {};
}

gis::GisResult<void> validate_nodata(const gis::RasterArray& array,
                                     const std::vector<std::optional<double>>& nodata) {
    // An empty list does not mean no nodata: an array with three bands needs three entries, absent
    // ones included.
    if (nodata.size() != array.bands()) {
        return gis::fail(GisError::invalid_nodata("nodata length " + std::to_string(nodata.size()) +
                                                  " does not match band count " + std::to_string(array.bands())));
    }
    for (const auto& value : nodata) {
        if (value && !representable(*value, array.dtype())) {
            return gis::fail(GisError::invalid_nodata("nodata value " + foundation::util::debug_number(*value) +
                                                      " is incompatible with dtype " +
                                                      std::string(array.data().dtype_name())));
        }
    }
    return {};
}

bool any_nodata(const std::vector<std::optional<double>>& values) {
    for (const auto& v : values) {
        if (v) return true;
    }
    return false;
}

bool nodata_values_eq(const std::vector<std::optional<double>>& a, const std::vector<std::optional<double>>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].has_value() != b[i].has_value()) return false;
        // NaN never equals itself, so two NaN markers need a test of their own to match.
        if (a[i] && !(*a[i] == *b[i] || (std::isnan(*a[i]) && std::isnan(*b[i])))) return false;
    }
    return true;
}

// The tolerance is absolute, not relative to size: 500000 and 500000.0000001 differ by about 1e-7
// and do not match. For origins that large, neighbouring doubles lie further apart than the
// tolerance, so only equal values pass.
bool affine_eq(const gis::Coefficients& a, const gis::Coefficients& b) {
    for (std::size_t i = 0; i < a.size(); ++i) {
        // Written so that a NaN on either side fails the test.
        if (!(std::fabs(a[i] - b[i]) <= 1e-12)) return false;
    }
    return true;
}

// Trimming comes first, so a text of blanks is empty and gives false, and " Yes " gives true.
gis::GisResult<bool> parse_bool(std::string_view text) {
    const std::string value = foundation::util::ascii_lower(foundation::util::trim_white_space(text));
    if (value.empty() || value == "0" || value == "no" || value == "off" || value == "false") return false;
    if (value == "1" || value == "yes" || value == "on" || value == "true") return true;
    return gis::fail(GisError::invalid_argument("invalid boolean creation option value " + foundation::util::debug_quote(value)));
}

// Matching is exact, so the caller must convert to upper case first: "lzw" gives nothing.
std::optional<Compression> compression_from_name(std::string_view upper) {
    if (upper == "NONE" || upper == "UNCOMPRESSED") return Compression::None;
    if (upper == "LZW") return Compression::Lzw;
    if (upper == "DEFLATE" || upper == "ZLIB") return Compression::Deflate;
    if (upper == "PACKBITS") return Compression::PackBits;
    return std::nullopt;
}

// Each name returned here is accepted by compression_from_name and leads back to the same value;
// keep the two in step when adding a compression.
std::string_view compression_name(Compression compression) noexcept {
    switch (compression) {
        case Compression::None: return "NONE";
        case Compression::Lzw: return "LZW";
        case Compression::Deflate: return "DEFLATE";
        case Compression::PackBits: return "PACKBITS";
    }
    return "NONE";
}

}  // namespace qv::geo::raster_write
