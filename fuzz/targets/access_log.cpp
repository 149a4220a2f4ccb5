// The render-cache store's access.log, fed in chunks cut where the first
// byte says: a record must read the same however the log is cut.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "repro/render_cache/access_log.hpp"
#include "support/check.hpp"

namespace {

std::vector<std::pair<std::string, std::uint64_t>> scan(std::string_view log, std::size_t chunk) {
    std::vector<std::pair<std::string, std::uint64_t>> records;
    qv::repro::render_cache::AccessLogScanner scanner(
        [&](const qv::repro::render_cache::PassKey& key, std::uint64_t time_ms) { records.emplace_back(key.to_hex(), time_ms); });
    for (std::size_t at = 0; at < log.size(); at += chunk) scanner.feed(log.substr(at, chunk));
    scanner.finish();
    return records;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t chunk = 1u + data[0] % 97u;
    const std::string_view log(reinterpret_cast<const char*>(data + 1), size - 1);
    QV_FUZZ_CHECK(scan(log, chunk) == scan(log, log.size() + 1));
    return 0;
}
