// Token byte streams of single codes and runs in a chosen pattern, with the
// tokens the general reader must read from them: the run patterns the
// decoder's readers are tested on (runs every so many codes or back to
// back, at the edges of the vector steps, a run that ends the layer and one
// that goes past it).
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "formats/height_codec/token_stream.hpp"

namespace qv::formats::height_codec::testing {

enum class RunEnd {
    Singles,     // the last samples are single codes
    RunToEnd,    // a run of the last samples
    RunPastEnd,  // a run one sample longer than the samples left (invalid)
};

struct RunPattern {
    const char* what;
    std::size_t singles_between;  // single codes between runs (0: back to back)
    std::size_t lead;             // one-byte single codes before the first run
    bool two_byte_singles;        // single codes of two bytes, else of one
    bool two_byte_numbers;        // a run's token and length of two bytes each, else of one
    std::uint32_t run_length;     // 0: 4..20 at random
    RunEnd end;
};

struct RunStream {
    std::vector<std::uint8_t> bytes;
    std::vector<std::uint32_t> tokens;  // one a sample (what the general reader reads)
    // For each sample, the byte its code starts at, or kInsideRun for a
    // run's samples after its first; bytes.size() for sample n.
    std::vector<std::size_t> code_at;
    std::size_t bad_run_sample = std::numeric_limits<std::size_t>::max();  // RunPastEnd's run
    static constexpr std::size_t kInsideRun = std::numeric_limits<std::size_t>::max();
};

// The run patterns every reader is tested on: runs every one, two or three
// codes and back to back, of one- and two-byte numbers among one- and
// two-byte codes, starting at the last byte of a group of eight or of a
// wide step, the last run ending the layer, and one going past its end.
inline const RunPattern kRunPatterns[] = {
    {"a run every code", 1, 0, true, false, 0, RunEnd::Singles},
    {"a run every two codes", 2, 0, true, false, 0, RunEnd::Singles},
    {"a run every three codes", 3, 0, false, false, 0, RunEnd::Singles},
    {"runs back to back", 0, 0, false, false, 0, RunEnd::Singles},
    {"runs of four back to back", 0, 0, false, false, 4, RunEnd::Singles},
    {"runs of two-byte numbers", 1, 0, true, true, 0, RunEnd::Singles},
    {"a run at the last byte of a group", 9, 7, true, false, 0, RunEnd::Singles},
    {"a run at the last byte of a wide step", 40, 31, false, false, 0, RunEnd::Singles},
    {"a run at a wide step's start", 40, 32, true, false, 0, RunEnd::Singles},
    {"a run ending the layer", 2, 0, true, false, 0, RunEnd::RunToEnd},
    {"a run of two-byte numbers ending the layer", 0, 0, false, true, 0, RunEnd::RunToEnd},
    {"a run past the layer's end", 1, 0, true, false, 0, RunEnd::RunPastEnd},
    {"back to back, a run past the layer's end", 0, 0, false, false, 0, RunEnd::RunPastEnd},
};

// n samples (at least 400) in the pattern.
inline RunStream run_stream(std::mt19937& rng, std::uint32_t n, const RunPattern& p) {
    RunStream s;
    std::uniform_int_distribution<std::uint32_t> one_byte(0, 124), two_byte(125, 2000), run_length(4, 20);
    auto single = [&](bool two) {
        const std::uint32_t token = two ? two_byte(rng) : one_byte(rng);
        s.code_at.push_back(s.bytes.size());
        s.tokens.push_back(token);
        predict::write_unsigned_leb128(s.bytes, token + kFirstTokenCode);
    };
    // A run's token differs from the token before it, as a writer's would
    // (equal tokens would have joined the run).
    auto run = [&](std::uint32_t length, std::uint32_t samples) {
        std::uint32_t token = p.two_byte_numbers ? two_byte(rng) : one_byte(rng);
        if (!s.tokens.empty() && token == s.tokens.back()) token = token == 0 ? 1 : token - 1;
        s.code_at.push_back(s.bytes.size());
        for (std::uint32_t k = 1; k < samples; ++k) s.code_at.push_back(RunStream::kInsideRun);
        s.tokens.insert(s.tokens.end(), samples, token);
        s.bytes.push_back(static_cast<std::uint8_t>(CODE_RUN));
        predict::write_unsigned_leb128(s.bytes, token + 1);
        predict::write_unsigned_leb128(s.bytes, length);
    };
    // Lengths of two bytes are of 128 samples and more.
    auto length_of = [&]() {
        const std::uint32_t length = p.run_length != 0 ? p.run_length : run_length(rng);
        return p.two_byte_numbers ? length + 128 : length;
    };
    const std::uint32_t reserve = p.two_byte_numbers ? 300 : 40;
    for (std::size_t k = 0; k < p.lead; ++k) single(false);
    while (s.tokens.size() + reserve < n) {
        const std::uint32_t length = length_of();
        run(length, length);
        for (std::size_t k = 0; k < p.singles_between && s.tokens.size() + reserve < n; ++k) single(p.two_byte_singles);
    }
    const std::uint32_t left = n - static_cast<std::uint32_t>(s.tokens.size());
    switch (p.end) {
        case RunEnd::Singles:
            while (s.tokens.size() < n) single(p.two_byte_singles);
            break;
        case RunEnd::RunToEnd:
            run(left, left);
            break;
        case RunEnd::RunPastEnd:
            s.bad_run_sample = s.tokens.size();
            run(left + 1, left);  // the tokens stop at n: the reader must refuse it
            break;
    }
    s.code_at.push_back(s.bytes.size());
    return s;
}

}  // namespace qv::formats::height_codec::testing
