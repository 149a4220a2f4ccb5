#include "repro/provenance/digest.hpp"

#include <string>

namespace qv::provenance {

namespace {

int hex_digit_value(char c) noexcept {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

Result<std::vector<std::uint8_t>> from_hex(std::string_view text) {
    if (text.size() % 2 != 0) return unexpected(Error::render("hex string has odd length"));
    std::vector<std::uint8_t> bytes;
    bytes.reserve(text.size() / 2);
    for (std::size_t at = 0; at < text.size(); at += 2) {
        const int high = hex_digit_value(text[at]);
        const int low = hex_digit_value(text[at + 1]);
        if (high < 0 || low < 0) {
            return unexpected(Error::render("invalid hex byte at offset " + std::to_string(at)));
        }
        bytes.push_back(static_cast<std::uint8_t>(high << 4 | low));
    }
    return bytes;
}

}  // namespace qv::provenance
