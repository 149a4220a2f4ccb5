// The AVX2 half of rANS decoding: slot tables written a vector at a time,
// and the steps of four layers' eight states in the lanes of one vector, or
// of several such groups interleaved: a step's slot look-up is a load a lane,
// as are the renormalisation bytes of every two steps (four, for layers of
// frequent symbols only), and its arithmetic that of the scalar step
// (fast_step) lane by lane, so the bytes and states are the same.
// Compiled for AVX2 function by function; the rest of the build keeps its
// baseline, and a CPU without AVX2 never calls in here.
#include "formats/height_codec/rans_layer_decoder.hpp"

#include <algorithm>
#include <cstring>
#include <type_traits>
#include <utility>

#if defined(__x86_64__)
#include <immintrin.h>
#define QV_HAS_AVX2_RANS 1
#else
#define QV_HAS_AVX2_RANS 0
#endif

namespace qv::formats::height_codec::rans {

#if QV_HAS_AVX2_RANS

namespace {

#define QV_AVX2 __attribute__((target("avx2,bmi2")))
// The step helpers are inlined into the loops whatever the compiler's size
// estimate: a call between the halves of a step sends the lanes through
// memory.
#define QV_AVX2_INLINE __attribute__((target("avx2,bmi2"), always_inline)) inline

// One group's lanes in registers.
struct Lanes {
    __m256i x;
    __m256i offset;       // input lane position, from the group's base
    __m256i limit;        // where a lane is held
    __m256i overran;      // −1 in a lane that a step took past its limit
    __m256i table_at;     // first entry of the lane's layer's slot table
    const std::uint32_t* tables;
    const __m256i* search;  // LaneGroup::search
    const std::uint8_t* base;
};

QV_AVX2_INLINE Lanes load_lanes(const LaneGroup& g) {
    Lanes l;
    l.x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(g.x));
    l.offset = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(g.offset));
    l.limit = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(g.limit));
    l.overran = _mm256_setzero_si256();
    const std::int32_t* t = g.table_at;
    l.table_at = _mm256_setr_epi32(t[0], t[0], t[1], t[1], t[2], t[2], t[3], t[3]);
    l.tables = g.tables;
    l.search = reinterpret_cast<const __m256i*>(g.search);
    l.base = g.base;
    return l;
}

// One step's arithmetic: the state x taken to s by the lane's slot entry,
// and how many bytes (0, 1 or 2) its renormalisation takes.
struct Stepped {
    __m256i s;
    __m256i need;
};

// The renormalisation bounds, made once a loop and hidden from the
// compiler: knowing them, it rewrites each comparison with them as a
// minimum and an equality, two instructions for one.
struct Bounds {
    __m256i one_byte;
    __m256i two_bytes;
};

QV_AVX2_INLINE Bounds hidden_bounds() {
    Bounds b{_mm256_set1_epi32(static_cast<int>(kRansLowerBound)),
             _mm256_set1_epi32(static_cast<int>(kRansLowerBound >> 8))};
    __asm__("" : "+x"(b.one_byte), "+x"(b.two_bytes));
    return b;
}

QV_AVX2_INLINE Stepped decode_step(const Bounds& bounds, __m256i x, __m256i entry) {
    const __m256i bias_mask = _mm256_set1_epi32(0xFFF);
    const __m256i one_byte = bounds.one_byte;
    const __m256i two_bytes = bounds.two_bytes;
    const __m256i frequency = _mm256_srli_epi32(entry, 20);
    const __m256i s = _mm256_add_epi32(_mm256_mullo_epi32(frequency, _mm256_srli_epi32(x, kRansScaleBits)),
                                       _mm256_and_si256(_mm256_srli_epi32(entry, 8), bias_mask));
    // s < 2^31 always (frequency × (x >> 12) stays below 4096 × 2^19), so
    // the signed comparisons are the unsigned ones; each is −1 where true.
    const __m256i minus_need = _mm256_add_epi32(_mm256_cmpgt_epi32(one_byte, s), _mm256_cmpgt_epi32(two_bytes, s));
    return {s, _mm256_sub_epi32(_mm256_setzero_si256(), minus_need)};
}

// The four bytes at `base + scale × index` for each lane's index, as eight
// scalar loads, not a gather: this CPU family's gather costs more than the
// loads, extracts and inserts that stand in for it, both for the slot
// entries (scattered over twelve layers' tables, mostly in the second-level
// cache) and for the lanes' input bytes (nearby memory).
template <std::uint32_t scale>
QV_AVX2_INLINE __m256i eight_words(const std::uint8_t* base, __m256i index) {
    const __m128i low = _mm256_castsi256_si128(index);
    const __m128i high = _mm256_extracti128_si256(index, 1);
    const auto i01 = static_cast<std::uint64_t>(_mm_cvtsi128_si64(low));
    const auto i23 = static_cast<std::uint64_t>(_mm_extract_epi64(low, 1));
    const auto i45 = static_cast<std::uint64_t>(_mm_cvtsi128_si64(high));
    const auto i67 = static_cast<std::uint64_t>(_mm_extract_epi64(high, 1));
    const auto at = [base](std::uint64_t i) {
        std::int32_t word;
        std::memcpy(&word, base + std::size_t{scale} * static_cast<std::uint32_t>(i), sizeof word);
        return word;
    };
    __m128i a = _mm_cvtsi32_si128(at(i01));
    __m128i b = _mm_cvtsi32_si128(at(i45));
    a = _mm_insert_epi32(a, at(i01 >> 32), 1);
    b = _mm_insert_epi32(b, at(i45 >> 32), 1);
    a = _mm_insert_epi32(a, at(i23), 2);
    b = _mm_insert_epi32(b, at(i67), 2);
    a = _mm_insert_epi32(a, at(i23 >> 32), 3);
    b = _mm_insert_epi32(b, at(i67 >> 32), 3);
    return _mm256_inserti128_si256(_mm256_castsi128_si256(a), b, 1);
}

// The lanes' slot entries.
QV_AVX2_INLINE __m256i slot_entry(const Lanes& l) {
    const __m256i slot_mask = _mm256_set1_epi32(kRansTotal - 1);
    const __m256i index = _mm256_add_epi32(_mm256_and_si256(l.x, slot_mask), l.table_at);
    return eight_words<sizeof(std::uint32_t)>(reinterpret_cast<const std::uint8_t*>(l.tables), index);
}

// The lanes' entries found by comparison: the last range whose start the
// slot reaches, its entry less the start plus the slot. The ranges past a
// layer's last start at 4096, which no slot reaches.
template <std::size_t Ranges>
QV_AVX2_INLINE __m256i searched_entry(const Lanes& l) {
    const __m256i slot_mask = _mm256_set1_epi32(kRansTotal - 1);
    const __m256i slot = _mm256_and_si256(l.x, slot_mask);
    const __m256i* bounds = l.search;
    const __m256i* entries = l.search + (kSearchSymbols - 1);
    __m256i entry = _mm256_load_si256(entries);
    for (std::size_t k = 1; k < Ranges; ++k)
        entry = _mm256_blendv_epi8(entry, _mm256_load_si256(entries + k),
                                   _mm256_cmpgt_epi32(slot, _mm256_load_si256(bounds + (k - 1))));
    return _mm256_add_epi32(entry, _mm256_slli_epi32(slot, 8));
}

// Ranges: how many ranges the lanes search, 0 where they look their entries
// up in the slot tables.
template <std::size_t Ranges>
QV_AVX2_INLINE __m256i lane_entry(const Lanes& l) {
    if constexpr (Ranges > 0)
        return searched_entry<Ranges>(l);
    else
        return slot_entry(l);
}

// The four bytes at each lane's input position.
QV_AVX2_INLINE __m256i lane_words(const Lanes& l) { return eight_words<1>(l.base, l.offset); }

// Two steps of all eight lanes, in two halves that the callers interleave
// across groups: the first half's entry (symbol in the low byte) is
// returned by first_step, the second's by second_step. Two steps take at
// most four bytes of a lane, so one load of the four at the lane position
// serves both: the first step takes its bytes from the top of the
// (big-endian) word, which is then shifted up past them for the second. A
// lane is held at its limit (its end): the reads stay within the four bytes
// after it, and a lane that would have gone further is marked in `overran`
// instead.
struct Window {
    __m256i word;  // the lane's next bytes, first one highest
    __m256i need;  // bytes the first step took
};

template <std::size_t Ranges>
QV_AVX2_INLINE __m256i first_step(const Bounds& bounds, Lanes& l, Window& w) {
    const __m256i thirty_two = _mm256_set1_epi32(32);
    const __m256i big_endian = _mm256_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12,
                                                3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12);
    const __m256i entry = lane_entry<Ranges>(l);
    const __m256i word = _mm256_shuffle_epi8(lane_words(l), big_endian);
    const Stepped a = decode_step(bounds, l.x, entry);
    const __m256i bits = _mm256_slli_epi32(a.need, 3);
    // A shift by 32 (no byte needed) gives 0.
    l.x = _mm256_or_si256(_mm256_sllv_epi32(a.s, bits), _mm256_srlv_epi32(word, _mm256_sub_epi32(thirty_two, bits)));
    w.word = _mm256_sllv_epi32(word, bits);
    w.need = a.need;
    return entry;
}

template <std::size_t Ranges>
QV_AVX2_INLINE __m256i second_step(const Bounds& bounds, Lanes& l, const Window& w) {
    const __m256i thirty_two = _mm256_set1_epi32(32);
    const __m256i entry = lane_entry<Ranges>(l);
    const Stepped b = decode_step(bounds, l.x, entry);
    const __m256i bits = _mm256_slli_epi32(b.need, 3);
    l.x = _mm256_or_si256(_mm256_sllv_epi32(b.s, bits), _mm256_srlv_epi32(w.word, _mm256_sub_epi32(thirty_two, bits)));
    const __m256i moved = _mm256_add_epi32(l.offset, _mm256_add_epi32(w.need, b.need));
    l.overran = _mm256_or_si256(l.overran, _mm256_cmpgt_epi32(moved, l.limit));
    l.offset = _mm256_min_epi32(moved, l.limit);
    return entry;
}

// Four steps of a bytewise group's lanes (LaneGroup::bytewise), which take
// at most four bytes of a lane: one load of the four at the lane position
// serves them, each step taking the word's top byte where it needs one and
// shifting the word up past it. A step that needs a byte is one compare and
// two blends, not the shifts by a variable count of up to two bytes.
struct ByteWindow {
    __m256i word;   // the lane's next bytes, first one highest
    __m256i taken;  // bytes the steps took
};

QV_AVX2_INLINE ByteWindow open_window(const Lanes& l) {
    const __m256i big_endian = _mm256_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12,
                                                3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12);
    return {_mm256_shuffle_epi8(lane_words(l), big_endian), _mm256_setzero_si256()};
}

template <std::size_t Ranges>
QV_AVX2_INLINE __m256i byte_step(const Bounds& bounds, Lanes& l, ByteWindow& w) {
    const __m256i entry = lane_entry<Ranges>(l);
    const __m256i frequency = _mm256_srli_epi32(entry, 20);
    const __m256i s = _mm256_add_epi32(_mm256_mullo_epi32(frequency, _mm256_srli_epi32(l.x, kRansScaleBits)),
                                       _mm256_and_si256(_mm256_srli_epi32(entry, 8), _mm256_set1_epi32(0xFFF)));
    // −1 where the state takes a byte (s < 2^31, so the signed comparison
    // is the unsigned one).
    const __m256i takes = _mm256_cmpgt_epi32(bounds.one_byte, s);
    l.x = _mm256_blendv_epi8(s, _mm256_or_si256(_mm256_slli_epi32(s, 8), _mm256_srli_epi32(w.word, 24)), takes);
    w.word = _mm256_blendv_epi8(w.word, _mm256_slli_epi32(w.word, 8), takes);
    w.taken = _mm256_sub_epi32(w.taken, takes);
    return entry;
}

QV_AVX2_INLINE void close_window(Lanes& l, const ByteWindow& w) {
    const __m256i moved = _mm256_add_epi32(l.offset, w.taken);
    l.overran = _mm256_or_si256(l.overran, _mm256_cmpgt_epi32(moved, l.limit));
    l.offset = _mm256_min_epi32(moved, l.limit);
}

// The symbols of four steps, eight per layer in output order (state 0, state
// 1, state 0, ...), stored at each layer's output.
QV_AVX2_INLINE void store_four_steps(__m256i e0, __m256i e1, __m256i e2, __m256i e3, std::uint8_t* const* out,
                                      std::size_t at) {
    const __m256i low_byte = _mm256_set1_epi32(0xFF);
    const __m256i first = _mm256_packus_epi32(_mm256_and_si256(e0, low_byte), _mm256_and_si256(e1, low_byte));
    const __m256i second = _mm256_packus_epi32(_mm256_and_si256(e2, low_byte), _mm256_and_si256(e3, low_byte));
    // Per 128-bit half: step k's lanes m at byte 4k + m; the layer of lanes
    // 0 and 1 first, then that of lanes 2 and 3.
    const __m256i by_layer = _mm256_setr_epi8(0, 1, 4, 5, 8, 9, 12, 13, 2, 3, 6, 7, 10, 11, 14, 15,
                                              0, 1, 4, 5, 8, 9, 12, 13, 2, 3, 6, 7, 10, 11, 14, 15);
    const __m256i symbols = _mm256_shuffle_epi8(_mm256_packus_epi16(first, second), by_layer);
    const __m128i low = _mm256_castsi256_si128(symbols);
    const __m128i high = _mm256_extracti128_si256(symbols, 1);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out[0] + at), low);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out[1] + at), _mm_unpackhi_epi64(low, low));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out[2] + at), high);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out[3] + at), _mm_unpackhi_epi64(high, high));
}

QV_AVX2 void store_lanes(const Lanes& l, LaneGroup& g, std::uint32_t pairs) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(g.x), l.x);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(g.offset), l.offset);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(g.overran), l.overran);
    for (std::uint8_t*& out : g.out) out += 2 * std::size_t{pairs};
}

// A group's way of stepping: how many ranges it searches (0: it looks its
// entries up in the slot tables), plus kBytewiseWay where it is bytewise.
constexpr std::size_t kBytewiseWay = 16;

// The steps of a group's loop round, four a lane: two pairs of a first and
// a second step, or four bytewise ones. The round's window (what a first
// step leaves the second, or the bytewise bytes) is a local of the loop's
// body, not a member kept from round to round, so that it stays in
// registers.
template <std::size_t Way>
struct GroupSteps {
    static constexpr std::size_t kRanges = Way & ~kBytewiseWay;
    static constexpr bool kBytewise = (Way & kBytewiseWay) != 0;
    using Round = std::conditional_t<kBytewise, ByteWindow, Window>;

    QV_AVX2_INLINE static Round open(const Lanes& l) {
        if constexpr (kBytewise)
            return open_window(l);
        else
            return Round{};
    }
    template <int Step>
    QV_AVX2_INLINE static __m256i step(const Bounds& bounds, Lanes& l, Round& r) {
        if constexpr (kBytewise)
            return byte_step<kRanges>(bounds, l, r);
        else if constexpr (Step % 2 == 0)
            return first_step<kRanges>(bounds, l, r);
        else
            return second_step<kRanges>(bounds, l, r);
    }
    QV_AVX2_INLINE static void close(Lanes& l, const Round& r) {
        if constexpr (kBytewise) close_window(l, r);
    }
};

template <std::size_t A>
QV_AVX2 void one_group(LaneGroup& g, std::uint32_t pairs) {
    using SA = GroupSteps<A>;
    const Bounds bounds = hidden_bounds();
    Lanes a = load_lanes(g);
    for (std::uint32_t k = 0; k < pairs; k += 4) {
        typename SA::Round ra = SA::open(a);
        const __m256i e0 = SA::template step<0>(bounds, a, ra);
        const __m256i e1 = SA::template step<1>(bounds, a, ra);
        const __m256i e2 = SA::template step<2>(bounds, a, ra);
        const __m256i e3 = SA::template step<3>(bounds, a, ra);
        SA::close(a, ra);
        store_four_steps(e0, e1, e2, e3, g.out, 2 * std::size_t{k});
    }
    store_lanes(a, g, pairs);
}

// Two groups' steps interleaved: each step is a chain of dependent loads
// and multiplies, which one group alone leaves the core waiting on.
template <std::size_t A, std::size_t B>
QV_AVX2 void two_groups(LaneGroup& g, LaneGroup& h, std::uint32_t pairs) {
    using SA = GroupSteps<A>;
    using SB = GroupSteps<B>;
    const Bounds bounds = hidden_bounds();
    Lanes a = load_lanes(g);
    Lanes b = load_lanes(h);
    for (std::uint32_t k = 0; k < pairs; k += 4) {
        typename SA::Round ra = SA::open(a);
        typename SB::Round rb = SB::open(b);
        const __m256i a0 = SA::template step<0>(bounds, a, ra);
        const __m256i b0 = SB::template step<0>(bounds, b, rb);
        const __m256i a1 = SA::template step<1>(bounds, a, ra);
        const __m256i b1 = SB::template step<1>(bounds, b, rb);
        const __m256i a2 = SA::template step<2>(bounds, a, ra);
        const __m256i b2 = SB::template step<2>(bounds, b, rb);
        const __m256i a3 = SA::template step<3>(bounds, a, ra);
        const __m256i b3 = SB::template step<3>(bounds, b, rb);
        SA::close(a, ra);
        SB::close(b, rb);
        store_four_steps(a0, a1, a2, a3, g.out, 2 * std::size_t{k});
        store_four_steps(b0, b1, b2, b3, h.out, 2 * std::size_t{k});
    }
    store_lanes(a, g, pairs);
    store_lanes(b, h, pairs);
}

// Three groups interleaved: the loads of one step wait less on those
// of the step before.
template <std::size_t A, std::size_t B, std::size_t C>
QV_AVX2 void three_groups(LaneGroup& g, LaneGroup& h, LaneGroup& i, std::uint32_t pairs) {
    using SA = GroupSteps<A>;
    using SB = GroupSteps<B>;
    using SC = GroupSteps<C>;
    const Bounds bounds = hidden_bounds();
    Lanes a = load_lanes(g);
    Lanes b = load_lanes(h);
    Lanes c = load_lanes(i);
    for (std::uint32_t k = 0; k < pairs; k += 4) {
        typename SA::Round ra = SA::open(a);
        typename SB::Round rb = SB::open(b);
        typename SC::Round rc = SC::open(c);
        const __m256i a0 = SA::template step<0>(bounds, a, ra);
        const __m256i b0 = SB::template step<0>(bounds, b, rb);
        const __m256i c0 = SC::template step<0>(bounds, c, rc);
        const __m256i a1 = SA::template step<1>(bounds, a, ra);
        const __m256i b1 = SB::template step<1>(bounds, b, rb);
        const __m256i c1 = SC::template step<1>(bounds, c, rc);
        const __m256i a2 = SA::template step<2>(bounds, a, ra);
        const __m256i b2 = SB::template step<2>(bounds, b, rb);
        const __m256i c2 = SC::template step<2>(bounds, c, rc);
        const __m256i a3 = SA::template step<3>(bounds, a, ra);
        const __m256i b3 = SB::template step<3>(bounds, b, rb);
        const __m256i c3 = SC::template step<3>(bounds, c, rc);
        SA::close(a, ra);
        SB::close(b, rb);
        SC::close(c, rc);
        store_four_steps(a0, a1, a2, a3, g.out, 2 * std::size_t{k});
        store_four_steps(b0, b1, b2, b3, h.out, 2 * std::size_t{k});
        store_four_steps(c0, c1, c2, c3, i.out, 2 * std::size_t{k});
    }
    store_lanes(a, g, pairs);
    store_lanes(b, h, pairs);
    store_lanes(c, i, pairs);
}

}  // namespace

QV_AVX2 int fill_slot_table_avx2(const LayerView& layer, std::uint32_t* slots, std::uint32_t& least_frequency) {
    // A range eight entries at a time, as the baseline writes it; the first
    // sixteen whatever the range's length (what they write past it the next
    // range overwrites, or falls in the table's spare entries), so that
    // tables of many short ranges (noise) do not branch on each length.
    const __m256i offsets = _mm256_setr_epi32(0, 1 << 8, 2 << 8, 3 << 8, 4 << 8, 5 << 8, 6 << 8, 7 << 8);
    const __m256i eight = _mm256_set1_epi32(8 << 8);
    std::uint32_t cum = 0;
    // Kept in a register: the table's stores might alias the caller's.
    std::uint32_t least = kRansTotal;
    for (std::size_t k = 0; k < layer.symbol_count; ++k) {
        const std::uint32_t v = layer.symbols[k];
        const std::uint32_t f = layer.frequencies[v];
        if (f == kRansTotal) return static_cast<int>(v);
        least = std::min(least, f);
        std::uint32_t* range = slots + cum;
        __m256i entries = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int>((f << 20) | v)), offsets);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(range), entries);
        entries = _mm256_add_epi32(entries, eight);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(range + 8), entries);
        for (std::uint32_t k = 16; k < f; k += 8) {
            entries = _mm256_add_epi32(entries, eight);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(range + k), entries);
        }
        cum += f;
    }
    least_frequency = least;
    return -1;
}

namespace {

// The instance of Steps for the groups' ways (GroupSteps), chosen at run
// time. The groups come in order of their ways, which no step depends on,
// so that only the instances of ways in that order are made.
template <template <std::size_t...> class Steps, std::size_t... Chosen>
struct ByWay {
    template <std::size_t Way, class... Groups>
    static void next(const std::size_t* ways, std::uint32_t pairs, Groups&... groups) {
        if constexpr (((Chosen <= Way) && ...)) ByWay<Steps, Chosen..., Way>::run(ways, pairs, groups...);
    }
    template <class... Groups>
    static void run(const std::size_t* ways, std::uint32_t pairs, Groups&... groups) {
        if constexpr (sizeof...(Chosen) == sizeof...(Groups)) {
            Steps<Chosen...>::run(groups..., pairs);
        } else {
            constexpr std::size_t kFew = kFewerSearchSymbols;
            constexpr std::size_t kMost = kSearchSymbols;
            switch (ways[sizeof...(Chosen)]) {
                case 0: return next<0>(ways, pairs, groups...);
                case kBytewiseWay: return next<kBytewiseWay>(ways, pairs, groups...);
                case kFew: return next<kFew>(ways, pairs, groups...);
                case kFew | kBytewiseWay: return next<kFew | kBytewiseWay>(ways, pairs, groups...);
                case kMost: return next<kMost>(ways, pairs, groups...);
                default: return next<kMost | kBytewiseWay>(ways, pairs, groups...);
            }
        }
    }
};

template <std::size_t... W>
struct OneGroup {
    static void run(LaneGroup& g, std::uint32_t pairs) { one_group<W...>(g, pairs); }
};
template <std::size_t... W>
struct TwoGroups {
    static void run(LaneGroup& g, LaneGroup& h, std::uint32_t pairs) { two_groups<W...>(g, h, pairs); }
};
template <std::size_t... W>
struct ThreeGroups {
    static void run(LaneGroup& g, LaneGroup& h, LaneGroup& i, std::uint32_t pairs) {
        three_groups<W...>(g, h, i, pairs);
    }
};

}  // namespace

void vector_steps(LaneGroup* groups, std::size_t count, std::uint32_t pairs) {
    LaneGroup* ordered[3] = {groups, groups + 1, groups + 2};
    std::size_t ways[3] = {0, 0, 0};
    for (std::size_t k = 0; k < count; ++k)
        ways[k] = (groups[k].search != nullptr ? groups[k].ranges : 0) | (groups[k].bytewise ? kBytewiseWay : 0);
    // In order of their ways (insertion, of at most three).
    for (std::size_t k = 1; k < count; ++k)
        for (std::size_t j = k; j > 0 && ways[j - 1] > ways[j]; --j) {
            std::swap(ways[j - 1], ways[j]);
            std::swap(ordered[j - 1], ordered[j]);
        }
    if (count == 3)
        ByWay<ThreeGroups>::run(ways, pairs, *ordered[0], *ordered[1], *ordered[2]);
    else if (count == 2)
        ByWay<TwoGroups>::run(ways, pairs, *ordered[0], *ordered[1]);
    else
        ByWay<OneGroup>::run(ways, pairs, *ordered[0]);
}

#else

int fill_slot_table_avx2(const LayerView& layer, std::uint32_t* slots, std::uint32_t& least) {
    return fill_slot_table(layer, slots, least);
}
void vector_steps(LaneGroup*, std::size_t, std::uint32_t) {}

#endif

}  // namespace qv::formats::height_codec::rans
