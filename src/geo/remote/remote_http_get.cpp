/*
 * Turns one blocking GET into either a body with its kept headers or an error whose message begins
 * with a word that tells the causes apart. request_timeout settles the time-out, the head check
 * judges the status, and the client is given the byte cap. Failures then part ways: a refused
 * status goes to status_error, the rest to transfer_error.
 */
#include "geo/remote/remote_http_get.hpp"

#include <cmath>

#include "geo/http/header_value.hpp"
#include "geo/http/http_client.hpp"
#include "geo/http/http_status.hpp"

namespace qv::geo::remote {

namespace {

using geo::http::HttpError;

constexpr double kDefaultTimeoutSeconds = 30.0;
constexpr double kMinTimeoutSeconds = 0.001;
// Far beyond any real download, and small enough that its milliseconds fit
// the client's time-out.
constexpr double kMaxTimeoutSeconds = 1e6;

// A header with other bytes in it is dropped as if it had not been sent; it does not fail the
// request.
std::optional<std::string> kept_header(const geo::http::HttpHead& head, std::string_view name) {
    auto value = head.find(name);
    if (!value || !geo::http::is_visible_ascii_or_tab(*value)) return std::nullopt;
    return value;
}

gis::GisError status_error(long status) {
    if (status == 429) return gis::GisError::invalid_raster("rate_limited: remote service returned HTTP 429");
    return gis::GisError::invalid_raster("malformed_payload: remote service returned HTTP " +
                                         geo::http::http_status_text(status));
}

// The wording depends on when the transfer broke: a time-out before the body is network_timeout,
// one part-way through the body is malformed_payload.
gis::GisError transfer_error(const HttpError& error, const FetchLimits& limits) {
    switch (error.kind) {
        case HttpError::Kind::BodyTooLong:
            return gis::GisError::invalid_raster("malformed_payload: remote payload exceeds " +
                                                 std::to_string(limits.max_payload_bytes) + " bytes");
        case HttpError::Kind::TimedOut:
            if (error.during_body) return gis::GisError::invalid_raster("malformed_payload: " + error.text);
            return gis::GisError::invalid_raster("network_timeout: " + error.text);
        case HttpError::Kind::Transport:
            if (error.during_body) return gis::GisError::invalid_raster("malformed_payload: " + error.text);
            return gis::GisError::invalid_raster("network_error: " + error.text);
        // http_get takes Refused out before calling this. The kinds are listed without a default,
        // so a compiler can warn when a new one is not handled.
        case HttpError::Kind::UnsupportedUrl:
        case HttpError::Kind::Setup:
        case HttpError::Kind::Refused:
            break;
    }
    return gis::GisError::invalid_raster("network_error: " + error.text);
}

}  // namespace

gis::GisResult<std::chrono::milliseconds> request_timeout(std::optional<double> seconds) {
    double value = seconds.value_or(kDefaultTimeoutSeconds);
    // NaN has to be replaced first: its comparisons are false, so it would pass both range checks
    // and reach the integer cast, where the result is undefined.
    if (std::isnan(value)) value = kMinTimeoutSeconds;
    // Negative infinity is refused here too, while a finite negative such as -5 is raised to 1 ms
    // below.
    if (std::isinf(value) || value > kMaxTimeoutSeconds) {
        return gis::fail(gis::GisError::invalid_argument("invalid_argument: timeout must be a finite number of seconds"));
    }
    if (value < kMinTimeoutSeconds) value = kMinTimeoutSeconds;
    // 0.0015 s is 1.5 ms and becomes 2 ms; cutting the fraction off would end the request sooner
    // than asked.
    return std::chrono::milliseconds(static_cast<std::int64_t>(std::ceil(value * 1000.0)));
}

gis::GisResult<HttpResponse> http_get(const std::string& url, std::optional<double> timeout_seconds,
                                      const FetchLimits& limits) {
    auto timeout = request_timeout(timeout_seconds);
    if (!timeout) return gis::fail(std::move(timeout).error());
    // A client of its own per request: nothing is shared between fetches.
    const geo::http::HttpClient client(geo::http::HttpOptions{*timeout});
    // The check writes the code here through its reference, because the Refused branch needs it
    // after the client has returned. It must therefore outlive the get call.
    long status = 0;
    // An answer outside 2xx is refused at its headers, before a byte of its
    // body is read.
    const geo::http::HeadCheck check = [&status](const geo::http::HttpHead& head) {
        status = head.status;
        return status >= 200 && status <= 299;
    };
    auto body = client.get(url, {}, check, limits.max_payload_bytes);
    if (!body) {
        if (body.error().kind == HttpError::Kind::Refused) return gis::fail(status_error(status));
        return gis::fail(transfer_error(body.error(), limits));
    }
    HttpResponse response;
    response.content_type = kept_header(body->head, "Content-Type");
    response.etag = kept_header(body->head, "ETag");
    response.last_modified = kept_header(body->head, "Last-Modified");
    // Moved, not copied, since the body can be as large as the cap, 1 GiB by default.
    response.body = std::move(body->bytes);
    return response;
}

}  // namespace qv::geo::remote
