// The decoder's AVX2 passes against its baseline code: the same layers and
// containers decoded both ways must give the same bytes, failures included.
// The baseline is what QUARVEX_HEIGHT_DECODE_SCALAR selects; on a CPU without
// AVX2 both runs take it and the comparison is skipped.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "formats/height_codec/container.hpp"
#include "formats/height_codec/decode.hpp"
#include "formats/height_codec/encode.hpp"
#include "formats/height_codec/predict.hpp"
#include "formats/height_codec/rans.hpp"
#include "formats/height_codec/token_stream.hpp"
#include "formats/height_codec/vector_decode.hpp"
#include "run_patterns.hpp"
#include "sample_grids.hpp"

namespace qv::formats::height_codec {
namespace {

using Bytes = std::vector<std::uint8_t>;

using testing::ScalarDecoding;

bool avx2_here() {
    ::unsetenv(kScalarDecodeVariable);
    return avx2_decoding_enabled();
}

TEST(VectorDecode, TheVariableSelectsTheBaseline) {
    if (!avx2_here()) GTEST_SKIP() << "no AVX2 on this CPU";
    {
        ScalarDecoding scalar;
        EXPECT_FALSE(avx2_decoding_enabled());
    }
    EXPECT_TRUE(avx2_decoding_enabled());
}

// Layer contents: a geometric spread of small values as residual tokens
// have (p the chance of 0), every byte value, a single repeated value, or two
// values of which one is rare.
Bytes layer_data(std::mt19937& rng, std::size_t length, const std::string& kind) {
    Bytes data(length);
    if (kind == "single") {
        std::fill(data.begin(), data.end(), 77);
    } else if (kind == "every value") {
        for (std::size_t i = 0; i < length; ++i) data[i] = static_cast<std::uint8_t>(rng() & 0xFF);
    } else if (kind == "rare") {
        for (std::size_t i = 0; i < length; ++i) data[i] = rng() % 1000 == 0 ? 200 : 3;
    } else {
        std::geometric_distribution<int> small(kind == "narrow" ? 0.5 : 0.05);
        for (std::size_t i = 0; i < length; ++i) data[i] = static_cast<std::uint8_t>(3 + std::min(small(rng), 120));
    }
    return data;
}

// A layer damaged so that its decode fails (or decodes other bytes).
Bytes damaged(Bytes layer, const std::string& how, std::mt19937& rng) {
    if (how == "truncated lane") {
        // Lane 1 one byte shorter than its header says, the layer too.
        layer.pop_back();
        const std::uint32_t lane1 = layer[28] | layer[29] << 8 | layer[30] << 16 | std::uint32_t{layer[31]} << 24;
        if (lane1 > 0) {
            const std::uint32_t shorter = lane1 - 1;
            for (int b = 0; b < 4; ++b) layer[28 + b] = static_cast<std::uint8_t>(shorter >> (8 * b));
        }
    } else if (how == "flipped byte") {
        // A byte in the middle of the lanes.
        layer[layer.size() - 1 - rng() % (layer.size() / 3)] ^= 0x5A;
    } else if (how == "longer length") {
        layer[12] = static_cast<std::uint8_t>(layer[12] + 7);
    }
    return layer;
}

// Layer i of a batch coded from its data, damaged where damage[i] says how.
Bytes encoded_layer(const Bytes& data, const std::vector<std::string>& damage, std::size_t i, std::mt19937& rng) {
    Bytes layer = RansEncoded::encode(data).value();
    if (i < damage.size() && !damage[i].empty()) layer = damaged(std::move(layer), damage[i], rng);
    return layer;
}

struct BatchResult {
    std::vector<bool> decoded;
    std::vector<Bytes> bytes;
};

// The layers decoded as one batch. With `slack` they lie one after the other
// in one buffer with a few bytes after the last, as a container's do, so
// that the vector rounds may run to their last symbols.
// `search`: whether vector groups of few-symbol layers find their entries by
// comparison rather than in the slot tables.
// `bytewise`: whether groups of layers whose symbols are all frequent step a
// byte at a time.
BatchResult decode_batch(const std::vector<Bytes>& layers, bool vector, bool slack,
                         std::uint64_t max_length = 1u << 20, bool search = true, bool bytewise = true) {
    Bytes joined;
    for (const Bytes& layer : layers) joined.insert(joined.end(), layer.begin(), layer.end());
    joined.resize(joined.size() + 4, 0xEE);
    rans::LayerBatchDecoder decoder;
    decoder.search_few_symbols(search);
    decoder.step_bytewise(bytewise);
    std::vector<Bytes> out(layers.size());
    std::vector<rans::LayerJob> jobs;
    std::size_t at = 0;
    for (std::size_t i = 0; i < layers.size(); ++i) {
        const std::span<const std::uint8_t> bytes =
            slack ? std::span<const std::uint8_t>(joined).subspan(at, layers[i].size()) : std::span<const std::uint8_t>(layers[i]);
        jobs.push_back({bytes, &out[i], slack ? joined.data() + joined.size() : nullptr});
        at += layers[i].size();
    }
    decoder.decode(jobs, max_length, vector);
    BatchResult r;
    for (std::size_t i = 0; i < layers.size(); ++i) {
        r.decoded.push_back(jobs[i].decoded);
        r.bytes.push_back(jobs[i].decoded ? out[i] : Bytes{});
    }
    return r;
}

// Each batch decode gave every layer what it decodes to alone, or refused it
// as it is refused alone; an undamaged layer's bytes are its data.
void expect_each_layer_as_alone(const std::vector<Bytes>& layers, const std::vector<Bytes>& data,
                                const std::vector<std::string>& damage, const std::vector<BatchResult>& batches,
                                const std::string& what) {
    for (std::size_t i = 0; i < layers.size(); ++i) {
        const auto alone = rans::decode_layer_bytes(layers[i]);
        for (std::size_t b = 0; b < batches.size(); ++b) {
            EXPECT_EQ(batches[b].decoded[i], alone.ok()) << what << " layer " << i << " batch " << b;
            if (alone) {
                EXPECT_EQ(batches[b].bytes[i], *alone) << what << " layer " << i << " batch " << b;
            }
        }
        if (alone && (i >= damage.size() || damage[i].empty())) {
            EXPECT_EQ(*alone, data[i]) << what << " layer " << i;
        }
    }
}

TEST(VectorDecode, RansBatchesGiveTheBytesOfEachLayerAlone) {
    if (!avx2_here()) GTEST_SKIP() << "no AVX2 on this CPU";
    // Batches of one to twelve layers of every length class: shorter than a
    // vector round, a page's worth and longer; layers of unequal length in
    // one batch, so that some run on alone; single-symbol layers, which take
    // no lanes; and damaged layers among good ones.
    struct Case {
        const char* what;
        std::vector<std::size_t> lengths;
        std::vector<std::string> kinds;  // cycled over the layers
        std::vector<std::string> damage;  // "" or a way to damage layer i
    };
    const Case cases[] = {
        {"four page layers", {4096, 4097, 4096, 4112}, {"wide"}, {}},
        {"eight page layers", {4096, 4096, 4097, 4096, 4100, 4096, 4096, 4096}, {"wide", "narrow"}, {}},
        {"short layers", {1, 2, 3, 31, 32, 33, 64, 65}, {"wide"}, {}},
        {"unequal lengths", {4096, 300, 20000, 4096, 100, 4096, 9000, 2048}, {"wide", "every value"}, {}},
        {"single-symbol layers among others", {4096, 4096, 4096, 4096, 4096, 4096}, {"single", "wide", "wide"}, {}},
        {"five layers", {4096, 4096, 4096, 4096, 4096}, {"narrow", "rare"}, {}},
        {"every byte value", {5000, 5000, 5000, 5000, 5000, 5000, 5000, 5000}, {"every value"}, {}},
        {"damaged among good", {4096, 4096, 4096, 4096, 4096, 4096, 4096, 4096}, {"wide"},
         {"", "truncated lane", "", "flipped byte", "", "", "longer length", ""}},
        {"damaged last layers", {4096, 4096, 4096, 4096, 4096, 4096, 4096, 4096}, {"wide", "narrow"},
         {"", "", "", "", "", "", "longer length", "truncated lane"}},
        {"twelve page layers", std::vector<std::size_t>(12, 4096), {"wide", "narrow", "every value"}, {}},
        {"ten layers of unequal lengths", {4096, 4096, 9000, 4096, 300, 4096, 4096, 20000, 4096, 2048},
         {"narrow", "wide"}, {}},
        {"damaged in the third group", std::vector<std::size_t>(12, 4096), {"wide"},
         {"", "", "", "", "", "", "", "", "flipped byte", "", "truncated lane", ""}},
    };
    std::mt19937 rng(2024);
    for (const Case& c : cases) {
        std::vector<Bytes> layers;
        std::vector<Bytes> data;
        for (std::size_t i = 0; i < c.lengths.size(); ++i) {
            data.push_back(layer_data(rng, c.lengths[i], c.kinds[i % c.kinds.size()]));
            layers.push_back(encoded_layer(data.back(), c.damage, i, rng));
        }
        for (const bool slack : {true, false}) {
            const std::string what = std::string(c.what) + (slack ? ", with slack" : "");
            expect_each_layer_as_alone(layers, data, c.damage,
                                       {decode_batch(layers, true, slack), decode_batch(layers, false, slack)}, what);
        }
    }
}

// The layers decoded as vector batches in each of `ways` (whether groups
// search, whether they step bytewise), with slack after them and without:
// each layer as alone every time.
void expect_vector_ways_as_alone(const std::vector<Bytes>& layers, const std::vector<Bytes>& data,
                                 const std::vector<std::string>& damage,
                                 std::initializer_list<std::pair<bool, bool>> ways, const std::string& what) {
    for (const bool slack : {true, false}) {
        std::vector<BatchResult> batches;
        for (const auto& [search, bytewise] : ways)
            batches.push_back(decode_batch(layers, true, slack, 1u << 20, search, bytewise));
        expect_each_layer_as_alone(layers, data, damage, batches, what + (slack ? ", with slack" : ""));
    }
}

// A layer of exactly `symbols` distinct byte values: the lowest and the
// highest byte (0 and 255) among them, one value that occurs once (its range
// a single slot, at the start or the end of the table), the rest skewed.
Bytes few_symbol_data(std::mt19937& rng, std::size_t length, std::size_t symbols, bool rare_first) {
    std::vector<std::uint8_t> values{0, 255};
    for (std::uint8_t v = 3; values.size() < symbols; v = static_cast<std::uint8_t>(v + 37)) values.push_back(v);
    values.resize(symbols);
    std::sort(values.begin(), values.end());
    const std::uint8_t rare = rare_first ? values.front() : values.back();
    std::vector<std::uint8_t> common;
    for (const std::uint8_t v : values)
        if (v != rare) common.push_back(v);
    std::geometric_distribution<std::size_t> pick(0.45);
    Bytes data(length);
    for (std::size_t i = 0; i < length; ++i) data[i] = common[std::min(pick(rng), common.size() - 1)];
    data[rng() % length] = rare;
    // Every common value present at least once.
    for (std::size_t k = 0; k < common.size(); ++k) data[(k * 131 + 7) % length] = common[k];
    data[length / 2] = rare;
    return data;
}

TEST(VectorDecode, FewSymbolLayersGiveTheSameBytesWhetherSearchedOrLookedUp) {
    if (!avx2_here()) GTEST_SKIP() << "no AVX2 on this CPU";
    // Batches in which some vector groups hold only layers of two to eight
    // symbols (which search their ranges) and others layers of more, of
    // one length and of several, damaged layers among them: every layer
    // decodes, or is refused, as alone, with the search and without.
    struct Case {
        const char* what;
        std::vector<std::size_t> symbols;  // 0: a layer of every byte value
        std::vector<std::size_t> lengths;  // cycled over the layers
        std::vector<std::string> damage;
    };
    const Case cases[] = {
        {"four of each count", {2, 3, 4, 5, 6, 7, 8, 8, 5, 5, 5, 5}, {4096}, {}},
        {"just past the limit", {9, 9, 9, 9, 8, 8, 8, 8, 2, 2, 2, 2}, {4096}, {}},
        {"few and many, one length", {5, 0, 5, 0, 5, 0, 5, 0, 5, 0, 5, 0}, {4096}, {}},
        {"few and many, unequal lengths", {5, 0, 5, 0, 5, 0, 5, 0, 5, 0, 5, 0}, {4096, 5210, 4000, 6100}, {}},
        {"one group", {5, 6, 7, 8}, {4096}, {}},
        {"two groups", {3, 3, 3, 3, 4, 4, 4, 4}, {4096, 4100}, {}},
        {"short layers", {5, 5, 5, 5, 5, 5, 5, 5}, {40, 33, 64, 70, 35, 48, 90, 41}, {}},
        {"damaged", {5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5}, {4096},
         {"", "truncated lane", "", "flipped byte", "", "", "longer length", "", "", "", "flipped byte", ""}},
    };
    std::mt19937 rng(1331);
    for (const Case& c : cases) {
        std::vector<Bytes> layers;
        std::vector<Bytes> data;
        for (std::size_t i = 0; i < c.symbols.size(); ++i) {
            const std::size_t length = c.lengths[i % c.lengths.size()];
            data.push_back(c.symbols[i] == 0 ? layer_data(rng, length, "every value")
                                             : few_symbol_data(rng, length, c.symbols[i], i % 2 == 0));
            layers.push_back(encoded_layer(data.back(), c.damage, i, rng));
        }
        expect_vector_ways_as_alone(layers, data, c.damage, {{true, true}, {false, true}}, c.what);
    }
}

// A layer of `symbols` distinct byte values spread from 0 to 255, all common
// but the rarest, whose frequency in the layer's table is `least`.
Bytes frequent_symbol_data(std::mt19937& rng, std::size_t length, std::size_t symbols, std::uint32_t least) {
    std::vector<std::uint8_t> values;
    for (std::size_t k = 0; k < symbols; ++k) values.push_back(static_cast<std::uint8_t>(k * 255 / (symbols - 1)));
    const std::uint8_t rarest = values[rng() % symbols];
    std::vector<std::uint8_t> common;
    for (const std::uint8_t v : values)
        if (v != rarest) common.push_back(v);
    Bytes base(length);
    for (std::size_t i = 0; i < length; ++i) base[i] = common[i % common.size()];
    std::shuffle(base.begin(), base.end(), rng);
    std::vector<std::size_t> places(length);
    for (std::size_t i = 0; i < length; ++i) places[i] = i;
    std::shuffle(places.begin(), places.end(), rng);
    // As many copies of the rarest as give it that frequency once scaled.
    for (std::size_t count = 1; count < length; ++count) {
        Bytes data = base;
        for (std::size_t c = 0; c < count; ++c) data[places[c]] = rarest;
        if (rans::normalize_frequencies(data)[rarest] >= least) return data;
    }
    return base;
}

std::uint32_t least_frequency(const Bytes& layer) {
    const rans::LayerView view = rans::parse_layer(layer).value();
    std::uint32_t least = kRansTotal;
    for (std::size_t k = 0; k < view.symbol_count; ++k) least = std::min<std::uint32_t>(least, view.frequencies[view.symbols[k]]);
    return least;
}

TEST(VectorDecode, LayersOfFrequentSymbolsGiveTheSameBytesBytewise) {
    if (!avx2_here()) GTEST_SKIP() << "no AVX2 on this CPU";
    // A step takes at most one byte where its symbol's frequency is at least
    // 16: groups of layers whose every symbol is that frequent step a byte at
    // a time, searching or looking up; a layer whose rarest symbol has 15
    // takes two bytes now and then (a state just above 2^23), and must step
    // the other way. Layers of both kinds, in groups alone and side by side,
    // of unequal lengths and damaged: each decodes, or is refused, as alone,
    // bytewise or not.
    struct Case {
        const char* what;
        std::vector<std::size_t> symbols;  // 0: a layer of every byte value, its least frequency any
        std::vector<std::uint32_t> least;  // cycled over the layers
        std::vector<std::size_t> lengths;  // cycled over the layers
        std::vector<std::string> damage;
    };
    const Case cases[] = {
        {"few symbols, least 16", {5, 5, 5, 5, 8, 8, 8, 8, 2, 3, 4, 6}, {16}, {4096}, {}},
        {"many symbols, least 16", {40, 120, 40, 120, 64, 64, 64, 64, 9, 40, 120, 9}, {16}, {4096, 4100}, {}},
        {"least 15 and 16 side by side", {5, 5, 5, 5, 5, 5, 5, 5, 40, 40, 40, 40}, {15, 16, 16, 16}, {20000}, {}},
        {"least 15 everywhere", {5, 8, 40, 120, 5, 8, 40, 120}, {15}, {20000, 9000}, {}},
        {"with layers of every value", {5, 0, 40, 0, 5, 0, 40, 0, 5, 0, 40, 0}, {16, 30}, {4096, 5210, 4000}, {}},
        {"one group", {5, 6, 7, 8}, {16}, {4096}, {}},
        {"short layers", {5, 5, 5, 5, 40, 40, 40, 40}, {16}, {40, 33, 64, 70, 35, 48, 90, 41}, {}},
        {"damaged", {5, 5, 5, 5, 5, 5, 40, 40, 40, 40, 40, 40}, {16}, {4096},
         {"", "truncated lane", "", "flipped byte", "", "", "longer length", "", "", "truncated lane", "flipped byte", ""}},
    };
    std::mt19937 rng(1617);
    for (const Case& c : cases) {
        std::vector<Bytes> layers;
        std::vector<Bytes> data;
        for (std::size_t i = 0; i < c.symbols.size(); ++i) {
            const std::size_t length = c.lengths[i % c.lengths.size()];
            const std::uint32_t least = c.least[i % c.least.size()];
            data.push_back(c.symbols[i] == 0 ? layer_data(rng, length, "every value")
                                             : frequent_symbol_data(rng, length, c.symbols[i], least));
            layers.push_back(encoded_layer(data.back(), c.damage, i, rng));
            // (A short layer's one copy of its rarest symbol is more.)
            if (c.symbols[i] != 0 && (i >= c.damage.size() || c.damage[i].empty())) {
                if (length >= 4096) {
                    EXPECT_EQ(least_frequency(layers.back()), least) << c.what << " layer " << i;
                } else {
                    EXPECT_GE(least_frequency(layers.back()), least) << c.what << " layer " << i;
                }
            }
        }
        expect_vector_ways_as_alone(layers, data, c.damage, {{true, true}, {false, true}, {true, false}}, c.what);
    }
}

TEST(VectorDecode, ALayerLongerThanTheLimitIsRefusedEitherWay) {
    std::mt19937 rng(5);
    std::vector<Bytes> layers;
    for (int i = 0; i < 8; ++i) layers.push_back(RansEncoded::encode(layer_data(rng, 4000 + 50 * i, "wide")).value());
    for (const bool vector : {true, false}) {
        const BatchResult r = decode_batch(layers, vector && avx2_here(), true, 4100);
        for (int i = 0; i < 8; ++i) EXPECT_EQ(r.decoded[i], 4000 + 50 * i <= 4100) << i << (vector ? " vector" : "");
    }
}

// A lane of the layer `change` bytes longer (its length field too): the
// last bytes cut off where negative, bytes of `fill` added at its end where
// positive. The layer stays self-consistent in its lengths.
Bytes resized_lane(Bytes layer, int lane, int change, std::uint8_t fill) {
    const auto u32 = [&](std::size_t at) {
        return layer[at] | layer[at + 1] << 8 | layer[at + 2] << 16 | std::uint32_t{layer[at + 3]} << 24;
    };
    const std::uint32_t lane0 = u32(24);
    const std::uint32_t lane1 = u32(28);
    const std::size_t lane0_at = layer.size() - lane0 - lane1;
    const std::size_t lane_end = lane0_at + lane0 + (lane == 1 ? lane1 : 0);
    const std::uint32_t length = lane == 0 ? lane0 : lane1;
    const int cut = std::min<int>(-change, static_cast<int>(length));
    std::uint32_t resized = length;
    if (change < 0) {
        layer.erase(layer.begin() + static_cast<std::ptrdiff_t>(lane_end - cut),
                    layer.begin() + static_cast<std::ptrdiff_t>(lane_end));
        resized -= static_cast<std::uint32_t>(cut);
    } else {
        layer.insert(layer.begin() + static_cast<std::ptrdiff_t>(lane_end), static_cast<std::size_t>(change), fill);
        resized += static_cast<std::uint32_t>(change);
    }
    for (int b = 0; b < 4; ++b) layer[24 + 4 * lane + b] = static_cast<std::uint8_t>(resized >> (8 * b));
    return layer;
}

TEST(VectorDecode, LanesThatRunDryOrRunOnAreJudgedAsAlone) {
    if (!avx2_here()) GTEST_SKIP() << "no AVX2 on this CPU";
    // Batches of page-sized layers among which some lanes end early (the
    // vector rounds, which may run past a lane's end into the bytes after
    // the layer, meet the end mid-round) or carry bytes the steps never take:
    // each layer decodes, or is refused, as it would be alone.
    std::mt19937 rng(2026);
    const char* kinds[] = {"wide", "narrow", "every value", "rare"};
    int refused = 0;
    for (int trial = 0; trial < 40; ++trial) {
        const std::size_t count = 4 + rng() % 9;
        std::vector<Bytes> layers;
        for (std::size_t i = 0; i < count; ++i) {
            Bytes layer = RansEncoded::encode(layer_data(rng, 3000 + rng() % 2000, kinds[rng() % 4])).value();
            if (rng() % 3 == 0) {
                const int change = rng() % 4 == 0 ? 1 + static_cast<int>(rng() % 8) : -1 - static_cast<int>(rng() % 40);
                layer = resized_lane(std::move(layer), static_cast<int>(rng() % 2), change,
                                     static_cast<std::uint8_t>(rng()));
            }
            layers.push_back(std::move(layer));
        }
        for (const bool slack : {true, false}) {
            const BatchResult vector = decode_batch(layers, true, slack);
            for (std::size_t i = 0; i < count; ++i) {
                const auto alone = rans::decode_layer_bytes(layers[i]);
                ASSERT_EQ(vector.decoded[i], alone.ok()) << trial << " layer " << i << (slack ? " with slack" : "");
                if (alone) {
                    EXPECT_EQ(vector.bytes[i], *alone) << trial << " layer " << i;
                }
                refused += !alone.ok();
            }
        }
    }
    EXPECT_GT(refused, 40);  // most changed lanes are refused
}

std::vector<std::uint32_t> decoded_bits(const Bytes& container) {
    const DecodedDem dem = decode::decode_dem(container).value();
    std::vector<std::uint32_t> bits;
    for (const float v : dem.values) bits.push_back(std::bit_cast<std::uint32_t>(v));
    return bits;
}

// Grids that reach every token form and every page route: smooth terrain
// (one-byte tokens; the first sample of a page a longer one), flat and
// planar ground (runs, single-symbol layers, the plane predictor), noise
// (wide tokens, raw escapes at a fine bound), spikes and nodata holes
// (escapes, nodata runs), values beyond the dense route's range, and page
// sizes at the edges (one sample, one row, one column, a page and one more).
struct GridCase {
    const char* what;
    std::uint32_t width, height;
    float epsilon;
    float (*height_at)(std::uint32_t x, std::uint32_t y, std::uint32_t i);
};

float hills_at(std::uint32_t x, std::uint32_t y, std::uint32_t) {
    return 120.0f + 30.0f * std::sin(0.05f * x) * std::cos(0.07f * y) + 0.2f * static_cast<float>(x);
}
float noisy_at(std::uint32_t x, std::uint32_t y, std::uint32_t i) {
    return hills_at(x, y, i) + 0.37f * static_cast<float>((i * 2654435761u) >> 24) / 16.0f;
}
float flat_at(std::uint32_t, std::uint32_t, std::uint32_t) { return 250.0f; }
float plane_at(std::uint32_t x, std::uint32_t y, std::uint32_t) { return 10.0f + 0.5f * x - 0.25f * y; }
float spiky_holes_at(std::uint32_t x, std::uint32_t y, std::uint32_t i) {
    if (i % 89 == 0 || (x / 9 + y / 5) % 23 == 0) return std::nanf("");
    if (i % 211 == 7) return 300000.0f + 0.03125f * static_cast<float>(i % 301);
    return hills_at(x, y, i);
}
float high_at(std::uint32_t x, std::uint32_t y, std::uint32_t) { return 3.0e8f + 40.0f * std::sin(0.2f * x + y); }
float all_nodata_at(std::uint32_t, std::uint32_t, std::uint32_t) { return std::nanf(""); }

TEST(VectorDecode, ContainersDecodeToTheSameBitsEitherWay) {
    if (!avx2_here()) GTEST_SKIP() << "no AVX2 on this CPU";
    const GridCase cases[] = {
        {"hills", 300, 200, 0.05f, hills_at},
        {"noise at a fine bound", 200, 130, 0.001f, noisy_at},
        {"noise at a coarse bound", 200, 130, 1.0f, noisy_at},
        {"flat", 130, 70, 0.1f, flat_at},
        {"plane", 190, 65, 0.1f, plane_at},
        {"spikes and holes", 150, 140, 0.001f, spiky_holes_at},
        {"beyond the dense range", 130, 70, 0.5f, high_at},
        {"all nodata", 70, 70, 0.1f, all_nodata_at},
        {"one sample", 1, 1, 0.1f, hills_at},
        {"one row", 257, 1, 0.1f, noisy_at},
        {"one column", 1, 257, 0.1f, noisy_at},
        {"a page and one more", 65, 65, 0.01f, noisy_at},
        {"narrow edge pages", 131, 67, 0.02f, noisy_at},
    };
    for (const GridCase& c : cases) {
        std::vector<float> source(std::size_t{c.width} * c.height);
        for (std::uint32_t y = 0; y < c.height; ++y)
            for (std::uint32_t x = 0; x < c.width; ++x)
                source[std::size_t{y} * c.width + x] = c.height_at(x, y, y * c.width + x);
        for (const bool progressive : {true, false}) {
            const Bytes container =
                testing::encoded(source, c.width, c.height, testing::options(c.epsilon, progressive));
            std::vector<Bytes> streams{container};
            if (progressive) streams.push_back(encode::base_only_stream(container).value());
            for (std::size_t s = 0; s < streams.size(); ++s) {
                const std::string what =
                    std::string(c.what) + (progressive ? (s ? ", base only" : ", progressive") : "");
                const auto vector = decoded_bits(streams[s]);
                std::vector<std::uint32_t> scalar;
                {
                    ScalarDecoding baseline;
                    scalar = decoded_bits(streams[s]);
                }
                ASSERT_EQ(vector.size(), scalar.size()) << what;
                std::size_t differ = 0;
                for (std::size_t i = 0; i < vector.size(); ++i) differ += vector[i] != scalar[i];
                EXPECT_EQ(differ, 0u) << what;
            }
        }
    }
}

TEST(VectorDecode, ADamagedContainerGivesTheSameErrorEitherWay) {
    if (!avx2_here()) GTEST_SKIP() << "no AVX2 on this CPU";
    std::vector<float> source(std::size_t{260} * 130);
    for (std::uint32_t y = 0; y < 130; ++y)
        for (std::uint32_t x = 0; x < 260; ++x) source[std::size_t{y} * 260 + x] = noisy_at(x, y, y * 260 + x);
    const Bytes container = testing::encoded(source, 260, 130, testing::options(0.05f));
    const auto prefix = format::parse_prefix(container).value();
    std::mt19937 rng(17);
    int refused = 0;
    for (int trial = 0; trial < 40; ++trial) {
        // A byte of some page's layers changed, its checksum made right
        // again, so that the page decoder itself meets the damage.
        Bytes bytes = container;
        const PageIndexEntry& e = prefix.entries[rng() % prefix.entries.size()];
        const std::size_t at = e.payload_offset + kPageHeaderLength + rng() % (e.payload_length - kPageHeaderLength);
        bytes[at] ^= static_cast<std::uint8_t>(1 + rng() % 255);
        const Bytes rewritten = testing::with_page_checksums(bytes);
        const auto vector = decode::decode_dem(rewritten);
        QvxzResult<DecodedDem> scalar = [&] {
            ScalarDecoding baseline;
            return decode::decode_dem(rewritten);
        }();
        ASSERT_EQ(vector.ok(), scalar.ok()) << trial;
        if (vector)
            EXPECT_EQ(vector->values.size() == scalar->values.size() &&
                          std::memcmp(vector->values.data(), scalar->values.data(), 4 * vector->values.size()) == 0,
                      true)
                << trial;
        else
            EXPECT_EQ(vector.error().text(), scalar.error().text()) << trial;
        refused += !vector.ok();
    }
    EXPECT_GT(refused, 20);  // most changes are caught by the layers' own checks
}

// Uniform noise, which the encoder predicts by planes, `width` × 69: 203
// leaves edge pages 11 wide (rows that end in part of a vector), 197 edge
// pages 5 wide (narrower than a vector); 69 leaves pages 5 tall.
std::vector<float> uniform_noise(std::uint32_t width, std::uint32_t height, std::uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> uniform(0.0f, 100.0f);
    std::vector<float> source(std::size_t{width} * height);
    for (float& v : source) v = uniform(rng);
    return source;
}

TEST(VectorDecode, PlanePagesWithMovedCoefficientsDecodeTheSameEitherWay) {
    if (!avx2_here()) GTEST_SKIP() << "no AVX2 on this CPU";
    constexpr std::uint32_t kHeight = 69;
    constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
    constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
    // Each plane page's coefficients (a, b, c) set so: heights moved but in
    // range; predictions whose corners leave i32 (by a little, and by a
    // slope that wraps far past the ends, which no test of the sums would
    // see); predictions in range whose sums with the residuals overflow,
    // upwards and downwards; steep slopes that stay in range; base values
    // whose refinement (4 × base + residual) leaves the range the dense
    // passes prove but not i32, and one whose refinement leaves i32.
    struct Plane {
        const char* what;
        std::int32_t a, b, c;
        bool decodes;
        bool refined_decodes;
    };
    const Plane planes[] = {
        {"moved", 3, -2, 12345, true, true},
        {"a corner beyond i32", 1, 1, kMax - 100, false, false},
        {"a far corner beyond i32", 1 << 25, 1 << 25, 0, false, false},
        {"a slope that wraps", (1 << 30) + 12345, 0, 0, false, false},
        {"sums past the top", 0, 0, kMax - 5, false, false},
        {"sums past the bottom", 0, 0, kMin + 5, false, false},
        {"steep in range", -(1 << 24), 1 << 24, 0, true, false},
        {"refined past the proven range", 0, 0, (1 << 28) + 1000, true, true},
        {"refined below the proven range", 0, 0, -(1 << 28) - 1000, true, true},
        {"refined past i32", 0, 0, (1 << 29) + 1000, true, false},
    };
    for (const std::uint32_t width : {203u, 197u}) {
        const std::vector<float> source = uniform_noise(width, kHeight, 29);
        const Bytes single = testing::encoded(source, width, kHeight, testing::options(0.1f, false));
        const Bytes progressive = testing::encoded(source, width, kHeight, testing::options(0.1f, true));
        const Bytes base_only = encode::base_only_stream(progressive).value();
        for (const Bytes* stream : {&single, &base_only, &progressive}) {
            const auto prefix = format::parse_prefix(*stream).value();
            const char* form = stream == &single ? ", single layer" : stream == &base_only ? ", base only" : ", refined";
            for (const Plane& plane : planes) {
                SCOPED_TRACE(std::string(plane.what) + form + ", " + std::to_string(width) + " wide");
                const bool decodes = stream == &progressive ? plane.refined_decodes : plane.decodes;
                Bytes bytes = *stream;
                std::size_t plane_pages = 0;
                for (const PageIndexEntry& e : prefix.entries) {
                    std::uint8_t* page = bytes.data() + e.payload_offset;
                    if (page[8] != PREDICTOR_PLANE) continue;
                    ++plane_pages;
                    for (const auto& [at, value] : {std::pair{12, plane.a}, {16, plane.b}, {20, plane.c}})
                        for (int k = 0; k < 4; ++k)
                            page[at + k] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(value) >> (8 * k));
                }
                ASSERT_GT(plane_pages, 4u);
                const Bytes rewritten = testing::with_page_checksums(bytes);
                const std::uint64_t handed_over = decode::reference_route_pages();
                const auto vector = decode::decode_dem(rewritten);
                // A page in range is the fast route's whole; one beyond it is
                // handed on to the reference decoder.
                if (decodes) {
                    EXPECT_EQ(decode::reference_route_pages(), handed_over);
                }
                QvxzResult<DecodedDem> scalar = [&] {
                    ScalarDecoding baseline;
                    return decode::decode_dem(rewritten);
                }();
                ASSERT_EQ(vector.ok(), decodes);
                ASSERT_EQ(scalar.ok(), decodes);
                if (vector)
                    EXPECT_EQ(std::memcmp(vector->values.data(), scalar->values.data(), 4 * vector->values.size()),
                              0);
                else
                    EXPECT_EQ(vector.error().text(), scalar.error().text());
            }
        }
    }
}

// A container decoded by the vector route and by the baseline: the same
// bits, or the same error.
void expect_both_routes_agree(const Bytes& container) {
    const auto vector = decode::decode_dem(container);
    QvxzResult<DecodedDem> scalar = [&] {
        ScalarDecoding baseline;
        return decode::decode_dem(container);
    }();
    ASSERT_EQ(vector.ok(), scalar.ok());
    if (vector)
        EXPECT_EQ(std::memcmp(vector->values.data(), scalar->values.data(), 4 * vector->values.size()), 0);
    else
        EXPECT_EQ(vector.error().text(), scalar.error().text());
}

// Refined plane pages whose layers meet damage: a byte of some page's
// layers changed and its checksum made right again. Whatever the fine layer
// then holds (codes that are not one-byte tokens, a longer layer, a failed
// layer), both routes give the same heights or the same error.
TEST(VectorDecode, DamagedRefinedPlanePagesGiveTheSameResultEitherWay) {
    if (!avx2_here()) GTEST_SKIP() << "no AVX2 on this CPU";
    for (const std::uint32_t width : {203u, 197u}) {
        const Bytes container =
            testing::encoded(uniform_noise(width, 69, 31), width, 69, testing::options(0.1f, true));
        const auto prefix = format::parse_prefix(container).value();
        std::mt19937 rng(23);
        for (int trial = 0; trial < 60; ++trial) {
            SCOPED_TRACE(std::to_string(width) + " wide, trial " + std::to_string(trial));
            Bytes bytes = container;
            const PageIndexEntry& e = prefix.entries[rng() % prefix.entries.size()];
            const std::size_t at =
                e.payload_offset + kPageHeaderLength + rng() % (e.payload_length - kPageHeaderLength);
            bytes[at] ^= static_cast<std::uint8_t>(1 + rng() % 255);
            const Bytes rewritten = testing::with_page_checksums(bytes);
            expect_both_routes_agree(rewritten);
        }
    }
}

// The container with one page's fine layer replaced by `fine` (rANS-coded
// anew), the pages after it moved and every checksum made right.
Bytes with_fine_layer(const Bytes& bytes, std::size_t page, const Bytes& fine) {
    auto prefix = format::parse_prefix(bytes).value();
    const Bytes coded = RansEncoded::encode(fine).value();
    std::vector<Bytes> payloads;
    for (std::size_t i = 0; i < prefix.entries.size(); ++i) {
        const PageIndexEntry& e = prefix.entries[i];
        Bytes payload(bytes.begin() + static_cast<std::ptrdiff_t>(e.payload_offset),
                      bytes.begin() + static_cast<std::ptrdiff_t>(e.payload_offset + e.payload_length));
        if (i == page) {
            payload.resize(e.base_end);
            payload.insert(payload.end(), coded.begin(), coded.end());
            for (int k = 0; k < 4; ++k)
                payload[28 + k] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(coded.size()) >> (8 * k));
        }
        payloads.push_back(std::move(payload));
    }
    std::uint64_t at = prefix.header.payload_offset;
    for (std::size_t i = 0; i < prefix.entries.size(); ++i) {
        PageIndexEntry& e = prefix.entries[i];
        e.payload_offset = at;
        e.payload_length = static_cast<std::uint32_t>(payloads[i].size());
        e.crc32 = format::crc32(payloads[i]);
        at += payloads[i].size();
    }
    Bytes out = format::write_prefix(prefix.header, prefix.entries).value();
    for (const Bytes& payload : payloads) out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

// Refined plane pages whose fine layer is as long as the page has samples
// but not all one-byte codes (a longer code or a raw escape balanced by
// runs, a code below the tokens', at a row's start or in its tail): the
// fast pass must refuse them and both routes give the same heights or the
// same error.
TEST(VectorDecode, RefinedPlanePagesWithOtherFineCodesDecodeTheSameEitherWay) {
    if (!avx2_here()) GTEST_SKIP() << "no AVX2 on this CPU";
    constexpr std::uint32_t kWidth = 203, kHeight = 69;
    const Bytes container =
        testing::encoded(uniform_noise(kWidth, kHeight, 37), kWidth, kHeight, testing::options(0.1f, true));
    const auto prefix = format::parse_prefix(container).value();
    // The first plane page at the right edge: 11 wide, rows that end in part
    // of a vector.
    std::size_t page = prefix.entries.size();
    for (std::size_t i = 0; i < prefix.entries.size(); ++i) {
        const PageIndexEntry& e = prefix.entries[i];
        if (e.tile_x == kWidth / 64 && container[e.payload_offset + 8] == PREDICTOR_PLANE) {
            page = i;
            break;
        }
    }
    ASSERT_LT(page, prefix.entries.size());
    const PageIndexEntry& e = prefix.entries[page];
    const std::uint32_t w = kWidth % 64;
    const Bytes fine = rans::decode_layer_bytes(std::span(container).subspan(e.payload_offset + e.base_end,
                                                                       e.payload_length - e.base_end))
                           .value();
    ASSERT_EQ(fine.size(), e.sample_count);
    for (const std::uint8_t code : fine) ASSERT_TRUE(code >= 3 && code < 128);
    const Bytes run = {static_cast<std::uint8_t>(CODE_RUN), 5, 4};  // four samples of token 4 in three bytes
    struct Change {
        const char* what;
        std::size_t at;
        Bytes bytes;  // replacing as many bytes of the layer
    };
    Bytes raw = {static_cast<std::uint8_t>(CODE_RAW), 0x00, 0x00, 0x80, 0x3F};  // 1.0f
    for (int k = 0; k < 4; ++k) raw.insert(raw.end(), run.begin(), run.end());
    Bytes two_byte = {0xCB, 0x01};  // token 200
    two_byte.insert(two_byte.end(), run.begin(), run.end());
    const Change changes[] = {
        {"a two-byte code and a run at a row's start", 0, two_byte},
        {"a two-byte code and a run in a row's tail", 3 * w + 9, two_byte},
        {"a raw escape and runs", 2 * w + 1, raw},
        {"a nodata code in a row's tail", 5 * w + w - 1, {static_cast<std::uint8_t>(CODE_NODATA)}},
        {"a code above the one-byte ones alone", 4 * w + 10, {0x80}},
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(c.what);
        Bytes changed = fine;
        ASSERT_LE(c.at + c.bytes.size(), changed.size());
        std::copy(c.bytes.begin(), c.bytes.end(), changed.begin() + static_cast<std::ptrdiff_t>(c.at));
        const Bytes rewritten = with_fine_layer(container, page, changed);
        expect_both_routes_agree(rewritten);
    }
}

// Refined pages whose fine layer holds runs in each of the run patterns: the
// vector route, the baseline and the step-by-step page decoder give the
// same bits, the fast route taking the page whole; a run past the layer's
// end is refused by all three alike.
TEST(VectorDecode, RefinedPagesWithRunsDecodeTheSameEveryWay) {
    if (!avx2_here()) GTEST_SKIP() << "no AVX2 on this CPU";
    constexpr std::uint32_t kWidth = 203, kHeight = 69;
    const Bytes container =
        testing::encoded(uniform_noise(kWidth, kHeight, 41), kWidth, kHeight, testing::options(0.1f, true));
    const auto prefix = format::parse_prefix(container).value();
    std::mt19937 rng(59);
    // A whole page and one at the right edge (11 wide).
    for (const std::size_t page : {std::size_t{0}, std::size_t{kWidth / 64}}) {
        const PageIndexEntry& e = prefix.entries[page];
        for (const testing::RunPattern& pattern : testing::kRunPatterns) {
            SCOPED_TRACE(std::string(pattern.what) + ", page " + std::to_string(page));
            const testing::RunStream s = testing::run_stream(rng, e.sample_count, pattern);
            const Bytes rewritten = with_fine_layer(container, page, s.bytes);
            const auto rewritten_prefix = format::parse_prefix(rewritten).value();
            const auto views = format::validate_pages(rewritten, rewritten_prefix.header, rewritten_prefix.entries);
            ASSERT_TRUE(views.ok());
            const auto reference = decode::decode_page((*views)[page], false);
            const bool valid = pattern.end != testing::RunEnd::RunPastEnd;
            ASSERT_EQ(reference.ok(), valid);
            const std::uint64_t handed_over = decode::reference_route_pages();
            const auto vector = decode::decode_dem(rewritten);
            if (valid) {
                EXPECT_EQ(decode::reference_route_pages(), handed_over);
            }
            expect_both_routes_agree(rewritten);
            ASSERT_EQ(vector.ok(), valid);
            if (!valid) continue;
            for (std::uint32_t r = 0; r < e.height; ++r)
                for (std::uint32_t c = 0; c < e.width; ++c) {
                    const std::size_t at =
                        (std::size_t{e.tile_y} * 64 + r) * kWidth + std::size_t{e.tile_x} * 64 + c;
                    ASSERT_EQ(std::bit_cast<std::uint32_t>(vector->values[at]),
                              std::bit_cast<std::uint32_t>((*reference)[std::size_t{r} * e.width + c]))
                        << "row " << r << ", column " << c;
                }
        }
    }
}

}  // namespace
}  // namespace qv::formats::height_codec
