#include "geo/vector_read/vector_path.hpp"

#include <array>

#include "foundation/util/unicode_text.hpp"
#include "vector/geometry/json_member.hpp"

namespace qv::gis {

namespace {

constexpr std::array<std::string_view, 4> kGdalOnlyExtensions = {"shp", "fgb", "gpkg", "flatgeobuf"};

std::string_view last_component(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The last component without its extension: whole when it has none.
std::string_view file_stem(std::string_view path) {
    const std::string_view name = last_component(path);
    const auto extension = path_extension(path);
    if (!extension) return name;
    return name.substr(0, name.size() - extension->size() - 1);
}

}  // namespace

std::optional<std::string_view> path_extension(std::string_view path) {
    const std::string_view name = last_component(path);
    if (name == "..") return std::nullopt;
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return std::nullopt;
    return name.substr(dot + 1);
}

GisResult<void> validate_vector_path(const std::filesystem::path& path) {
    const auto extension = path_extension(path.native());
    if (extension) {
        const std::string lower = util::ascii_lower(*extension);
        if (lower == "json" || lower == "geojson") return {};
        for (std::string_view gdal_only : kGdalOnlyExtensions) {
            if (lower == gdal_only) {
                return fail(GisError::backend_unavailable(
                    "backend_unavailable: gdal-vector feature required for this vector driver"));
            }
        }
    }
    return fail(GisError::unsupported_driver("unsupported_driver: C1 vector IO supports local GeoJSON only: " +
                                             util::utf8_lossy(path.native())));
}

std::optional<std::string> geojson_layer_name(const std::filesystem::path& path, const nlohmann::json& document) {
    const nlohmann::json* name = vector::geometry::json_member(document, "name");
    if (name != nullptr && name->is_string()) return name->get<std::string>();
    const std::string_view stem = file_stem(path.native());
    if (!util::is_valid_utf8(stem)) return std::nullopt;
    return std::string(stem);
}

}  // namespace qv::gis
