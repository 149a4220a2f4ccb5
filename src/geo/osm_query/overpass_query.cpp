#include "geo/osm_query/overpass_query.hpp"

#include <vector>
#include <nlohmann/json.hpp>

#include "foundation/util/number_text.hpp"

namespace qv::geo::osm_query {

namespace {

bool has_control_character(std::string_view text) {
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f) return true;
    }
    return false;
}

// A double-quoted string as the query language reads it: a backslash or a
// double quote is preceded by a backslash. Control characters are refused
// before this point, since an escape for them differs between readers.
void append_quoted(std::string& out, std::string_view text) {
    out += '"';
    for (const char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    out += '"';
}

void append_box(std::string& out, const gis::Bounds& aoi) {
    // The endpoint's order: south, west, north, east.
    out += '(';
    append_query_number(out, aoi.bottom);
    out += ',';
    append_query_number(out, aoi.left);
    out += ',';
    append_query_number(out, aoi.top);
    out += ',';
    append_query_number(out, aoi.right);
    out += ')';
}

}  // namespace

gis::GisResult<std::string> overpass_tag_filter(const nlohmann::json& tags) {
    if (!tags.is_object()) return gis::fail(gis::GisError::invalid_argument("invalid_argument: tags must be a dict"));
    std::string filter;
    // The object keeps its keys sorted, so this walk is in byte order.
    for (const auto& [key, value] : tags.items()) {
        const bool present = value.is_boolean() && value.get<bool>();
        if (!present && !value.is_string()) continue;
        if (has_control_character(key) ||
            (value.is_string() && has_control_character(value.get_ref<const std::string&>()))) {
            return gis::fail(gis::GisError::invalid_argument(
                "invalid_argument: tag keys and values must not contain control characters"));
        }
        filter += '[';
        append_quoted(filter, key);
        if (value.is_string()) {
            filter += '=';
            append_quoted(filter, value.get_ref<const std::string&>());
        }
        filter += ']';
    }
    return filter;
}

gis::GisResult<std::string> overpass_query_text(const gis::Bounds& aoi, const nlohmann::json& tags,
                                                OverpassConditions conditions) {
    auto filter = overpass_tag_filter(tags);
    if (!filter) return gis::fail(std::move(filter).error());
    std::vector<std::string> filters;
    if (conditions == OverpassConditions::All) {
        filters.push_back(std::move(*filter));
    } else {
        // The whole filter was checked above; each condition alone is one
        // of its parts, written the same way.
        for (const auto& [key, value] : tags.items()) {
            auto one = overpass_tag_filter(nlohmann::json{{key, value}});
            if (!one) return gis::fail(std::move(one).error());
            if (!one->empty()) filters.push_back(std::move(*one));
        }
        // No condition at all asks for everything, as the All form does.
        if (filters.empty()) filters.emplace_back();
    }
    std::string query = "[out:json];(";
    for (const std::string& each : filters) {
        query += "node";
        query += each;
        append_box(query, aoi);
        query += ";way";
        query += each;
        append_box(query, aoi);
        query += ';';
    }
    query += ");out body;>;out skel qt;";
    return query;
}

std::string overpass_request_url(std::string_view endpoint, std::string_view query) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string url(endpoint);
    url += endpoint.find('?') == std::string_view::npos ? '?' : '&';
    url += "data=";
    for (const char c : query) {
        const auto byte = static_cast<unsigned char>(c);
        const bool kept = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                          (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' || byte == '~';
        if (kept) {
            url += c;
        } else {
            url += '%';
            url += kHex[byte >> 4];
            url += kHex[byte & 0xf];
        }
    }
    return url;
}

void append_query_number(std::string& out, double value) { out += foundation::util::plain_number(value); }

}  // namespace qv::geo::osm_query
