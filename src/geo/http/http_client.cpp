#include "geo/http/http_client.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <exception>
#include <memory>
#include <mutex>
#include <string>

#include "geo/http/url_redaction.hpp"

namespace qv::geo::http {

namespace {

void global_init_once() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

std::string_view trim_blanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
        text.remove_suffix(1);
    return text;
}

// The largest header block an answer may send. libcurl refuses a single
// line past this size itself (as if memory had run out); the whole block is
// held to the same bound here, and both are reported as what they are.
constexpr std::size_t kMaxResponseHeaderBytes = 102400;

struct Transfer {
    HttpHead head;
    // The bytes of the current answer's header block so far.
    std::size_t header_bytes = 0;
    bool header_too_large = false;
    const HeadCheck* check = nullptr;
    bool checked = false;
    std::optional<HttpError> refused;
    // The final answer's status line and headers have all arrived: what
    // fails from here on fails while its body is read.
    bool head_complete = false;
    std::vector<std::uint8_t> bytes;
    std::uint64_t keep_bytes = 0;
    std::uint64_t length = 0;

    // Runs the check once, on the final answer's headers.
    bool accept_head() {
        if (checked) return !refused;
        checked = true;
        if (check && *check && !(*check)(head)) refused = HttpError{HttpError::Kind::Refused, {}};
        return !refused;
    }
    // Stops the transfer with `error` unless an earlier one already did.
    void refuse(HttpError error) {
        if (!refused) refused = std::move(error);
    }
    // What a callback threw, thrown again once libcurl has returned.
    std::exception_ptr thrown;
};

// The callbacks run inside libcurl's C frames, which an exception must
// never cross: what a step throws (an allocation that fails, a check that
// throws) stops the transfer and is kept, to be thrown again by the caller
// once the transfer is over.
template <class Step>
std::size_t guarded(Transfer* t, Step step) noexcept {
    try {
        return step();
    } catch (...) {
        t->thrown = std::current_exception();
        return CURL_WRITEFUNC_ERROR;
    }
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) noexcept {
    auto* t = static_cast<Transfer*>(user);
    const std::size_t total = size * count;
    return guarded(t, [&]() -> std::size_t {
        const std::string_view line(data, total);
        if (line.rfind("HTTP/", 0) != 0) {
            if (total > kMaxResponseHeaderBytes - std::min(t->header_bytes, kMaxResponseHeaderBytes)) {
                t->header_too_large = true;
                return 0;  // stops the transfer
            }
            t->header_bytes += total;
        }
        if (line.rfind("HTTP/", 0) == 0) {
            // A new answer (after a redirect or an interim 1xx): start over.
            t->head = HttpHead{};
            t->head_complete = false;
            t->header_bytes = 0;
            const auto space = line.find(' ');
            if (space != std::string_view::npos) {
                long status = 0;
                for (std::size_t i = space + 1; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i)
                    status = status * 10 + (line[i] - '0');
                t->head.status = status;
            }
            return total;
        }
        if (trim_blanks(line).empty()) {
            // The blank line ending a header block. An interim 1xx answer
            // and a redirect that is followed are not the final answer.
            const long status = t->head.status;
            t->head_complete = status >= 200 && (status < 300 || status >= 400);
            return total;
        }
        const auto colon = line.find(':');
        if (colon != std::string_view::npos) {
            t->head.headers.emplace_back(std::string(line.substr(0, colon)),
                                         std::string(trim_blanks(line.substr(colon + 1))));
        }
        return total;
    });
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) noexcept {
    auto* t = static_cast<Transfer*>(user);
    const std::size_t total = size * count;
    return guarded(t, [&]() -> std::size_t {
        if (!t->accept_head()) return CURL_WRITEFUNC_ERROR;
        // A body longer than the bytes asked for is cut off as soon as it
        // runs past them, not read to its end: a server may announce
        // gigabytes or stream without end.
        if (total > t->keep_bytes - t->length) {
            t->refuse(HttpError{HttpError::Kind::BodyTooLong, {}});
            return CURL_WRITEFUNC_ERROR;
        }
        // Grown with the bytes that arrive, never sized ahead of them.
        t->bytes.insert(t->bytes.end(), data, data + total);
        t->length += total;
        return total;
    });
}

struct SlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

qv::Unexpected<HttpError> fail(HttpError::Kind kind, std::string text) {
    return qv::unexpected(HttpError{kind, std::move(text)});
}

// The client's text of a failed transfer, naming the URL only redacted.
HttpError transport_error(const std::string& url, CURLcode code, const char* detail, bool during_body) {
    std::string text = "error sending request for url (" + redact_url(url) + "): ";
    text += (detail && *detail) ? detail : curl_easy_strerror(code);
    const auto kind = code == CURLE_OPERATION_TIMEDOUT ? HttpError::Kind::TimedOut : HttpError::Kind::Transport;
    return HttpError{kind, std::move(text), during_body};
}

HttpResult<void> check_url(const std::string& url) {
    // libcurl would read the URL only up to a null character.
    if (url.find('\0') != std::string::npos) {
        return fail(HttpError::Kind::UnsupportedUrl,
                    "builder error for url (" + redact_url(url) + "): the URL contains a null character");
    }
    const std::string scheme = url_scheme(url);
    if (scheme == "http" || scheme == "https") return {};
    if (scheme.empty()) {
        return fail(HttpError::Kind::UnsupportedUrl,
                    "builder error for url (" + redact_url(url) + "): relative URL without a base");
    }
    return fail(HttpError::Kind::UnsupportedUrl, "URL scheme \"" + scheme + "\" is not allowed for url (" +
                                                     redact_url(url) + "); only http and https are read");
}

}  // namespace

struct HttpClient::HandlePool {
    // Idle handles kept beyond this many are closed: one per thread that
    // reads at the same time is enough.
    static constexpr std::size_t kMaxIdle = 16;

    std::mutex mutex;
    std::vector<CURL*> idle;

    ~HandlePool() {
        for (CURL* handle : idle) curl_easy_cleanup(handle);
    }
    CURL* take() {
        {
            std::lock_guard lock(mutex);
            if (!idle.empty()) {
                CURL* handle = idle.back();
                idle.pop_back();
                return handle;
            }
        }
        global_init_once();
        return curl_easy_init();
    }
    void give_back(CURL* handle) {
        // Options are cleared; open connections and TLS sessions stay.
        curl_easy_reset(handle);
        std::lock_guard lock(mutex);
        if (idle.size() < kMaxIdle) {
            idle.push_back(handle);
            return;
        }
        curl_easy_cleanup(handle);
    }
};

namespace {

// A handle of the pool for the length of one request.
class PooledHandle {
public:
    explicit PooledHandle(HttpClient::HandlePool& pool) : pool_(pool), handle_(pool.take()) {}
    ~PooledHandle() {
        if (handle_) pool_.give_back(handle_);
    }
    PooledHandle(const PooledHandle&) = delete;
    PooledHandle& operator=(const PooledHandle&) = delete;
    CURL* get() const noexcept { return handle_; }

private:
    HttpClient::HandlePool& pool_;
    CURL* handle_;
};

HttpResult<Transfer> perform(HttpClient::HandlePool& pool, const HttpOptions& options, const std::string& url,
                            bool head_only,
                            const std::vector<std::string>& headers, const HeadCheck* check,
                            std::uint64_t keep_bytes) {
    QV_TRY(check_url(url));
    const PooledHandle handle(pool);
    if (!handle.get()) return fail(HttpError::Kind::Setup, "cannot create an HTTP transfer handle");
    CURL* h = handle.get();
    Transfer transfer;
    transfer.check = check;
    transfer.keep_bytes = keep_bytes;
    char error_text[CURL_ERROR_SIZE] = {};
    std::unique_ptr<curl_slist, SlistDeleter> header_list;
    for (const std::string& header : headers) {
        curl_slist* grown = curl_slist_append(header_list.get(), header.c_str());
        if (!grown) return fail(HttpError::Kind::Setup, "cannot build the HTTP request headers");
        header_list.release();
        header_list.reset(grown);
    }
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, options.max_redirects);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(options.timeout.count()));
    // Worker threads share the process: no signals for DNS time-outs.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_text);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
    if (head_only) curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    if (header_list) curl_easy_setopt(h, CURLOPT_HTTPHEADER, header_list.get());

    const CURLcode code = curl_easy_perform(h);
    if (transfer.thrown) std::rethrow_exception(transfer.thrown);
    if (transfer.refused) return qv::unexpected(*transfer.refused);
    // libcurl's own refusal of an over-long header line reads "Out of
    // memory"; before the header block has ended it is that line.
    if (transfer.header_too_large || (code == CURLE_OUT_OF_MEMORY && !transfer.head_complete)) {
        return qv::unexpected(transport_error(
            url, code, ("response header larger than " + std::to_string(kMaxResponseHeaderBytes) + " bytes").c_str(),
            false));
    }
    if (code != CURLE_OK) return qv::unexpected(transport_error(url, code, error_text, transfer.head_complete));
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    transfer.head.status = status;
    // An answer without a body never reached the body callback.
    if (!transfer.accept_head()) return qv::unexpected(*transfer.refused);
    return transfer;
}

}  // namespace

std::optional<std::string> HttpHead::find(std::string_view name) const {
    const std::string wanted = lower(name);
    for (const auto& [key, value] : headers) {
        if (lower(key) == wanted) return value;
    }
    return std::nullopt;
}

HttpClient::HttpClient(HttpOptions options) : options_(options), pool_(std::make_shared<HandlePool>()) {}

HttpResult<HttpHead> HttpClient::head(const std::string& url) const {
    auto transfer = perform(*pool_, options_, url, true, {}, nullptr, 0);
    if (!transfer) return qv::unexpected(std::move(transfer).error());
    return std::move(transfer->head);
}

HttpResult<HttpBody> HttpClient::get(const std::string& url, const std::vector<std::string>& headers,
                                    const HeadCheck& check, std::uint64_t keep_bytes) const {
    auto transfer = perform(*pool_, options_, url, false, headers, &check, keep_bytes);
    if (!transfer) return qv::unexpected(std::move(transfer).error());
    return HttpBody{std::move(transfer->head), std::move(transfer->bytes), transfer->length};
}

}  // namespace qv::geo::http
