/*
 * Cuts a URL into scheme, authority, path, query and fragment by plain text search and rebuilds it
 * with the parts that can carry secrets replaced by one marker. redact_url asks url_scheme whether
 * a valid scheme leads the text and looks for user information only then; query and fragment are
 * replaced either way.
 */
#include "geo/http/url_redaction.hpp"

namespace qv::geo::http {

namespace {

constexpr std::string_view kMarker = "<redacted>";

}  // namespace

std::string url_scheme(std::string_view url) {
    const auto colon = url.find("://");
    if (colon == std::string_view::npos || colon == 0) return {};
    std::string scheme;
    for (char c : url.substr(0, colon)) {
        const bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        const bool other = (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
        if (!alpha && !(other && !scheme.empty())) return {};
        scheme += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return scheme;
}

std::string redact_url(std::string_view url) {
    std::string out;
    std::string_view rest = url;
    const auto scheme_end = url.find("://");
    if (!url_scheme(url).empty()) {
        out.append(url.substr(0, scheme_end + 3));
        rest = url.substr(scheme_end + 3);
        // The authority ends at the first '/', '?' or '#'; user information
        // is everything in it up to the last '@'.
        const auto authority_end = rest.find_first_of("/?#");
        const std::string_view authority = rest.substr(0, authority_end);
        const auto at = authority.rfind('@');
        if (at != std::string_view::npos) {
            out.append(kMarker);
            out.append(authority.substr(at));
        } else {
            out.append(authority);
        }
        // substr from npos would throw std::out_of_range, so a URL that ends with its host leaves
        // an empty rest.
        rest = authority_end == std::string_view::npos ? std::string_view{} : rest.substr(authority_end);
    }
    // The fragment is split off first, since a '?' behind '#' belongs to it: "/a#b?c" becomes
    // "/a#<redacted>".
    const auto fragment = rest.find('#');
    const std::string_view before_fragment = rest.substr(0, fragment);
    const auto query = before_fragment.find('?');
    if (query == std::string_view::npos) {
        out.append(before_fragment);
    } else {
        out.append(before_fragment.substr(0, query + 1));
        out.append(kMarker);
    }
    if (fragment != std::string_view::npos) {
        out.push_back('#');
        out.append(kMarker);
    }
    return out;
}

}  // namespace qv::geo::http
