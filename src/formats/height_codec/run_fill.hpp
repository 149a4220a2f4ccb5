// A run's samples written by the decoder's fast readers (the page pass and
// the vector reader of short codes): whole groups of eight values, which the
// compiler turns into vector stores of the width the calling pass is built
// for, wherever the room past the run allows. Internal to the decoder's fast
// route.
#pragma once

#include <algorithm>
#include <cstdint>

namespace qv::formats::height_codec::decode {

// Eight copies of value at out: one or two vector stores once vectorised.
[[gnu::always_inline]] inline void fill_eight(std::int32_t* out, std::int32_t value) {
    for (std::uint32_t j = 0; j < 8; ++j) out[j] = value;
}

// A run of `length` ≥ 1 copies of value at out, with `room` ≥ length values
// writable there (an empty run with room for fifteen would be given
// sixteen). Where the room allows, whole groups of eight, the values
// past the run overwritten by what follows it; the first two groups are
// written without a loop, since most runs are shorter than seventeen.
// Inlined into each caller, so that it takes the caller's instruction set
// (the AVX2 passes' or the baseline's).
[[gnu::always_inline]] inline void fill_run(std::int32_t* out, std::uint32_t length, std::uint32_t room,
                                            std::int32_t value) {
    if (room - length < 15) {
        std::fill(out, out + length, value);
        return;
    }
    fill_eight(out, value);
    fill_eight(out + 8, value);
    for (std::uint32_t i = 16; i < length; i += 8) fill_eight(out + i, value);
}

}  // namespace qv::formats::height_codec::decode
