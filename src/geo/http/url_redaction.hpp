// URLs as they may appear in messages and repr texts: a signed or
// password-carrying URL must not leak its secret into logs, so the user
// information, the query string and the fragment are replaced by a marker.
#pragma once

#include <string>
#include <string_view>

namespace qv::geo::http {

// "https://user:pw@host/a.tif?sig=x#f" -> "https://<redacted>@host/a.tif?<redacted>#<redacted>".
// Text without a scheme is returned with only its query redacted.
std::string redact_url(std::string_view url);

// The scheme before "://", lower-cased; empty when there is none.
std::string url_scheme(std::string_view url);

}  // namespace qv::geo::http
