/*
 * Walks the option map once and folds it into a single compression value that starts as none; the
 * first refused entry ends the walk. Since std::map sorts its keys, the error reported follows key
 * order and not the order in which the caller gave the options.
 */
#include "geo/raster_write/creation_options.hpp"

#include "foundation/util/debug_text.hpp"
#include "geo/crs/ascii_text.hpp"
#include "geo/raster_write/write_checks.hpp"

namespace qv::geo::raster_write {

namespace {

using gis::GisError;

// A false flag asks for what the writer does anyway, so it passes. A text that parse_bool rejects
// returns that error instead of `message`.
gis::GisResult<void> refuse_true(std::string_view value, const char* message) {
    auto flag = parse_bool(value);
    QV_TRY(flag);
    if (*flag) return gis::fail(GisError::invalid_argument(message));
    return {};
}

}  // namespace

gis::GisResult<Compression> compression_from_creation_options(const std::map<std::string, std::string>& options) {
    Compression compression = Compression::None;
    for (const auto& [key, value] : options) {
        if (key == "compress") {
            const std::string upper = crs::ascii_upper(value);
            // The name is looked up in upper case, so "lzw" is found as "LZW", and the error
            // quotes the upper-cased text.
            const auto named = upper.empty() ? std::optional<Compression>(Compression::None) : compression_from_name(upper);
            if (!named) return gis::fail(GisError::invalid_argument("unsupported compress value " + foundation::util::debug_quote(upper)));
            compression = *named;
        } else if (key == "tiled") {
            QV_TRY(refuse_true(value, "tiled GeoTIFF output is not supported in G-002a1"));
        } else if (key == "bigtiff") {
            QV_TRY(refuse_true(value, "BigTIFF output is not supported in G-002a1"));
        } else if (key == "predictor" || key == "blockxsize" || key == "blockysize") {
            return gis::fail(GisError::invalid_argument("creation option " + foundation::util::debug_quote(key) +
                                                        " is not supported in G-002a1"));
        } else {
            return gis::fail(GisError::unsupported_creation_option("unsupported creation option " + foundation::util::debug_quote(key)));
        }
    }
    return compression;
}

}  // namespace qv::geo::raster_write
