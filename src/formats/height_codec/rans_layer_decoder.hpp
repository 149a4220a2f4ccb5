// The rANS decoder's working parts, shared by the scalar steps and the
// vector lanes: one layer's slot table, states, lanes and output. Internal to
// the rANS layer.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "formats/height_codec/rans.hpp"

namespace qv::formats::height_codec::rans {

// A slot table's entries and the few beyond them that its build may write:
// a symbol's range is filled eight entries at a time, at least sixteen,
// and the last range may end anywhere.
inline constexpr std::size_t kSlotTableStride = kRansTotal + 16;
using SlotTable = std::array<std::uint32_t, kSlotTableStride>;

// Layers of at most this many symbols (a fine layer's residuals, a smooth
// grid's coarse ones) have their slots' entries found in the vector steps by
// comparing the slot with the symbols' range starts, which takes a few
// vector instructions, rather than by a load a lane from a 16 KB table
// mostly in the second-level cache, which the steps wait on.
inline constexpr std::size_t kSearchSymbols = 8;
// A fine layer's residuals mostly take five symbols: groups of such layers
// search five ranges, not eight.
inline constexpr std::size_t kFewerSearchSymbols = 5;
// A step of a symbol of at least this frequency leaves a state of at least
// 2^15 before renormalising (frequency × (x >> 12) with x ≥ 2^23), which
// then takes at most one byte.
inline constexpr std::uint32_t kBytewiseFrequency = (kRansLowerBound >> 8) / (kRansLowerBound >> kRansScaleBits);

// One layer being decoded: its slot table (the caller's), its two states and
// lanes, and how far the output has got.
struct LayerDecoder {
    // Slot to the frequency of its symbol, its offset within the symbol's
    // range (slot − cumulative start) and the symbol, packed in 12, 12 and 8
    // bits, so that one look-up serves a step and the step is one multiply
    // and one add. A frequency of 4096 (the whole range) does not fit 12
    // bits: such a layer is a single symbol repeated, whose steps leave the
    // states as they are, and is decoded as that.
    std::uint32_t* slots = nullptr;
    std::uint32_t x[2];
    const std::uint8_t* at[2];
    const std::uint8_t* end[2];
    std::uint8_t* dst;
    std::uint32_t n;
    std::uint32_t j = 0;
    int single_symbol = -1;
    // Whether four bytes after the layer may be read: vector rounds then run
    // as far as the symbols go, not only as far as the lanes surely hold.
    bool slack = false;
    // A lane a vector round took past its end, which the scalar steps would
    // have refused.
    int overran_lane = -1;
    // For a layer of 2 to kSearchSymbols symbols (else 0): how many, their
    // ranges' starts and their entries less the start (wrapping), so that
    // the entry of slot s in range k is entries[k] + (s << 8).
    std::uint32_t search_count = 0;
    std::uint32_t search_starts[kSearchSymbols];
    std::uint32_t search_entries[kSearchSymbols];
    // Whether every one of its symbols has a frequency of at least
    // kBytewiseFrequency, so that no step takes more than one byte.
    bool bytewise = false;
    // Whether the slot table is written: a layer that may search in the
    // vector steps leaves it until a step needs it (ensure_slots), and where
    // it searches to its end never writes its 16 KB.
    bool slots_ready = true;

    LayerDecoder() = default;
    explicit LayerDecoder(std::uint32_t* slot_table) : slots(slot_table) {}

    // The checks that come before any step, then the table (with AVX2 stores
    // where `vector`; left for ensure_slots where `defer_slots` and the
    // layer's symbols are few enough to search); `out` is sized for the
    // decoded bytes.
    QvxzResult<void> start(std::span<const std::uint8_t> bytes, std::vector<std::uint8_t>& out,
                           std::uint64_t max_length, bool vector = false, bool defer_slots = false);

    // The slot table of a layer whose start deferred it, from its ranges.
    void ensure_slots() {
        if (slots_ready) return;
        for (std::uint32_t k = 0; k < search_count; ++k) {
            const std::uint32_t end = k + 1 < search_count ? search_starts[k + 1] : kRansTotal;
            const std::uint32_t entry = search_entries[k];
            for (std::uint32_t slot = search_starts[k]; slot < end; ++slot) slots[slot] = entry + (slot << 8);
        }
        slots_ready = true;
    }

    // The entry of a slot, from the table or, where it is not written, by
    // search of the ranges.
    std::uint32_t entry_at(std::uint32_t slot) const {
        if (slots_ready) return slots[slot];
        std::uint32_t k = 0;
        for (std::uint32_t s = 1; s < search_count; ++s) k += static_cast<std::uint32_t>(slot >= search_starts[s]);
        return search_entries[k] + (slot << 8);
    }

    // Steps left that are worth writing the table for rather than searching.
    static constexpr std::uint32_t kSearchedSteps = 128;

    // How many pairs of symbols can be decoded without bounds checks: each
    // step takes at most two bytes of its lane (a state of at least 2^23
    // never falls below 2^11) and reads two, so a lane of 2k bytes serves
    // k steps. None for a single-symbol layer, which has no table.
    std::uint32_t pairs_ahead() const {
        if (single_symbol >= 0) return 0;
        const std::size_t lane_steps = static_cast<std::size_t>(std::min(end[0] - at[0], end[1] - at[1])) / 2;
        return static_cast<std::uint32_t>(std::min<std::size_t>((n - j) / 2, lane_steps));
    }

    // How many pairs a vector round may take. A lane that a step would take
    // past its end (only a damaged layer's does) is held at it; with four
    // bytes of slack its reads stay in memory the caller owns.
    std::uint32_t vector_pairs_ahead() const {
        if (overran_lane >= 0) return 0;
        return slack ? (n - j) / 2 : pairs_ahead();
    }

    // One step of a lane with its renormalisation, without a branch: whether
    // it needs none, one or two bytes depends on the data and would be
    // mispredicted about as often as not. Both candidate bytes are read,
    // placed below the state, and the whole shifted by as many bytes as the
    // state needs.
    static std::uint8_t fast_step(const std::uint32_t* table, std::uint32_t& state, const std::uint8_t*& p) {
        const std::uint32_t entry = table[state & (kRansTotal - 1)];
        const std::uint32_t s = (entry >> 20) * (state >> kRansScaleBits) + ((entry >> 8) & 0xFFF);
        const std::uint32_t need =
            static_cast<std::uint32_t>(s < kRansLowerBound) + static_cast<std::uint32_t>(s < (kRansLowerBound >> 8));
        const std::uint64_t two = (std::uint64_t{p[0]} << 8) | p[1];
        state = static_cast<std::uint32_t>((((std::uint64_t{s} << 16) | two) << (8 * need)) >> 16);
        p += need;
        return static_cast<std::uint8_t>(entry);
    }

    // The states, lanes and output of a run of steps, held in locals: the
    // decoded bytes are stored through a byte pointer, which may alias
    // anything, and would otherwise send every state through memory.
    struct Run {
        const std::uint32_t* table;
        std::uint32_t x0, x1;
        const std::uint8_t* p0;
        const std::uint8_t* p1;
        std::uint8_t* out;
    };
    Run run() { return {slots, x[0], x[1], at[0], at[1], dst + j}; }
    void end_run(const Run& r, std::uint32_t pairs) {
        x[0] = r.x0;
        x[1] = r.x1;
        at[0] = r.p0;
        at[1] = r.p1;
        j += 2 * pairs;
    }
    static void fast_pair(Run& r, std::uint32_t k) {
        r.out[2 * k] = fast_step(r.table, r.x0, r.p0);
        r.out[2 * k + 1] = fast_step(r.table, r.x1, r.p1);
    }

    // As many unchecked pairs as the lanes are sure to hold, repeated while
    // that number is worth it: a step mostly takes less than two bytes, so
    // each round frees room for another.
    void fast_pairs() {
        for (std::uint32_t pairs = pairs_ahead(); pairs > 0; pairs = pairs_ahead()) {
            Run r = run();
            for (std::uint32_t k = 0; k < pairs; ++k) fast_pair(r, k);
            end_run(r, pairs);
        }
    }

    // One checked step; false when the lane ran dry while renormalising.
    bool step(unsigned lane) {
        std::uint32_t s = x[lane];
        const std::uint32_t entry = entry_at(s & (kRansTotal - 1));
        s = (entry >> 20) * (s >> kRansScaleBits) + ((entry >> 8) & 0xFFF);
        while (s < kRansLowerBound) {
            if (at[lane] >= end[lane]) return false;
            s = (s << 8) | *at[lane]++;
        }
        x[lane] = s;
        dst[j++] = static_cast<std::uint8_t>(entry);
        return true;
    }

    // The rest of the layer, and the checks that it ended where the encoder
    // started.
    QvxzResult<void> finish();
};

// The slot table of valid frequencies (summing to 4096), and the least
// frequency of its symbols; the symbol of a single-symbol layer instead (no
// table), else −1. The AVX2 one (the CPU must have it) writes the same
// entries.
int fill_slot_table(const LayerView& layer, std::uint32_t* slots, std::uint32_t& least);
int fill_slot_table_avx2(const LayerView& layer, std::uint32_t* slots, std::uint32_t& least);

// Four layers' eight states stepped together in vector lanes: lanes 2k and
// 2k + 1 are the two states of layer k, whose slot table starts at entry
// table_at[k] of `tables`, and whose lanes' bytes lie within 2^31 bytes of
// `base` (an input lane at `base + offset[lane]`, held at most at
// `base + limit[lane]`, the lane's end, and reading at most four bytes past
// it). vector_steps sets overran[lane] to −1 where a step would have taken
// the lane past its limit (only a damaged layer's does), else 0.
struct LaneGroup {
    const std::uint32_t* tables;
    // Where every layer of the group has at most kSearchSymbols symbols,
    // else null: kSearchSymbols − 1 vectors of each lane's range starts less
    // one (4095 past its layer's last symbol), then kSearchSymbols vectors of
    // each lane's entries less the start (LayerDecoder::search_entries),
    // 32-byte aligned; the slot tables are then not read. `ranges`: how
    // many of those ranges the search compares (kFewerSearchSymbols or
    // kSearchSymbols, the most any of the group's layers has).
    const std::uint32_t* search = nullptr;
    std::uint32_t ranges = 0;
    // Where each of the group's layers is bytewise (a step takes at most one
    // byte of its lane): one load of four bytes a lane then serves four
    // steps.
    bool bytewise = false;
    std::int32_t table_at[4];
    const std::uint8_t* base;
    std::uint32_t x[8];
    std::int32_t offset[8];
    std::int32_t limit[8];
    std::int32_t overran[8];
    std::uint8_t* out[4];
};

// `pairs` steps of every lane of `count` (1 to 3) groups, each group's layers'
// outputs moved on by 2 × pairs bytes: the bytes and states the scalar steps
// would give. `pairs` is a multiple of 4 and within every layer's
// vector_pairs_ahead; the CPU has AVX2 and BMI2 (avx2_decoding_enabled()).
void vector_steps(LaneGroup* groups, std::size_t count, std::uint32_t pairs);

}  // namespace qv::formats::height_codec::rans
