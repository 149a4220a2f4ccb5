#include "formats/height_codec/rans.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <string>

#include "formats/height_codec/byte_order.hpp"

namespace qv::height_codec {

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

QvxzResult<std::vector<std::uint16_t>> unpack_12bit_frequencies(std::span<const std::uint8_t> packed,
                                                                std::size_t count) {
    const std::size_t length = packed_length(count);
    if (packed.size() < length) return unexpected(QvxzError::truncated_stream(length, packed.size()));
    std::vector<std::uint16_t> out(count);
    for (std::size_t k = 0; k < count; ++k) {
        const std::size_t bit = 12 * k;
        const std::size_t byte = bit / 8;
        std::uint32_t window = packed[byte];
        if (byte + 1 < length) window |= std::uint32_t{packed[byte + 1]} << 8;
        out[k] = static_cast<std::uint16_t>(((window >> (bit % 8)) & 0xFFF) + 1);
    }
    const std::size_t used_bits = 12 * count;
    if (used_bits % 8 != 0 && (packed[length - 1] >> (used_bits % 8)) != 0)
        return unexpected(refuse_layer("rANS 12-bit frequency table has non-zero padding"));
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
    LayerView layer;
    layer.decoded_length = le::u32(p + 12);
    if (layer.decoded_length == 0) return unexpected(refuse_layer("rANS decoded length must be non-zero"));
    if (form != canonical_form(count))
        return unexpected(refuse_layer("rANS frequency table is not in its canonical compact mode"));
    const std::uint8_t* table = p + kRansHeaderLength;
    std::uint64_t table_length = 0;
    if (form == kBitmapForm) {
        table_length = kBitmapLength + packed_length(count);
        if (l < kRansHeaderLength + table_length)
            return unexpected(QvxzError::truncated_stream(kRansHeaderLength + table_length, l));
        std::size_t set_bits = 0;
        for (std::size_t b = 0; b < kBitmapLength; ++b) set_bits += std::popcount(table[b]);
        if (set_bits != count) return unexpected(refuse_layer("rANS bitmap symbol count disagrees with its header"));
        auto freqs = rans::unpack_12bit_frequencies(
            bytes.subspan(kRansHeaderLength + kBitmapLength, packed_length(count)), count);
        if (!freqs) return unexpected(std::move(freqs).error());
        std::size_t k = 0;
        for (int v = 0; v < 256; ++v)
            if (table[v >> 3] & (1u << (v & 7))) layer.frequencies[v] = (*freqs)[k++];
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
            layer.frequencies[v] = f;
        }
    }
    {
        std::uint32_t sum = 0;
        for (const std::uint16_t f : layer.frequencies) sum += f;
        if (sum != kRansTotal)
            return unexpected(refuse_layer("rANS frequencies sum to " + std::to_string(sum) + ", expected " +
                                      std::to_string(kRansTotal)));
    }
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
    return layer;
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

namespace {

// One layer being decoded: its slot table, its two states and lanes, and
// how far the output has got.
struct LayerDecoder {
    // Slot to the frequency of its symbol, its offset within the symbol's
    // range (slot − cumulative start) and the symbol, packed in 12, 12 and 8
    // bits, so that one look-up serves a step and the step is one multiply
    // and one add. A frequency of 4096 (the whole range) does not fit 12
    // bits: such a layer is a single symbol repeated, whose steps leave the
    // states as they are, and is decoded as that.
    std::array<std::uint32_t, kRansTotal> slots;
    std::uint32_t x[2];
    const std::uint8_t* at[2];
    const std::uint8_t* end[2];
    std::uint8_t* dst;
    std::uint32_t n;
    std::uint32_t j = 0;
    int single_symbol = -1;

    // The checks that come before any step, then the table; `out` is sized
    // for the decoded bytes.
    QvxzResult<void> start(std::span<const std::uint8_t> bytes, std::vector<std::uint8_t>& out,
                           std::uint64_t max_length) {
        auto parsed = parse_layer(bytes);
        if (!parsed) return unexpected(std::move(parsed).error());
        const LayerView& layer = *parsed;
        if (layer.layer_length != bytes.size()) return unexpected(refuse_layer("rANS layer contains trailing bytes"));
        if (layer.state0 < kRansLowerBound || layer.state1 < kRansLowerBound)
            return unexpected(refuse_layer("rANS initial state is below normalization lower bound"));
        if (layer.decoded_length > max_length)
            return unexpected(refuse_layer("rANS decoded " + std::to_string(layer.decoded_length) +
                                           " bytes, expected 1..=" + std::to_string(max_length)));
        std::uint32_t cum = 0;
        for (std::uint32_t v = 0; v < 256; ++v) {
            const std::uint32_t f = layer.frequencies[v];
            if (f == 0) continue;
            if (f == kRansTotal) {
                single_symbol = static_cast<int>(v);
                break;
            }
            std::uint32_t* range = slots.data() + cum;
            const std::uint32_t entry = (f << 20) | v;
            for (std::uint32_t k = 0; k < f; ++k) range[k] = entry | (k << 8);
            cum += f;
        }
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

    // How many pairs of symbols can be decoded without bounds checks: each
    // step takes at most two bytes of its lane (a state of at least 2^23
    // never falls below 2^11) and reads two, so a lane of 2k bytes serves
    // k steps. None for a single-symbol layer, which has no table.
    std::uint32_t pairs_ahead() const {
        if (single_symbol >= 0) return 0;
        const std::size_t lane_steps = static_cast<std::size_t>(std::min(end[0] - at[0], end[1] - at[1])) / 2;
        return static_cast<std::uint32_t>(std::min<std::size_t>((n - j) / 2, lane_steps));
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
    Run run() { return {slots.data(), x[0], x[1], at[0], at[1], dst + j}; }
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
        const std::uint32_t entry = slots[s & (kRansTotal - 1)];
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
    QvxzResult<void> finish() {
        if (single_symbol >= 0) {
            // Each step gives the symbol back with the state unchanged (4096
            // × (x >> 12) + (x & 4095) = x), which never asks for a byte.
            std::fill(dst + j, dst + n, static_cast<std::uint8_t>(single_symbol));
            j = n;
        }
        fast_pairs();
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
};

}  // namespace

QvxzResult<void> decode_layer_bytes_into(std::span<const std::uint8_t> bytes, std::vector<std::uint8_t>& out,
                                         std::uint64_t max_length) {
    LayerDecoder layer;
    QV_TRY(layer.start(bytes, out, max_length));
    return layer.finish();
}

bool decode_layer_pair_into(std::span<const std::uint8_t> first, std::vector<std::uint8_t>& first_out,
                            std::span<const std::uint8_t> second, std::vector<std::uint8_t>& second_out,
                            std::uint64_t max_length) {
    LayerDecoder a;
    LayerDecoder b;
    if (!a.start(first, first_out, max_length) || !b.start(second, second_out, max_length)) return false;
    // The four states in step for as long as both layers have room.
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
    return a.finish() && b.finish();
}

QvxzResult<std::vector<std::uint8_t>> decode_layer_bytes(std::span<const std::uint8_t> bytes) {
    std::vector<std::uint8_t> out;
    QV_TRY(decode_layer_bytes_into(bytes, out, std::numeric_limits<std::uint64_t>::max()));
    return out;
}

}  // namespace rans

}  // namespace qv::height_codec
