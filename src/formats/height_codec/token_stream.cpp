/*
 * Converts a layer's tokens to bytes and back, each number being a minimally encoded unsigned
 * LEB128. The writer folds repeated tokens into run codes and puts a raw sample's four payload
 * bytes straight after its code; the reader expands both, so its result has one entry per sample,
 * or two for a raw one. The reader accepts only streams that yield exactly the expected number of
 * samples and end there.
 */
#include "formats/height_codec/token_stream.hpp"

#include <algorithm>
#include <optional>
#include <string>

#include "formats/height_codec/byte_order.hpp"
#include "formats/height_codec/integer_limits.hpp"
#include "formats/height_codec/predict.hpp"

namespace qv::formats::height_codec::predict {

// Low seven bits first, the top bit set on every byte but the last: 300 becomes 0xAC, 0x02.
void write_unsigned_leb128(std::vector<std::uint8_t>& out, std::uint32_t value) {
    while (value >= 0x80) {
        out.push_back(static_cast<std::uint8_t>(value | 0x80));
        value >>= 7;
    }
    out.push_back(static_cast<std::uint8_t>(value));
}

// Returns nullptr on success, else the reason. On failure value is left as it was, but at has
// already moved past the bytes read.
const char* read_unsigned_leb128(std::span<const std::uint8_t> bytes, std::size_t& at, std::uint32_t& value) {
    std::uint32_t result = 0;
    for (int i = 0; i < 5; ++i) {
        if (at >= bytes.size()) return "truncated unsigned LEB128";
        const std::uint8_t b = bytes[at++];
        // Four bytes carry 28 bits, so the fifth has room for four more; this also refuses a fifth
        // byte with its top bit set.
        if (i == 4 && b > 15) return "unsigned LEB128 overflows u32";
        result |= static_cast<std::uint32_t>(b & 0x7F) << (7 * i);
        if ((b & 0x80) == 0) {
            // A last byte of zero adds nothing: 0x85, 0x00 would be a second spelling of 5.
            if (i > 0 && b == 0) return "unsigned LEB128 is not minimally encoded";
            value = result;
            return nullptr;
        }
    }
    return "unsigned LEB128 overflows u32";  // unreachable: a fifth byte above 15 is refused above
}

std::vector<std::uint8_t> write_token_bytes(std::span<const std::uint32_t> tokens) {
    return write_token_bytes(tokens, kMinRunLength);
}

std::vector<std::uint8_t> write_token_bytes(std::span<const std::uint32_t> tokens, std::size_t min_run) {
    // The reader refuses runs shorter than kMinRunLength, so a caller can only raise the
    // threshold.
    min_run = std::max(min_run, kMinRunLength);
    std::vector<std::uint8_t> out;
    out.reserve(tokens.size() + 16);
    std::size_t i = 0;
    while (i < tokens.size()) {
        const std::uint32_t t = tokens[i];
        if (t == TOKEN_RAW) {
            write_unsigned_leb128(out, CODE_RAW);
            const std::uint32_t bits = i + 1 < tokens.size() ? tokens[i + 1] : 0;
            const std::size_t at = out.size();
            out.resize(at + 4);
            le::put_u32(out.data() + at, bits);
            // Steps over the payload too, so its bits are never taken for a token or counted into
            // a run.
            i += 2;
            continue;
        }
        std::size_t run = 1;
        while (i + run < tokens.size() && tokens[i + run] == t) ++run;
        if (run >= min_run) {
            write_unsigned_leb128(out, CODE_RUN);
            // Inside a run the offset is one, not kFirstTokenCode: token 5 is written as 6 here
            // but as 8 on its own.
            write_unsigned_leb128(out, t + 1u);
            write_unsigned_leb128(out, static_cast<std::uint32_t>(run));
            i += run;
            continue;
        }
        // Too short for a run: the tokens after this one start shorter runs
        // still, so all of them are single codes.
        for (std::size_t k = 0; k < run; ++k) {
            write_unsigned_leb128(out, t == TOKEN_NODATA ? CODE_NODATA : t + kFirstTokenCode);
        }
        i += run;
    }
    return out;
}

QvxzResult<std::vector<std::uint32_t>> unpack_residual_tokens(std::span<const std::uint8_t> bytes,
                                                              std::uint32_t expected_samples) {
    // A single sample takes at most five bytes, as a full-length number or as a raw code with its
    // payload. The product is 64-bit, so it cannot wrap; with no samples expected, any input is
    // refused.
    const std::uint64_t most = std::uint64_t{5} * expected_samples;
    if (bytes.empty() || bytes.size() > most)
        return unexpected(QvxzError::invalid_argument("rANS decoded " + std::to_string(bytes.size()) +
                                                      " bytes, expected 1..=" + std::to_string(most)));
    std::vector<std::uint32_t> tokens;
    tokens.reserve(expected_samples);
    std::uint32_t produced = 0;
    std::size_t at = 0;
    auto fail = [&](const std::string& what) {
        return unexpected(QvxzError::invalid_argument("sample " + std::to_string(produced) + " " + what));
    };
    while (produced < expected_samples) {
        std::uint32_t code = 0;
        if (const char* why = read_unsigned_leb128(bytes, at, code)) return fail(std::string("token: ") + why);
        if (code == CODE_NODATA) {
            tokens.push_back(TOKEN_NODATA);
            ++produced;
        } else if (code == CODE_RAW) {
            if (bytes.size() - at < 4) return fail("RAW token is missing its binary32 payload");
            const std::uint32_t bits = le::u32(bytes.data() + at);
            at += 4;
            if (!finite_f32_bits(bits)) return fail("RAW token carries non-finite bits");
            tokens.push_back(TOKEN_RAW);
            tokens.push_back(bits);
            ++produced;
        } else if (code == CODE_RUN) {
            std::uint32_t run_code = 0;
            std::uint32_t run_length = 0;
            if (const char* why = read_unsigned_leb128(bytes, at, run_code)) return fail(std::string("run code: ") + why);
            if (const char* why = read_unsigned_leb128(bytes, at, run_length)) return fail(std::string("run length: ") + why);
            // Comparing with the samples still due cannot overflow, and it bounds the insert below
            // before any memory is taken.
            if (run_length < kMinRunLength || run_length > expected_samples - produced)
                return fail("run length " + std::to_string(run_length) + " is invalid");
            // The largest token a single code can carry is 0xFFFFFFFF − 3 = 0xFFFFFFFC, whose run
            // code is 0xFFFFFFFD.
            if (run_code > 0xFFFFFFFDu) return fail("run code " + std::to_string(run_code) + " is invalid");
            tokens.insert(tokens.end(), run_length, run_code - 1u);
            produced += run_length;
        } else {
            tokens.push_back(code - kFirstTokenCode);
            ++produced;
        }
    }
    if (at != bytes.size())
        return unexpected(QvxzError::invalid_argument("token stream has " + std::to_string(bytes.size() - at) +
                                                      " trailing bytes"));
    return tokens;
}

}  // namespace qv::formats::height_codec::predict
