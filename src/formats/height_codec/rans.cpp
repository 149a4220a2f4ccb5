#include "formats/height_codec/rans.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <string>

#include "formats/height_codec/byte_order.hpp"
#include "formats/height_codec/rans_layer_decoder.hpp"

namespace qv::formats::height_codec {

namespace {

constexpr std::uint8_t kSparseForm = 0;
constexpr std::uint8_t kBitmapForm = 1;
constexpr std::size_t kBitmapLength = 32;

std::size_t packed_length(std::size_t count) { return (12 * count + 7) / 8; }

// The bitmap form is chosen exactly when it is the shorter one.
std::uint8_t canonical_form(std::size_t count) {
    return kBitmapLength + packed_length(count) < 3 * count ? kBitmapForm : kSparseForm;
}

QvxzError refuse_layer(std::string message) { return QvxzError::invalid_argument(std::move(message)); }

}  // namespace

namespace rans {

RansFrequencies normalize_frequencies(std::span<const std::uint8_t> data) {
    std::array<std::uint64_t, 256> counts{};
    for (const std::uint8_t b : data) ++counts[b];
    const std::uint64_t n = data.size();
    std::array<std::int64_t, 256> freq{};
    std::array<std::uint64_t, 256> remainder{};
    std::int64_t sum = 0;
    for (int v = 0; v < 256; ++v) {
        if (counts[v] == 0) continue;
        freq[v] = std::max<std::int64_t>(static_cast<std::int64_t>(counts[v] * kRansTotal / n), 1);
        remainder[v] = counts[v] * kRansTotal % n;
        sum += freq[v];
    }
    while (sum < static_cast<std::int64_t>(kRansTotal)) {
        int best = -1;
        for (int v = 0; v < 256; ++v) {
            if (counts[v] == 0) continue;
            if (best < 0 || remainder[v] > remainder[best] ||
                (remainder[v] == remainder[best] && counts[v] > counts[best]))
                best = v;
        }
        ++freq[best];
        remainder[best] = 0;
        ++sum;
    }
    while (sum > static_cast<std::int64_t>(kRansTotal)) {
        int best = -1;
        for (int v = 0; v < 256; ++v) {
            if (freq[v] < 2) continue;
            if (best < 0 || freq[v] > freq[best] || (freq[v] == freq[best] && counts[v] > counts[best])) best = v;
        }
        --freq[best];
        --sum;
    }
    RansFrequencies out{};
    for (int v = 0; v < 256; ++v) out[v] = static_cast<std::uint16_t>(freq[v]);
    return out;
}

QvxzResult<void> validate_frequencies(const RansFrequencies& frequencies) {
    std::uint32_t sum = 0;
    for (const std::uint16_t f : frequencies) sum += f;
    if (sum != kRansTotal)
        return unexpected(refuse_layer("rANS frequencies sum to " + std::to_string(sum) + ", expected " +
                                  std::to_string(kRansTotal)));
    return {};
}

namespace {

// unpack_12bit_frequencies into `out` (count entries), without an allocation
// (a layer's table is read for every page).
QvxzResult<void> unpack_12bit_into(std::span<const std::uint8_t> packed, std::size_t count, std::uint16_t* out) {
    const std::size_t length = packed_length(count);
    if (packed.size() < length) return unexpected(QvxzError::truncated_stream(length, packed.size()));
    // Two entries from each three bytes, low nibble of the middle byte to
    // the first; an odd count's last entry from the final byte and a half.
    const std::uint8_t* p = packed.data();
    std::size_t k = 0;
    for (; k + 1 < count; k += 2, p += 3) {
        out[k] = static_cast<std::uint16_t>((p[0] | ((p[1] & 0x0Fu) << 8)) + 1);
        out[k + 1] = static_cast<std::uint16_t>(((p[1] >> 4) | (std::uint32_t{p[2]} << 4)) + 1);
    }
    if (k < count) out[k] = static_cast<std::uint16_t>((p[0] | ((p[1] & 0x0Fu) << 8)) + 1);
    const std::size_t used_bits = 12 * count;
    if (used_bits % 8 != 0 && (packed[length - 1] >> (used_bits % 8)) != 0)
        return unexpected(refuse_layer("rANS 12-bit frequency table has non-zero padding"));
    return {};
}

// The set bits of a byte, without the library call that a popcount is on the
// baseline instruction set.
std::uint32_t bits_set(std::uint8_t b) {
    std::uint32_t x = b;
    x = x - ((x >> 1) & 0x55u);
    x = (x & 0x33u) + ((x >> 2) & 0x33u);
    return (x + (x >> 4)) & 0x0Fu;
}

}  // namespace

QvxzResult<std::vector<std::uint16_t>> unpack_12bit_frequencies(std::span<const std::uint8_t> packed,
                                                                std::size_t count) {
    std::vector<std::uint16_t> out(count);
    QV_TRY(unpack_12bit_into(packed, count, out.data()));
    return out;
}

}  // namespace rans

QvxzResult<std::vector<std::uint8_t>> RansEncoded::encode(std::span<const std::uint8_t> data) {
    if (data.empty()) return unexpected(refuse_layer("rANS layer cannot be empty"));
    if (data.size() >= (std::uint64_t{1} << 32)) return unexpected(refuse_layer("rANS layer exceeds u32 length"));
    const RansFrequencies freq = rans::normalize_frequencies(data);
    std::array<std::uint32_t, 256> cum{};
    for (int v = 1; v < 256; ++v) cum[v] = cum[v - 1] + freq[v - 1];

    std::uint32_t states[2] = {kRansLowerBound, kRansLowerBound};
    std::vector<std::uint8_t> lanes[2];
    lanes[0].reserve(data.size() / 2 + 8);
    lanes[1].reserve(data.size() / 2 + 8);
    for (std::size_t i = data.size(); i-- > 0;) {
        const std::uint8_t s = data[i];
        const std::uint32_t f = freq[s];
        std::uint32_t& x = states[i & 1];
        std::vector<std::uint8_t>& lane = lanes[i & 1];
        const std::uint32_t x_max = f << 19;
        while (x >= x_max) {
            lane.push_back(static_cast<std::uint8_t>(x));
            x >>= 8;
        }
        x = (x / f) * kRansTotal + (x % f) + cum[s];
    }
    std::reverse(lanes[0].begin(), lanes[0].end());
    std::reverse(lanes[1].begin(), lanes[1].end());

    std::size_t count = 0;
    for (const std::uint16_t f : freq) count += f != 0;
    const std::uint8_t form = canonical_form(count);
    const std::size_t table_length = form == kBitmapForm ? kBitmapLength + packed_length(count) : 3 * count;
    std::vector<std::uint8_t> out(kRansHeaderLength + table_length + lanes[0].size() + lanes[1].size(), 0);
    std::uint8_t* p = out.data();
    std::memcpy(p, "RAN2", 4);
    le::put_u16(p + 4, 1);
    p[6] = kRansScaleBits;
    p[7] = form;
    le::put_u16(p + 8, static_cast<std::uint16_t>(count));
    le::put_u32(p + 12, static_cast<std::uint32_t>(data.size()));
    le::put_u32(p + 16, states[0]);
    le::put_u32(p + 20, states[1]);
    le::put_u32(p + 24, static_cast<std::uint32_t>(lanes[0].size()));
    le::put_u32(p + 28, static_cast<std::uint32_t>(lanes[1].size()));
    std::uint8_t* table = p + kRansHeaderLength;
    if (form == kBitmapForm) {
        std::size_t k = 0;
        for (int v = 0; v < 256; ++v) {
            if (freq[v] == 0) continue;
            table[v >> 3] |= static_cast<std::uint8_t>(1u << (v & 7));
            const std::size_t bit = 12 * k++;
            const std::uint32_t stored = freq[v] - 1u;
            std::uint8_t* packed = table + kBitmapLength;
            packed[bit / 8] |= static_cast<std::uint8_t>(stored << (bit % 8));
            packed[bit / 8 + 1] |= static_cast<std::uint8_t>(stored >> (8 - bit % 8));
            if (bit % 8 + 12 > 16) packed[bit / 8 + 2] |= static_cast<std::uint8_t>(stored >> (16 - bit % 8));
        }
    } else {
        std::size_t k = 0;
        for (int v = 0; v < 256; ++v) {
            if (freq[v] == 0) continue;
            table[3 * k] = static_cast<std::uint8_t>(v);
            le::put_u16(table + 3 * k + 1, freq[v]);
            ++k;
        }
    }
    std::uint8_t* lane_at = table + table_length;
    if (!lanes[0].empty()) std::memcpy(lane_at, lanes[0].data(), lanes[0].size());
    if (!lanes[1].empty()) std::memcpy(lane_at + lanes[0].size(), lanes[1].data(), lanes[1].size());
    return out;
}

namespace rans {

QvxzResult<LayerView> parse_layer(std::span<const std::uint8_t> bytes) {
    LayerView layer;
    QV_TRY(parse_layer_into(bytes, layer));
    return layer;
}

QvxzResult<void> parse_layer_into(std::span<const std::uint8_t> bytes, LayerView& layer) {
    const std::uint64_t l = bytes.size();
    if (l < kRansHeaderLength) return unexpected(QvxzError::truncated_stream(kRansHeaderLength, l));
    const std::uint8_t* p = bytes.data();
    if (std::memcmp(p, "RAN2", 4) != 0) return unexpected(refuse_layer("rANS layer magic must be RAN2"));
    if (const std::uint16_t version = le::u16(p + 4); version != 1)
        return unexpected(refuse_layer("unsupported rANS layer version " + std::to_string(version)));
    const std::uint8_t form = p[7];
    if (p[6] != kRansScaleBits || form > 1 || le::u16(p + 10) != 0)
        return unexpected(refuse_layer("invalid rANS scale/reserved fields"));
    const std::size_t count = le::u16(p + 8);
    if (count < 1 || count > 256) return unexpected(refuse_layer("rANS table must contain 1..=256 symbols"));
    layer.frequencies.fill(0);
    layer.decoded_length = le::u32(p + 12);
    if (layer.decoded_length == 0) return unexpected(refuse_layer("rANS decoded length must be non-zero"));
    if (form != canonical_form(count))
        return unexpected(refuse_layer("rANS frequency table is not in its canonical compact mode"));
    const std::uint8_t* table = p + kRansHeaderLength;
    std::uint64_t table_length = 0;
    // At most 256 frequencies below 2^16 each: no overflow. Summed as they
    // are read, the bitmap form's from its packed order, which the compiler
    // sums a vector at a time.
    std::uint32_t sum = 0;
    if (form == kBitmapForm) {
        table_length = kBitmapLength + packed_length(count);
        if (l < kRansHeaderLength + table_length)
            return unexpected(QvxzError::truncated_stream(kRansHeaderLength + table_length, l));
        std::size_t set_bits = 0;
        for (std::size_t b = 0; b < kBitmapLength; ++b) set_bits += bits_set(table[b]);
        if (set_bits != count) return unexpected(refuse_layer("rANS bitmap symbol count disagrees with its header"));
        std::array<std::uint16_t, 256> freqs;
        QV_TRY(rans::unpack_12bit_into(bytes.subspan(kRansHeaderLength + kBitmapLength, packed_length(count)), count,
                                       freqs.data()));
        for (std::size_t k = 0; k < count; ++k) sum += freqs[k];
        // The set bits, 64 values a word, lowest first; a word of all 64
        // (every one in a full alphabet, as noise gives) without a walk over
        // its bits, whose steps depend on each other.
        std::size_t k = 0;
        for (std::uint32_t word = 0; word < 4; ++word) {
            const std::uint64_t all = le::u64(table + 8 * word);
            if (all == ~std::uint64_t{0}) {
                for (std::uint32_t i = 0; i < 64; ++i) {
                    layer.frequencies[64 * word + i] = freqs[k + i];
                    layer.symbols[k + i] = static_cast<std::uint8_t>(64 * word + i);
                }
                k += 64;
                continue;
            }
            for (std::uint64_t bits = all; bits != 0; bits &= bits - 1) {
                const auto v = static_cast<std::uint8_t>(64 * word + static_cast<std::uint32_t>(std::countr_zero(bits)));
                layer.frequencies[v] = freqs[k];
                layer.symbols[k++] = v;
            }
        }
    } else {
        table_length = 3 * count;
        if (l < kRansHeaderLength + table_length)
            return unexpected(QvxzError::truncated_stream(kRansHeaderLength + table_length, l));
        int previous = -1;
        for (std::size_t k = 0; k < count; ++k) {
            const std::uint8_t v = table[3 * k];
            const std::uint16_t f = le::u16(table + 3 * k + 1);
            if (f == 0) return unexpected(refuse_layer("rANS sparse table contains a zero frequency"));
            if (static_cast<int>(v) <= previous) return unexpected(refuse_layer("rANS sparse symbols must be strictly increasing"));
            previous = v;
            sum += f;
            layer.frequencies[v] = f;
            layer.symbols[k] = v;
        }
    }
    layer.symbol_count = static_cast<std::uint16_t>(count);
    if (sum != kRansTotal)
        return unexpected(refuse_layer("rANS frequencies sum to " + std::to_string(sum) + ", expected " +
                                       std::to_string(kRansTotal)));
    layer.state0 = le::u32(p + 16);
    layer.state1 = le::u32(p + 20);
    const std::uint64_t lane0_length = le::u32(p + 24);
    const std::uint64_t lane1_length = le::u32(p + 28);
    const std::uint64_t lane0_at = kRansHeaderLength + table_length;
    const std::uint64_t end = lane0_at + lane0_length + lane1_length;
    if (end > l) return unexpected(QvxzError::truncated_stream(end, l));
    layer.lane0 = bytes.subspan(static_cast<std::size_t>(lane0_at), static_cast<std::size_t>(lane0_length));
    layer.lane1 = bytes.subspan(static_cast<std::size_t>(lane0_at + lane0_length), static_cast<std::size_t>(lane1_length));
    layer.layer_length = end;
    return {};
}

}  // namespace rans

QvxzResult<RansEncoded> RansEncoded::from_bytes(std::span<const std::uint8_t> bytes) {
    auto view = rans::parse_layer(bytes);
    if (!view) return unexpected(std::move(view).error());
    RansEncoded layer;
    layer.lane0.assign(view->lane0.begin(), view->lane0.end());
    layer.lane1.assign(view->lane1.begin(), view->lane1.end());
    layer.state0 = view->state0;
    layer.state1 = view->state1;
    layer.frequencies = view->frequencies;
    layer.decoded_length = view->decoded_length;
    layer.layer_length = view->layer_length;
    return layer;
}

namespace rans {

int fill_slot_table(const LayerView& layer, std::uint32_t* slots, std::uint32_t& least_frequency) {
    // Each symbol's range is written eight entries at a time, which the
    // compiler turns into vector stores; what a range writes past its end the
    // next range overwrites, or falls in the table's spare entries.
    std::uint32_t cum = 0;
    // Kept in a register: the table's stores might alias the caller's.
    std::uint32_t least = kRansTotal;
    for (std::size_t k = 0; k < layer.symbol_count; ++k) {
        const std::uint32_t v = layer.symbols[k];
        const std::uint32_t f = layer.frequencies[v];
        if (f == kRansTotal) return static_cast<int>(v);
        least = std::min(least, f);
        std::uint32_t* range = slots + cum;
        const std::uint32_t entry = (f << 20) | v;
        for (std::uint32_t k = 0; k < f; k += 8)
            for (std::uint32_t t = 0; t < 8; ++t) range[k + t] = entry | ((k + t) << 8);
        cum += f;
    }
    least_frequency = least;
    return -1;
}

QvxzResult<void> LayerDecoder::start(std::span<const std::uint8_t> bytes, std::vector<std::uint8_t>& out,
                                     std::uint64_t max_length, bool vector, bool defer_slots) {
    // Parsed in place: the view is some 800 bytes, which a returned result
    // would copy twice a layer.
    LayerView layer;
    QV_TRY(parse_layer_into(bytes, layer));
    if (layer.layer_length != bytes.size()) return unexpected(refuse_layer("rANS layer contains trailing bytes"));
    if (layer.state0 < kRansLowerBound || layer.state1 < kRansLowerBound)
        return unexpected(refuse_layer("rANS initial state is below normalization lower bound"));
    if (layer.decoded_length > max_length)
        return unexpected(refuse_layer("rANS decoded " + std::to_string(layer.decoded_length) +
                                       " bytes, expected 1..=" + std::to_string(max_length)));
    // Two symbols or more: none has the whole range (the frequencies are
    // valid, so sum to it, and each present one is at least 1).
    const bool searchable = layer.symbol_count >= 2 && layer.symbol_count <= kSearchSymbols;
    slots_ready = !(defer_slots && searchable);
    single_symbol = -1;
    // The least frequency of the layer's symbols, found as the table is
    // written or the ranges are set out.
    std::uint32_t least = kRansTotal;
    if (slots_ready)
        single_symbol = vector ? fill_slot_table_avx2(layer, slots, least) : fill_slot_table(layer, slots, least);
    search_count = 0;
    if (searchable) {
        std::uint32_t cum = 0;
        for (std::size_t k = 0; k < layer.symbol_count; ++k) {
            const std::uint32_t v = layer.symbols[k];
            const std::uint32_t f = layer.frequencies[v];
            search_starts[k] = cum;
            search_entries[k] = ((f << 20) | v) - (cum << 8);
            cum += f;
            least = std::min(least, f);
        }
        search_count = layer.symbol_count;
    }
    bytewise = least >= kBytewiseFrequency;
    out.resize(layer.decoded_length);
    x[0] = layer.state0;
    x[1] = layer.state1;
    at[0] = layer.lane0.data();
    at[1] = layer.lane1.data();
    end[0] = at[0] + layer.lane0.size();
    end[1] = at[1] + layer.lane1.size();
    dst = out.data();
    n = layer.decoded_length;
    return {};
}

QvxzResult<void> LayerDecoder::finish() {
    if (overran_lane >= 0)
        return unexpected(refuse_layer("rANS lane " + std::to_string(overran_lane) +
                                       " ended before normalization completed"));
    if (single_symbol >= 0) {
        // Each step gives the symbol back with the state unchanged (4096
        // × (x >> 12) + (x & 4095) = x), which never asks for a byte.
        std::fill(dst + j, dst + n, static_cast<std::uint8_t>(single_symbol));
        j = n;
    }
    // A short tail searches; a long one (a layer that took few vector
    // rounds) is worth the table.
    if (n - j > kSearchedSteps) ensure_slots();
    if (slots_ready) fast_pairs();
    while (j < n) {
        const unsigned lane = j & 1;
        if (!step(lane))
            return unexpected(refuse_layer("rANS lane " + std::to_string(lane) +
                                           " ended before normalization completed"));
    }
    if (at[0] != end[0] || at[1] != end[1])
        return unexpected(refuse_layer("rANS layer contains trailing renormalization bytes"));
    if (x[0] != kRansLowerBound || x[1] != kRansLowerBound)
        return unexpected(refuse_layer("rANS terminal states do not match the canonical lower bound"));
    return {};
}

namespace {

// The four states of two layers in step for as long as both have room.
void scalar_pair_steps(LayerDecoder& a, LayerDecoder& b) {
    // Layers whose tables are not written step here only for a long run;
    // a short tail their checked steps search.
    if (!a.slots_ready || !b.slots_ready) {
        if (std::min(a.pairs_ahead(), b.pairs_ahead()) < LayerDecoder::kSearchedSteps / 2) return;
        a.ensure_slots();
        b.ensure_slots();
    }
    for (std::uint32_t pairs = std::min(a.pairs_ahead(), b.pairs_ahead()); pairs > 0;
         pairs = std::min(a.pairs_ahead(), b.pairs_ahead())) {
        LayerDecoder::Run ra = a.run();
        LayerDecoder::Run rb = b.run();
        for (std::uint32_t k = 0; k < pairs; ++k) {
            LayerDecoder::fast_pair(ra, k);
            LayerDecoder::fast_pair(rb, k);
        }
        a.end_run(ra, pairs);
        b.end_run(rb, pairs);
    }
}

constexpr std::size_t kGroupLayers = 4;
constexpr std::size_t kMaxGroups = LayerBatchDecoder::kMaxLayers / kGroupLayers;
// Fewer vector steps than this in a round are left to the scalar ones.
constexpr std::uint32_t kLeastVectorPairs = 16;

// Four layers set up as the lanes of a vector group; false where their input
// lies too far apart for 32-bit offsets. Where `search` is given (room for
// the vectors LaneGroup::search describes) and every one of them has few
// symbols, the group finds its entries by comparison.
bool make_group(LayerDecoder* const* layers, const std::uint32_t* tables, std::uint32_t* search, LaneGroup& g) {
    const std::uint8_t* low = layers[0]->at[0];
    const std::uint8_t* high = layers[0]->end[0];
    for (std::size_t k = 0; k < kGroupLayers; ++k)
        for (int lane = 0; lane < 2; ++lane) {
            low = std::min(low, layers[k]->at[lane]);
            low = std::min(low, layers[k]->end[lane] - 4);  // where a parked lane reads
            high = std::max(high, layers[k]->end[lane] + 4);
        }
    if (high - low > (std::ptrdiff_t{1} << 30)) return false;
    g.tables = tables;
    g.base = low;
    for (std::size_t k = 0; k < kGroupLayers; ++k)
        g.table_at[k] = static_cast<std::int32_t>(layers[k]->slots - tables);
    g.search = nullptr;
    g.bytewise = std::all_of(layers, layers + kGroupLayers, [](const LayerDecoder* d) { return d->bytewise; });
    if (search == nullptr ||
        !std::all_of(layers, layers + kGroupLayers, [](const LayerDecoder* d) { return d->search_count > 0; })) {
        for (std::size_t k = 0; k < kGroupLayers; ++k) layers[k]->ensure_slots();
        return true;
    }
    std::uint32_t* bounds = search;
    std::uint32_t* entries = search + 8 * (kSearchSymbols - 1);
    for (std::size_t k = 0; k < kGroupLayers; ++k) {
        const LayerDecoder& d = *layers[k];
        const std::uint32_t count = d.search_count;
        for (std::size_t lane = 2 * k; lane < 2 * k + 2; ++lane) {
            for (std::size_t s = 1; s < kSearchSymbols; ++s)
                bounds[8 * (s - 1) + lane] = s < count ? d.search_starts[s] - 1 : kRansTotal - 1;
            for (std::size_t s = 0; s < kSearchSymbols; ++s)
                entries[8 * s + lane] = s < count ? d.search_entries[s] : 0;
        }
    }
    g.search = search;
    std::uint32_t most = 0;
    for (std::size_t k = 0; k < kGroupLayers; ++k) most = std::max(most, layers[k]->search_count);
    g.ranges = most <= kFewerSearchSymbols ? kFewerSearchSymbols : kSearchSymbols;
    return true;
}

// A layer's place in a vector round: it takes part while it has room for
// enough steps, and is parked otherwise.
bool takes_part(const LayerDecoder& d) { return d.vector_pairs_ahead() >= kLeastVectorPairs; }

void load_group(LayerDecoder* const* layers, LaneGroup& g, std::uint8_t* sink) {
    for (std::size_t k = 0; k < kGroupLayers; ++k) {
        LayerDecoder& d = *layers[k];
        if (takes_part(d)) {
            for (int lane = 0; lane < 2; ++lane) {
                g.x[2 * k + lane] = d.x[lane];
                g.offset[2 * k + lane] = static_cast<std::int32_t>(d.at[lane] - g.base);
                g.limit[2 * k + lane] = static_cast<std::int32_t>(d.end[lane] - g.base);
            }
            g.out[k] = d.dst + d.j;
        } else {
            // A parked layer's lanes step on harmlessly: a valid state, input
            // held four bytes before the lane's end (reading those four,
            // which lie in the layer), output into the sink.
            for (int lane = 0; lane < 2; ++lane) {
                g.x[2 * k + lane] = kRansLowerBound;
                g.offset[2 * k + lane] = static_cast<std::int32_t>(d.end[lane] - 4 - g.base);
                g.limit[2 * k + lane] = g.offset[2 * k + lane];
            }
            g.out[k] = sink;
        }
    }
}

void unload_group(LayerDecoder* const* layers, const LaneGroup& g, std::uint32_t pairs) {
    for (std::size_t k = 0; k < kGroupLayers; ++k) {
        LayerDecoder& d = *layers[k];
        if (!takes_part(d)) continue;
        for (int lane = 0; lane < 2; ++lane) {
            d.x[lane] = g.x[2 * k + lane];
            d.at[lane] = g.base + g.offset[2 * k + lane];
            if (g.overran[2 * k + lane] != 0 && d.overran_lane < 0) d.overran_lane = lane;
        }
        d.j += 2 * pairs;
    }
}

// Vector rounds while enough layers have room: each round as long as the
// shortest of the layers taking part allows, a group with fewer than three
// such layers left out, so that layers of unequal length run on while the
// vector steps still beat the scalar ones.
void vector_rounds(LayerDecoder* const* layers, LaneGroup* groups, std::size_t count, std::uint8_t* sink) {
    for (;;) {
        LaneGroup* running[kMaxGroups];
        LayerDecoder* const* running_layers[kMaxGroups];
        std::size_t running_count = 0;
        std::uint32_t pairs = std::numeric_limits<std::uint32_t>::max();
        for (std::size_t g = 0; g < count; ++g) {
            LayerDecoder* const* group = layers + g * kGroupLayers;
            std::size_t taking_part = 0;
            std::uint32_t group_pairs = std::numeric_limits<std::uint32_t>::max();
            for (std::size_t k = 0; k < kGroupLayers; ++k)
                if (takes_part(*group[k])) {
                    ++taking_part;
                    group_pairs = std::min(group_pairs, group[k]->vector_pairs_ahead());
                }
            if (taking_part < 3) continue;
            pairs = std::min(pairs, group_pairs);
            running_layers[running_count] = group;
            running[running_count++] = groups + g;
        }
        if (running_count == 0) return;
        pairs &= ~3u;
        // The groups stepped together need their lanes side by side.
        LaneGroup stepped[kMaxGroups];
        for (std::size_t r = 0; r < running_count; ++r) {
            stepped[r] = *running[r];
            load_group(running_layers[r], stepped[r], sink);
        }
        vector_steps(stepped, running_count, pairs);
        for (std::size_t r = 0; r < running_count; ++r) unload_group(running_layers[r], stepped[r], pairs);
    }
}

}  // namespace

QvxzResult<void> decode_layer_bytes_into(std::span<const std::uint8_t> bytes, std::vector<std::uint8_t>& out,
                                         std::uint64_t max_length) {
    SlotTable slots;
    LayerDecoder layer(slots.data());
    QV_TRY(layer.start(bytes, out, max_length));
    return layer.finish();
}

bool decode_layer_pair_into(std::span<const std::uint8_t> first, std::vector<std::uint8_t>& first_out,
                            std::span<const std::uint8_t> second, std::vector<std::uint8_t>& second_out,
                            std::uint64_t max_length) {
    SlotTable first_slots;
    SlotTable second_slots;
    LayerDecoder a(first_slots.data());
    LayerDecoder b(second_slots.data());
    if (!a.start(first, first_out, max_length) || !b.start(second, second_out, max_length)) return false;
    scalar_pair_steps(a, b);
    return a.finish() && b.finish();
}

void LayerBatchDecoder::decode(std::span<LayerJob> jobs, std::uint64_t max_length, bool vector) {
    const std::size_t count = std::min(jobs.size(), kMaxLayers);
    if (!tables_) tables_.reset(new std::uint32_t[kMaxLayers * kSlotTableStride]);
    LayerDecoder layers[kMaxLayers];
    LayerDecoder* decoders[kMaxLayers];
    LayerDecoder* stepping[kMaxLayers];  // started layers of more than one symbol
    std::size_t steppable = 0;
    for (std::size_t i = 0; i < count; ++i) {
        decoders[i] = &layers[i];
        layers[i].slots = tables_.get() + i * kSlotTableStride;
        jobs[i].decoded =
            static_cast<bool>(decoders[i]->start(jobs[i].bytes, *jobs[i].out, max_length, vector, vector && search_));
        const std::uint8_t* end = jobs[i].bytes.data() + jobs[i].bytes.size();
        layers[i].slack = jobs[i].readable_end != nullptr && jobs[i].readable_end - end >= 4;
        if (jobs[i].decoded && decoders[i]->single_symbol < 0) stepping[steppable++] = decoders[i];
    }
    std::size_t paired = 0;
    if (vector) {
        // Layers of a like length in one group (the edge pages of a grid
        // are shorter), so that a group's rounds end together.
        // Among layers of one length, those of few symbols first, so that
        // they fill groups that search rather than share groups with layers
        // that need their tables.
        std::stable_sort(stepping, stepping + steppable, [](const LayerDecoder* a, const LayerDecoder* b) {
            if (a->n != b->n) return a->n > b->n;
            return (a->search_count > 0) > (b->search_count > 0);
        });
        LaneGroup groups[kMaxLayers / kGroupLayers];
        alignas(32) std::uint32_t search[kMaxLayers / kGroupLayers][8 * (2 * kSearchSymbols - 1)];
        const std::size_t group_count = steppable / kGroupLayers;
        bool ready = true;
        for (std::size_t g = 0; g < group_count; ++g)
            ready = ready && make_group(stepping + g * kGroupLayers, tables_.get(), search_ ? search[g] : nullptr,
                                        groups[g]);
        if (!bytewise_)
            for (std::size_t g = 0; g < group_count; ++g) groups[g].bytewise = false;
        if (ready && group_count > 0) {
            std::uint32_t longest = 0;
            for (std::size_t i = 0; i < steppable; ++i) longest = std::max(longest, stepping[i]->n);
            sink_.resize(longest + 8);
            vector_rounds(stepping, groups, group_count, sink_.data());
        }
    }
    // Whatever is left, two layers at a time.
    for (; paired + 1 < steppable; paired += 2) scalar_pair_steps(*stepping[paired], *stepping[paired + 1]);
    for (std::size_t i = 0; i < count; ++i)
        if (jobs[i].decoded) jobs[i].decoded = static_cast<bool>(decoders[i]->finish());
    for (std::size_t i = count; i < jobs.size(); ++i) jobs[i].decoded = false;
}

QvxzResult<std::vector<std::uint8_t>> decode_layer_bytes(std::span<const std::uint8_t> bytes) {
    std::vector<std::uint8_t> out;
    QV_TRY(decode_layer_bytes_into(bytes, out, std::numeric_limits<std::uint64_t>::max()));
    return out;
}

}  // namespace rans

}  // namespace qv::formats::height_codec
