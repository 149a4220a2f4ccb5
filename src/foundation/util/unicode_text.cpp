/*
 * Decodes UTF-8 strictly, one code point at a time, and builds validation, trimming, splitting and
 * lossy repair on that decoder. Trimming and splitting go through a tolerant step that never
 * fails, while validation stops at the first bad sequence and repair replaces it. The views
 * returned by trimming and splitting point into the caller's text, which must outlive them.
 */
#include "foundation/util/unicode_text.hpp"

namespace qv::foundation::util {

namespace {

// One step through possibly malformed text: a bad byte stands for itself.
CodePoint step(std::string_view s, std::size_t at) {
    if (auto cp = decode_utf8_at(s, at)) return *cp;
    // A length of 1 keeps the calling loops moving, and U+FFFD is not white space, so a bad byte
    // stays inside its token.
    return {0xFFFD, 1};
}

}  // namespace

std::optional<CodePoint> decode_utf8_at(std::string_view s, std::size_t at) {
    // The caller must pass at < s.size(), since the lead byte is read before any length check.
    const auto* p = reinterpret_cast<const unsigned char*>(s.data()) + at;
    const std::size_t left = s.size() - at;
    const unsigned char c = p[0];
    if (c < 0x80) return CodePoint{c, 1};
    std::size_t length;
    unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    // C0 and C1 could only begin overlong two-byte forms, so they are refused along with stray
    // continuation bytes.
    if (c >= 0xC2 && c <= 0xDF) {
        length = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        length = 3;
        if (c == 0xE0) lo = 0xA0;  // overlong
        if (c == 0xED) hi = 0x9F;  // surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
        length = 4;
        if (c == 0xF0) lo = 0x90;  // overlong
        if (c == 0xF4) hi = 0x8F;  // above U+10FFFF
    } else {
        return std::nullopt;
    }
    // The length test comes first, so p[1] is not read past the end of a cut-off sequence.
    if (left < length || p[1] < lo || p[1] > hi) return std::nullopt;
    // The shift leaves the lead byte's payload bits: masks 0x1F, 0x0F and 0x07 for lengths 2, 3
    // and 4. For E2 82 AC the value goes 0x2, 0x82, 0x20AC.
    char32_t value = c & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
        if ((p[k] & 0xC0) != 0x80) return std::nullopt;
        value = (value << 6) | (p[k] & 0x3F);
    }
    return CodePoint{value, length};
}

bool is_valid_utf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const auto cp = decode_utf8_at(s, i);
        if (!cp) return false;
        i += cp->length;
    }
    return true;
}

bool is_white_space(char32_t c) {
    return c == ' ' || (c >= 0x09 && c <= 0x0D) || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

std::string_view trim_white_space(std::string_view s) {
    // first == s.size() means no visible character has been found yet; last is the end of the
    // latest one, so inner white space is kept.
    std::size_t first = s.size(), last = 0;
    for (std::size_t i = 0; i < s.size();) {
        const CodePoint cp = step(s, i);
        if (!is_white_space(cp.value)) {
            if (first == s.size()) first = i;
            last = i + cp.length;
        }
        i += cp.length;
    }
    return first == s.size() ? std::string_view() : s.substr(first, last - first);
}

std::vector<std::string_view> split_white_space(std::string_view s) {
    std::vector<std::string_view> tokens;
    // npos means that no token is open, so runs of white space yield no empty tokens.
    std::size_t start = std::string_view::npos;
    for (std::size_t i = 0; i < s.size();) {
        const CodePoint cp = step(s, i);
        if (is_white_space(cp.value)) {
            if (start != std::string_view::npos) tokens.push_back(s.substr(start, i - start));
            start = std::string_view::npos;
        } else if (start == std::string_view::npos) {
            start = i;
        }
        i += cp.length;
    }
    // A token that reaches the end of the text has no white space after it to close it.
    if (start != std::string_view::npos) tokens.push_back(s.substr(start));
    return tokens;
}

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

std::string utf8_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        if (const auto code_point = decode_utf8_at(bytes, i)) {
            out.append(bytes.substr(i, code_point->length));
            i += code_point->length;
            continue;
        }
        // The maximal prefix of a well-formed sequence becomes one U+FFFD:
        // the lead byte and the continuation bytes still allowed after it.
        const auto lead = static_cast<unsigned char>(bytes[i]);
        // Stays 0 for a byte that cannot lead a sequence, which is then replaced alone.
        std::size_t continuation = 0;
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            continuation = 1;
        } else if (lead == 0xE0) {
            continuation = 2, low = 0xA0;
        } else if ((lead >= 0xE1 && lead <= 0xEC) || lead == 0xEE || lead == 0xEF) {
            continuation = 2;
        } else if (lead == 0xED) {
            continuation = 2, high = 0x9F;
        } else if (lead == 0xF0) {
            continuation = 3, low = 0x90;
        } else if (lead >= 0xF1 && lead <= 0xF3) {
            continuation = 3;
        } else if (lead == 0xF4) {
            continuation = 3, high = 0x8F;
        }
        std::size_t next = i + 1;
        for (std::size_t k = 0; k < continuation && next < bytes.size(); ++k, ++next) {
            const auto c = static_cast<unsigned char>(bytes[next]);
            // Only the first continuation byte has the narrowed range. F0 9F 41 gives one U+FFFD
            // and then 'A'; E0 80 stops at once, so 80 is handled next as a bad byte of its own
            // and gives a second U+FFFD.
            if (k == 0 ? (c < low || c > high) : (c < 0x80 || c > 0xBF)) break;
        }
        out += "\xEF\xBF\xBD";
        i = next;
    }
    return out;
}

}  // namespace qv::foundation::util
