#include "repro/provenance/digest.hpp"

#include <string>

namespace qv::repro::provenance {

namespace {

int hex_digit_value(char c) noexcept {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool continues_character(char c) noexcept { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The digit of the character that starts at `at` (its UTF-8 bytes), or -1;
// `at` moves past the character.
int next_digit(std::string_view text, std::size_t& at) noexcept {
    const int digit = hex_digit_value(text[at]);
    ++at;
    if (at < text.size() && continues_character(text[at])) {
        while (at < text.size() && continues_character(text[at])) ++at;
        return -1;
    }
    return digit;
}

}  // namespace

Result<std::vector<std::uint8_t>> from_hex(std::string_view text) {
    // Lengths and offsets count characters, not bytes: a caller's text with
    // one non-ASCII letter among its digits is refused at that letter, not
    // for a length it does not have.
    // (A stray continuation byte at the start counts as a character, so
    // that no byte goes unread.)
    std::size_t characters = 0;
    for (std::size_t i = 0; i < text.size(); ++i) characters += i == 0 || !continues_character(text[i]) ? 1 : 0;
    if (characters % 2 != 0) return unexpected(Error::render("hex string has odd length"));
    std::vector<std::uint8_t> bytes;
    bytes.reserve(characters / 2);
    std::size_t at = 0;
    for (std::size_t character = 0; character < characters; character += 2) {
        const int high = next_digit(text, at);
        const int low = next_digit(text, at);
        if (high < 0 || low < 0) {
            return unexpected(Error::render("invalid hex byte at offset " + std::to_string(character)));
        }
        bytes.push_back(static_cast<std::uint8_t>(high << 4 | low));
    }
    return bytes;
}

}  // namespace qv::repro::provenance
