// The engine's one HTTP transport, over libcurl, shared by the COG range
// reader and the remote geodata fetch. Only http and https are spoken, for the first request and for every redirect: a caller's
// URL must not reach a file, an FTP or an LDAP server through the client's
// other protocols. TLS peers and host names are always verified, redirects
// are followed to a bound, and every request has a total time-out.
// URLs appear in messages only redacted. Failures are neutral HttpErrors;
// each caller words them in its own vocabulary.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "geo/http/http_error.hpp"

namespace qv::geo::http {

struct HttpOptions {
    // Connection, request and whole answer together.
    std::chrono::milliseconds timeout{30000};
    long max_redirects = 10;
};

// Status and header lines of the final answer (after redirects).
struct HttpHead {
    long status = 0;
    std::vector<std::pair<std::string, std::string>> headers;
    // The first header of that name (compared without case), its value
    // without surrounding blanks.
    std::optional<std::string> find(std::string_view name) const;
};

struct HttpBody {
    HttpHead head;
    // The answer's bytes, at most `keep_bytes` of them; `length` counts them.
    std::vector<std::uint8_t> bytes;
    std::uint64_t length = 0;
};

// Looks at an answer's headers before its body is read: false stops the
// transfer there, and the request fails with kind Refused (the check keeps
// its own reason).
using HeadCheck = std::function<bool(const HttpHead&)>;

// Copies share one pool of transfer handles: a handle keeps its
// connections open, so the range requests of one reader reuse the
// connection (and the TLS session) of the ones before instead of opening
// a new one each. A handle serves one request at a time.
class HttpClient {
public:
    explicit HttpClient(HttpOptions options = {});

    HttpResult<HttpHead> head(const std::string& url) const;
    // GET with the extra request headers ("Name: value"). A body longer
    // than `keep_bytes` is cut off where it runs past them and the request
    // fails (BodyTooLong): an answer longer than asked for costs no
    // memory and no time beyond what was asked. What the check throws, or
    // an allocation for the body (std::bad_alloc), ends the transfer and is
    // thrown here once libcurl has returned, never through its frames.
    HttpResult<HttpBody> get(const std::string& url, const std::vector<std::string>& headers, const HeadCheck& check,
                            std::uint64_t keep_bytes) const;

    const HttpOptions& options() const noexcept { return options_; }

    struct HandlePool;

private:
    HttpOptions options_;
    std::shared_ptr<HandlePool> pool_;
};

}  // namespace qv::geo::http
