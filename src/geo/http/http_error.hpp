// Why a request of the HTTP client failed, in terms of the transfer alone:
// each caller (the COG range reader, the remote geodata fetch) words the
// failure in its own error type and vocabulary.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/core/result.hpp"

namespace qv::geo::http {

struct HttpError {
    enum class Kind : std::uint8_t {
        // Not an http or https URL (or none at all): nothing was sent.
        UnsupportedUrl,
        // The transfer could not be set up (handle, header list).
        Setup,
        // Resolving, connecting, sending or receiving failed.
        Transport,
        // The request's total time-out ran out.
        TimedOut,
        // The body ran past the bytes the caller would keep; it was cut off.
        BodyTooLong,
        // The caller's check of the answer's headers refused it.
        Refused,
    };

    Kind kind;
    // The client's description, naming the URL only redacted; empty for
    // BodyTooLong and Refused, which the caller words itself.
    std::string text;
    // Transport and TimedOut: the final answer's status and headers had all
    // arrived, so the failure hit its body.
    bool during_body = false;
};

template <class T>
using HttpResult = qv::Result<T, HttpError>;

}  // namespace qv::geo::http
