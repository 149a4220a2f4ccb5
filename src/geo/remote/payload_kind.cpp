#include "geo/remote/payload_kind.hpp"

#include <array>
#include <utility>

namespace qv::gis {

namespace {

constexpr std::string_view kUnsupported =
    "unsupported_driver: remote geodata content type or extension is not supported";

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

bool ends_with(std::string_view text, std::string_view tail) {
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

bool is_white(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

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

// The position of the extension's ".", or npos when the name has none.
std::size_t extension_dot(std::string_view file_name) {
    const std::size_t dot = file_name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return std::string_view::npos;
    return dot;
}

}  // namespace

std::optional<std::string> extension_from_url(std::string_view url) {
    const std::string path = ascii_lower(url.substr(0, url.find_first_of("?#")));
    if (ends_with(path, ".geojson")) return "geojson";
    if (ends_with(path, ".json")) return "json";
    if (ends_with(path, ".tif") || ends_with(path, ".tiff")) return "tif";
    if (ends_with(path, ".png")) return "png";
    return std::nullopt;
}

std::string media_type(std::string_view content_type) {
    std::string_view media = content_type.substr(0, content_type.find(';'));
    while (!media.empty() && is_white(media.front())) media.remove_prefix(1);
    while (!media.empty() && is_white(media.back())) media.remove_suffix(1);
    return ascii_lower(media);
}

std::optional<std::string> extension_for(std::string_view url, std::optional<std::string_view> content_type) {
    if (auto from_url = extension_from_url(url)) return from_url;
    if (!content_type) return std::nullopt;
    return extension_for_media_type(media_type(*content_type));
}

GisResult<void> validate_driver(std::string_view url, std::optional<std::string_view> content_type) {
    const bool url_names_kind = extension_from_url(url).has_value();
    if (!content_type) {
        if (url_names_kind) return {};
        return fail(GisError::unsupported_driver(std::string(kUnsupported)));
    }
    const std::string media = media_type(*content_type);
    if (extension_for_media_type(media)) return {};
    // A generic binary type says nothing of its own; the URL has to.
    if (media == "application/octet-stream" && url_names_kind) return {};
    return fail(GisError::unsupported_driver(std::string(kUnsupported)));
}

std::optional<std::string> content_type_for_file_name(std::string_view file_name) {
    const std::size_t dot = extension_dot(file_name);
    if (dot == std::string_view::npos) return std::nullopt;
    const std::string extension = ascii_lower(file_name.substr(dot + 1));
    if (extension == "tif" || extension == "tiff") return "image/tiff";
    if (extension == "png") return "image/png";
    if (extension == "json") return "application/json";
    if (extension == "geojson") return "application/geo+json";
    return std::nullopt;
}

std::string_view file_stem(std::string_view file_name) {
    const std::size_t dot = extension_dot(file_name);
    return dot == std::string_view::npos ? file_name : file_name.substr(0, dot);
}

}  // namespace qv::gis
