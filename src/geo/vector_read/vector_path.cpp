/*
 * Judges a vector source by the text of its path alone, without opening the file, and finds a name
 * for its layer. Validation needs nothing but the path, while naming looks in the parsed document
 * first and falls back on the path.
 */
#include "geo/vector_read/vector_path.hpp"

#include <array>

#include "foundation/util/file_name_parts.hpp"
#include "foundation/util/unicode_text.hpp"
#include "vector/geometry/json_member.hpp"

namespace qv::geo::vector_read {

namespace {

// Kept in lower case because the extension is lower-cased before it is compared with these.
constexpr std::array<std::string_view, 4> kGdalOnlyExtensions = {"shp", "fgb", "gpkg", "flatgeobuf"};

}  // namespace

std::optional<std::string_view> path_extension(std::string_view path) { return foundation::util::file_name_extension(path); }

gis::GisResult<void> validate_vector_path(const std::filesystem::path& path) {
    const auto extension = path_extension(path.native());
    if (extension) {
        const std::string lower = foundation::util::ascii_lower(*extension);
        if (lower == "json" || lower == "geojson") return {};
        for (std::string_view gdal_only : kGdalOnlyExtensions) {
            if (lower == gdal_only) {
                return gis::fail(gis::GisError::backend_unavailable(
                    "backend_unavailable: gdal-vector feature required for this vector driver"));
            }
        }
    }
    // Reached with no extension, an empty one or an unknown one. The lossy conversion keeps the
    // message printable when the path's bytes are not UTF-8.
    return gis::fail(gis::GisError::unsupported_driver("unsupported_driver: C1 vector IO supports local GeoJSON only: " +
                                                       foundation::util::utf8_lossy(path.native())));
}

std::optional<std::string> geojson_layer_name(const std::filesystem::path& path, const nlohmann::json& document) {
    const nlohmann::json* name = vector::geometry::json_member(document, "name");
    // An empty "name" string still wins over the stem; a number or null counts as no name.
    if (name != nullptr && name->is_string()) return name->get<std::string>();
    const std::string_view stem = foundation::util::file_name_stem(path.native());
    if (!foundation::util::is_valid_utf8(stem)) return std::nullopt;
    return std::string(stem);
}

}  // namespace qv::geo::vector_read
