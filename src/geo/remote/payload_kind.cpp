/*
 * Decides which kind of payload a URL, a media type or a file name stands for. Both inputs are
 * reduced to a plain lower-case form before they are compared with the supported kinds. Naming and
 * acceptance weigh them differently: the URL comes first when an extension is picked, the content
 * type when a payload is accepted.
 */
#include "geo/remote/payload_kind.hpp"

#include <array>
#include <utility>

#include "foundation/util/file_name_parts.hpp"
#include "foundation/util/unicode_text.hpp"

namespace qv::geo::remote {

namespace {

constexpr std::string_view kUnsupported =
    "unsupported_driver: remote geodata content type or extension is not supported";

// Media types of the payload kinds and the extension each stands for.
constexpr std::array<std::pair<std::string_view, std::string_view>, 7> kMediaTypes{{
    {"image/png", "png"},
    {"image/tiff", "tif"},
    {"image/geotiff", "tif"},
    {"application/json", "json"},
    {"application/geojson", "geojson"},
    {"application/geotiff", "tif"},
    {"application/geo+json", "geojson"},
}};

std::optional<std::string> extension_for_media_type(std::string_view media) {
    for (const auto& [type, extension] : kMediaTypes) {
        if (media == type) return std::string(extension);
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> extension_from_url(std::string_view url) {
    // The cut comes before the endings are tested, so "a.TIF?x=.png" gives "tif"; without "?" or
    // "#" the whole URL is kept.
    const std::string path = foundation::util::ascii_lower(url.substr(0, url.find_first_of("?#")));
    // The dot is part of each ending, so ".geojson" does not also match ".json" and the order of
    // these tests does not matter.
    if (path.ends_with(".geojson")) return "geojson";
    if (path.ends_with(".json")) return "json";
    if (path.ends_with(".tif") || path.ends_with(".tiff")) return "tif";
    if (path.ends_with(".png")) return "png";
    return std::nullopt;
}

std::string media_type(std::string_view content_type) {
    return foundation::util::ascii_lower(foundation::util::trim_white_space(content_type.substr(0, content_type.find(';'))));
}

std::optional<std::string> extension_for(std::string_view url, std::optional<std::string_view> content_type) {
    // A URL ending in ".png" sent as image/tiff is still named "png".
    if (auto from_url = extension_from_url(url)) return from_url;
    if (!content_type) return std::nullopt;
    return extension_for_media_type(media_type(*content_type));
}

gis::GisResult<void> validate_driver(std::string_view url, std::optional<std::string_view> content_type) {
    const bool url_names_kind = extension_from_url(url).has_value();
    if (!content_type) {
        if (url_names_kind) return {};
        return gis::fail(gis::GisError::unsupported_driver(std::string(kUnsupported)));
    }
    const std::string media = media_type(*content_type);
    // A supported type is enough whatever the URL ends in, while text/html for a ".tif" URL falls
    // through to the refusal.
    if (extension_for_media_type(media)) return {};
    // A generic binary type says nothing of its own; the URL has to.
    if (media == "application/octet-stream" && url_names_kind) return {};
    return gis::fail(gis::GisError::unsupported_driver(std::string(kUnsupported)));
}

std::optional<std::string> content_type_for_file_name(std::string_view file_name) {
    const std::optional<std::string_view> dotted = foundation::util::file_name_extension(file_name);
    if (!dotted) return std::nullopt;
    const std::string extension = foundation::util::ascii_lower(*dotted);
    if (extension == "tif" || extension == "tiff") return "image/tiff";
    if (extension == "png") return "image/png";
    if (extension == "json") return "application/json";
    if (extension == "geojson") return "application/geo+json";
    // The fallback extension "bin" ends here, so such a file has no content type.
    return std::nullopt;
}

}  // namespace qv::geo::remote
