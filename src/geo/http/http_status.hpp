// How an HTTP status appears in messages: its three-digit code, a blank and
// the standard reason phrase ("206 Partial Content"), whatever phrase the
// server sent.
#pragma once

#include <string>

namespace qv::geo::http {

std::string http_status_text(long code);

}  // namespace qv::geo::http
