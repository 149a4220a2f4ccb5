/*
 * Hashes a URL into its cache key and compares a payload's digest with an expected one. The
 * comparison runs only after the expected text has proved well formed, so a typing error and a
 * real mismatch give different errors.
 */
#include "geo/remote/payload_checksum.hpp"

#include "foundation/crypto/sha256.hpp"

namespace qv::geo::remote {

namespace {

constexpr std::string_view kPrefix = "sha256:";

bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::string cache_key(std::string_view url) { return foundation::crypto::sha256_hex(url); }

gis::GisResult<void> validate_checksum(std::string_view actual_hex, std::optional<std::string_view> expected) {
    if (!expected) return {};
    std::string_view digits = *expected;
    // The prefix is matched exactly: "SHA256:" is no prefix but a malformed
    // checksum.
    if (digits.size() > kPrefix.size() - 1 && digits.substr(0, kPrefix.size()) == kPrefix) {
        // A bare "sha256:" leaves no digits and fails the length test below.
        digits.remove_prefix(kPrefix.size());
    }
    bool well_formed = digits.size() == 64;
    for (char c : digits) well_formed = well_formed && is_hex_digit(c);
    if (!well_formed) {
        return gis::fail(gis::GisError::invalid_argument("invalid_argument: checksum must be sha256:<hex> or a 64-hex SHA-256"));
    }
    bool same = actual_hex.size() == digits.size();
    // The length test before the loop keeps actual_hex[i] in range, since `same` starts false when
    // the sizes differ.
    for (std::size_t i = 0; same && i < digits.size(); ++i) same = lower(actual_hex[i]) == lower(digits[i]);
    if (!same) return gis::fail(gis::GisError::invalid_raster("checksum_mismatch: fetched bytes do not match expected SHA-256"));
    return {};
}

}  // namespace qv::geo::remote
