#include "geo/osm_query/overpass_query.hpp"

#include <charconv>
#include <cstdlib>

namespace qv::gis {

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

void append_box(std::string& out, const Bounds& aoi) {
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

GisResult<std::string> overpass_tag_filter(const nlohmann::json& tags) {
    if (!tags.is_object()) return fail(GisError::invalid_argument("invalid_argument: tags must be a dict"));
    std::string filter;
    // The object keeps its keys sorted, so this walk is in byte order.
    for (const auto& [key, value] : tags.items()) {
        const bool present = value.is_boolean() && value.get<bool>();
        if (!present && !value.is_string()) continue;
        if (has_control_character(key) ||
            (value.is_string() && has_control_character(value.get_ref<const std::string&>()))) {
            return fail(GisError::invalid_argument(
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

GisResult<std::string> overpass_query_text(const Bounds& aoi, const nlohmann::json& tags) {
    auto filter = overpass_tag_filter(tags);
    if (!filter) return fail(std::move(filter).error());
    std::string query = "[out:json];(node";
    query += *filter;
    append_box(query, aoi);
    query += ";way";
    query += *filter;
    append_box(query, aoi);
    query += ";);out body;>;out skel qt;";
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

void append_query_number(std::string& out, double value) {
    // The shortest digits come in exponent form ("1.25e+02"); they are laid
    // out positionally here, since the fixed form of to_chars would give the
    // exact binary value of large numbers rather than the shortest digits.
    char buffer[64];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    std::string_view text(buffer, ec == std::errc() ? static_cast<std::size_t>(end - buffer) : 0);
    if (!text.empty() && text.front() == '-') {
        out += '-';
        text.remove_prefix(1);
    }
    const std::size_t e = text.find('e');
    if (e == std::string_view::npos) return;
    const int exponent = std::atoi(std::string(text.substr(e + 1)).c_str());
    std::string digits;
    for (const char c : text.substr(0, e))
        if (c != '.') digits += c;
    if (digits == "0") {
        out += '0';
        return;
    }
    // The value is 0.d1d2d3... times ten to the power exponent + 1.
    const int whole = exponent + 1;
    if (whole <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-whole), '0');
        out += digits;
    } else if (static_cast<std::size_t>(whole) >= digits.size()) {
        out += digits;
        out.append(static_cast<std::size_t>(whole) - digits.size(), '0');
    } else {
        out.append(digits, 0, static_cast<std::size_t>(whole));
        out += '.';
        out.append(digits, static_cast<std::size_t>(whole));
    }
}

}  // namespace qv::gis
