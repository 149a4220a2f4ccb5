#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "formats/height_codec/predict.hpp"
#include "formats/height_codec/quantize.hpp"
#include "formats/height_codec/token_stream.hpp"

namespace qv::formats::height_codec {
namespace {

using Tokens = std::vector<std::uint32_t>;
using Bytes = std::vector<std::uint8_t>;

QuantizedSample lat(std::int32_t q) { return QuantizedSample::lattice(q); }
QuantizedSample raw(float v) { return {SampleKind::Raw, std::bit_cast<std::uint32_t>(v)}; }
QuantizedSample nodata() { return {SampleKind::Nodata, kDecodedNodataBits}; }

TEST(QuantizeSource, RoundsToTheNearestLatticePoint) {
    struct Case {
        float height, step, bound;
        QuantizedSample expected;
    };
    const Case cases[] = {
        {0.0f, 0.2f, 0.1f, lat(0)},
        {-0.0f, 0.2f, 0.1f, lat(0)},
        {1.0f, 0.2f, 0.1f, lat(5)},
        {-1.0f, 0.2f, 0.1f, lat(-5)},
        {0.75f, 0.5f, 0.25f, lat(2)},   // halfway between 1 and 2: to the even one
        {1.25f, 0.5f, 0.25f, lat(2)},   // halfway between 2 and 3
        {-0.75f, 0.5f, 0.25f, lat(-2)},
        {1000.3f, 0.2f, 0.1f, lat(5001)},  // 5001.4999 in exact arithmetic
        // A lattice index near 2e9 has no exact f32 form: every candidate's
        // reconstruction misses by a whole float spacing, more than the bound.
        {1000002.0f, 0.0005f, 0.00025f, raw(1000002.0f)},
        {3.0e-39f, 1.0f, 0.5f, lat(0)},           // subnormal height
    };
    for (const Case& c : cases) {
        auto q = predict::quantize_source(std::vector<float>{c.height}, c.step, c.bound);
        ASSERT_TRUE(q.ok()) << c.height << ": " << q.error().text();
        EXPECT_EQ((*q)[0], c.expected) << c.height;
    }
}

TEST(QuantizeSource, KeepsNodataAndRefusesWhatCannotBeCoded) {
    const float nan_bits = std::bit_cast<float>(0x7FC00123u);
    auto q = predict::quantize_source(std::vector<float>{1.0f, nan_bits}, 0.5f, 0.25f).value();
    EXPECT_EQ(q[1], (QuantizedSample{SampleKind::Nodata, 0x7FC00123u}));
    struct Case {
        std::vector<float> heights;
        float step, bound;
        const char* text;
    };
    const float inf = std::numeric_limits<float>::infinity();
    const Case cases[] = {
        {{1.0f, inf}, 0.5f, 0.25f, "invalid_argument: infinite height at sample 1"},
        {{1.0f}, 0.0f, 0.25f, "invalid_argument: quantization step/bound must be finite and positive"},
        {{1.0f}, inf, 0.25f, "invalid_argument: quantization step/bound must be finite and positive"},
        {{1.0f}, 0.5f, -1.0f, "invalid_argument: quantization step/bound must be finite and positive"},
        {{0.0f, 3.0e9f}, 1.0f, 0.5f, "invalid_argument: height at sample 1 is outside the qvxz v1 i32 lattice"},
        {{3.0e38f}, 1.0e-38f, 1.0f, "invalid_argument: height at sample 0 is outside the qvxz v1 i32 lattice"},
    };
    for (const Case& c : cases) {
        auto r = predict::quantize_source(c.heights, c.step, c.bound);
        ASSERT_FALSE(r.ok()) << c.text;
        EXPECT_EQ(r.error().text(), c.text);
    }
}

TEST(QuantizeSource, StaysWithinTheBoundForManyHeights) {
    const float step = 0.2f, bound = 0.1f;
    std::vector<float> heights;
    for (int i = -5000; i < 5000; ++i) heights.push_back(static_cast<float>(i) * 0.7331f + 0.01f * (i % 7));
    auto q = predict::quantize_source(heights, step, bound).value();
    for (std::size_t i = 0; i < heights.size(); ++i)
        EXPECT_LE(std::fabs(dequantize(q[i], step) - heights[i]), bound) << heights[i];
}

TEST(Predict, LorenzoUsesValidNeighboursOnly) {
    // A 3-wide grid; row 0: 10 nodata 30; row 1: 40 ? — sample 4 is right of 40 and below nodata.
    const std::vector<QuantizedSample> state = {lat(10), nodata(), lat(30), lat(40), lat(0), lat(0)};
    struct Case {
        std::size_t index;
        std::int32_t expected;
    };
    const Case cases[] = {
        {0, 0},   // first sample: nothing known
        {1, 10},  // left only
        {2, 0},   // left is nodata, nothing above: zero
        {3, 10},  // above only
        {4, 40},  // left valid, above nodata: left
        {5, 0},   // left valid (0), above 30, upper-left nodata: left
    };
    for (const Case& c : cases)
        EXPECT_EQ(predict::predict(PREDICTOR_LORENZO, state, 3, c.index, {}, std::nullopt).value(), c.expected)
            << c.index;
    const std::vector<QuantizedSample> full = {lat(1), lat(5), lat(2), lat(0)};
    EXPECT_EQ(predict::predict(PREDICTOR_LORENZO, full, 2, 3, {}, std::nullopt).value(), 2 + 5 - 1);
    const std::vector<QuantizedSample> wide = {lat(-2147483647), lat(2147483647), lat(2147483647), lat(0)};
    EXPECT_EQ(predict::predict(PREDICTOR_LORENZO, wide, 2, 3, {}, std::nullopt).value(), 0);  // overflow falls back
}

TEST(Predict, OtherPredictorsAndTheirErrors) {
    const std::vector<QuantizedSample> none(8, nodata());
    const std::vector<QuantizedSample> base = {lat(3), raw(1.5f), lat(-1), lat(1 << 29)};
    EXPECT_EQ(predict::predict(PREDICTOR_PLANE, none, 4, 6, {2, -3, 7}, std::nullopt).value(), 2 * 2 - 3 * 1 + 7);
    EXPECT_EQ(predict::predict(PREDICTOR_PREVIOUS_LOD, none, 4, 0, {}, base).value(), 12);
    EXPECT_EQ(predict::predict(PREDICTOR_PREVIOUS_LOD, none, 4, 1, {}, base).value(), 0);
    EXPECT_EQ(predict::predict(PREDICTOR_PREVIOUS_LOD, none, 4, 2, {}, base).value(), -4);
    EXPECT_EQ(predict::predict(PREDICTOR_ZERO, none, 4, 5, {}, std::nullopt).value(), 0);
    struct Case {
        std::uint8_t predictor;
        PlaneCoefficients plane;
        std::size_t index;
        const char* text;
    };
    const Case cases[] = {
        {PREDICTOR_PLANE, {2147483647, 0, 1}, 1, "invalid_argument: least-squares plane overflows at sample 1"},
        {PREDICTOR_PREVIOUS_LOD, {}, 3, "invalid_argument: previous-LOD predictor overflows at sample 3"},
        {7, {}, 0, "invalid_argument: unknown predictor id 7"},
    };
    for (const Case& c : cases) {
        auto p = predict::predict(c.predictor, none, 4, c.index, c.plane, base);
        ASSERT_FALSE(p.ok()) << c.text;
        EXPECT_EQ(p.error().text(), c.text);
    }
}

TEST(ResidualTokens, RoundTripEveryPredictor) {
    const std::vector<QuantizedSample> base = {lat(5), lat(6), nodata(), lat(-3), raw(2.5f), lat(7)};
    const std::vector<QuantizedSample> fine = {lat(21), lat(23), nodata(), lat(-12), raw(2.5f), lat(29)};
    struct Case {
        const std::vector<QuantizedSample>* samples;
        std::uint8_t predictor;
        PlaneCoefficients plane;
        const std::vector<QuantizedSample>* reference;
    };
    const Case cases[] = {
        {&base, PREDICTOR_LORENZO, {}, nullptr},
        {&base, PREDICTOR_PLANE, {1, -2, 4}, nullptr},
        {&base, PREDICTOR_ZERO, {}, nullptr},
        {&fine, PREDICTOR_PREVIOUS_LOD, {}, &base},
    };
    for (const Case& c : cases) {
        std::optional<std::span<const QuantizedSample>> reference;
        if (c.reference) reference = *c.reference;
        const Tokens tokens = predict::encode_residual_tokens(*c.samples, 3, c.predictor, c.plane, reference).value();
        EXPECT_EQ(tokens.size(), 7u);  // one word per sample, two for the raw escape
        EXPECT_EQ(tokens[2], TOKEN_NODATA);
        EXPECT_EQ(tokens[4], TOKEN_RAW);
        auto back = predict::decode_residual_tokens(tokens, 3, c.predictor, c.plane, reference).value();
        std::vector<QuantizedSample> expected = *c.samples;
        EXPECT_EQ(back, expected) << int(c.predictor);
    }
    // Lorenzo residuals of a ramp: the first sample is predicted as 0.
    EXPECT_EQ(predict::encode_residual_tokens(std::vector{lat(5), lat(6), lat(7)}, 3, PREDICTOR_LORENZO, {}, std::nullopt)
                  .value(),
              (Tokens{zigzag(5), zigzag(1), zigzag(1)}));
}

TEST(ResidualTokens, RefuseBadShapesAndPayloads) {
    const std::vector<QuantizedSample> three = {lat(1), lat(2), lat(3)};
    struct Case {
        QvxzResult<std::vector<std::uint32_t>> result;
        const char* text;
    };
    std::vector<Case> cases;
    cases.push_back({predict::encode_residual_tokens(three, 2, 0, {}, std::nullopt),
                     "invalid_argument: invalid predictor grid dimensions"});
    cases.push_back({predict::encode_residual_tokens(three, 3, 2, {}, std::nullopt),
                     "invalid_argument: previous-LOD predictor requires a same-sized reconstructed base"});
    cases.push_back({predict::encode_residual_tokens(std::vector{lat(-2147483647 - 1), lat(2147483647)}, 2, 3, {},
                                                     std::nullopt),
                     "invalid_argument: predictor residual at sample 0 collides with an escape token"});
    cases.push_back({predict::encode_residual_tokens(std::vector{lat(-2), lat(2147483647)}, 2, 0, {},
                                                     std::nullopt),
                     "invalid_argument: predictor residual overflow at sample 1"});
    for (const Case& c : cases) {
        ASSERT_FALSE(c.result.ok()) << c.text;
        EXPECT_EQ(c.result.error().text(), c.text);
    }
    struct DecodeCase {
        Tokens tokens;
        std::uint32_t width;
        const char* text;
    };
    const DecodeCase decode_cases[] = {
        {{0, TOKEN_RAW}, 1, "invalid_argument: escape token at sample 1 is missing its binary32 payload"},
        {{TOKEN_RAW, 0x7F800000u}, 1, "invalid_argument: raw escape at sample 0 carries non-finite bits"},
        {{0, 0, 0}, 2, "invalid_argument: decoded predictor grid is not row-aligned"},
        {{0}, 0, "invalid_argument: invalid predictor grid dimensions"},
        {{zigzag(2147483646), zigzag(2)}, 2, "invalid_argument: reconstructed lattice value overflow at sample 1"},
    };
    for (const DecodeCase& c : decode_cases) {
        auto r = predict::decode_residual_tokens(c.tokens, c.width, 0, {}, std::nullopt);
        ASSERT_FALSE(r.ok()) << c.text;
        EXPECT_EQ(r.error().text(), c.text);
    }
}

TEST(ResidualScale, TakesOutTheCommonDivisor) {
    struct Case {
        Tokens tokens;
        std::int32_t scale;
        Tokens normalized;
    };
    const Case cases[] = {
        {{zigzag(6), zigzag(-9), TOKEN_NODATA, zigzag(0), TOKEN_RAW, 0x40000000u}, 3,
         {zigzag(2), zigzag(-3), TOKEN_NODATA, zigzag(0), TOKEN_RAW, 0x40000000u}},
        {{zigzag(0), zigzag(0)}, 1, {zigzag(0), zigzag(0)}},
        {{zigzag(5), zigzag(7)}, 1, {zigzag(5), zigzag(7)}},
        {{TOKEN_NODATA}, 1, {TOKEN_NODATA}},
    };
    for (const Case& c : cases) {
        auto n = predict::normalize_residual_tokens(c.tokens).value();
        EXPECT_EQ(n.scale, c.scale);
        EXPECT_EQ(n.tokens, c.normalized);
        EXPECT_EQ(predict::denormalize_residual_tokens(n.tokens, n.scale).value(), c.tokens);
    }
    EXPECT_EQ(predict::normalize_residual_tokens(Tokens{TOKEN_RAW}).error().text(),
              "invalid_argument: RAW token is missing its binary32 payload");
    EXPECT_EQ(predict::denormalize_residual_tokens(Tokens{1}, 0).error().text(), "invalid_argument: invalid residual scale 0");
    EXPECT_EQ(predict::denormalize_residual_tokens(Tokens{zigzag(1 << 20)}, 1 << 12).error().text(),
              "invalid_argument: scaled predictor residual overflows i32");
}

TEST(DirectForm, IsOneByteAPerTokenUpTo124) {
    EXPECT_EQ(predict::pack_direct_residual_tokens(Tokens{0, 124, 7}).value(), (Bytes{3, 127, 10}));
    EXPECT_FALSE(predict::pack_direct_residual_tokens(Tokens{0, 125}).has_value());
    EXPECT_FALSE(predict::pack_direct_residual_tokens(Tokens{TOKEN_NODATA}).has_value());
    // The direct bytes are a valid token stream of single codes.
    EXPECT_EQ(predict::unpack_residual_tokens(Bytes{3, 127, 10}, 3).value(), (Tokens{0, 124, 7}));
}

TEST(TokenStream, WritesRunsOfFourOrMoreAndSinglesOtherwise) {
    struct Case {
        Tokens tokens;
        Bytes bytes;
    };
    const Case cases[] = {
        {{5, 5, 5}, {8, 8, 8}},
        {{5, 5, 5, 5}, {2, 6, 4}},
        {{TOKEN_NODATA, TOKEN_NODATA, TOKEN_NODATA, TOKEN_NODATA, TOKEN_NODATA}, {2, 0, 5}},
        {{TOKEN_NODATA, 200}, {0, 203, 1}},
        {{TOKEN_RAW, 0x3F800000u, 1}, {1, 0x00, 0x00, 0x80, 0x3F, 4}},
        {{1, 1, 1, 1, 1, 2}, {2, 2, 5, 5}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(predict::write_token_bytes(c.tokens), c.bytes);
        const auto samples = static_cast<std::uint32_t>(c.tokens.size() - (c.tokens[0] == TOKEN_RAW ? 1 : 0));
        EXPECT_EQ(predict::unpack_residual_tokens(c.bytes, samples).value(), c.tokens);
    }
}

TEST(TokenStream, RunThresholdsChangeTheBytesNotTheTokens) {
    // Runs of 5 and 9 equal tokens and one of 3: a threshold above a run's
    // length writes it as single codes; every form reads back the same.
    Tokens tokens(5, 7);
    tokens.push_back(1);
    tokens.insert(tokens.end(), 9, 2);
    tokens.insert(tokens.end(), 3, 3);
    tokens.insert(tokens.end(), 5, TOKEN_NODATA);
    struct Case {
        std::size_t min_run;
        Bytes bytes;
    };
    const Case cases[] = {
        {4, {2, 8, 5, 4, 2, 3, 9, 6, 6, 6, 2, 0, 5}},
        {8, {10, 10, 10, 10, 10, 4, 2, 3, 9, 6, 6, 6, 0, 0, 0, 0, 0}},
        {10, {10, 10, 10, 10, 10, 4, 5, 5, 5, 5, 5, 5, 5, 5, 5, 6, 6, 6, 0, 0, 0, 0, 0}},
        {predict::kNoRuns, {10, 10, 10, 10, 10, 4, 5, 5, 5, 5, 5, 5, 5, 5, 5, 6, 6, 6, 0, 0, 0, 0, 0}},
        {2, {2, 8, 5, 4, 2, 3, 9, 6, 6, 6, 2, 0, 5}},  // below what a reader accepts: four
    };
    for (const Case& c : cases) {
        EXPECT_EQ(predict::write_token_bytes(tokens, c.min_run), c.bytes) << c.min_run;
        EXPECT_EQ(predict::unpack_residual_tokens(c.bytes, static_cast<std::uint32_t>(tokens.size())).value(), tokens)
            << c.min_run;
    }
    EXPECT_EQ(predict::write_token_bytes(tokens), cases[0].bytes);
}

// The writer's numbers are minimal, a byte more at each 7-bit boundary, and
// read back as the same value with every byte taken.
TEST(TokenStream, Leb128NumbersReadBackAtEachLength) {
    struct Case {
        std::uint32_t value;
        Bytes bytes;
    };
    const Case cases[] = {
        {0, {0x00}},
        {127, {0x7F}},
        {128, {0x80, 0x01}},
        {16383, {0xFF, 0x7F}},
        {16384, {0x80, 0x80, 0x01}},
        {(1u << 28) - 1, {0xFF, 0xFF, 0xFF, 0x7F}},
        {1u << 28, {0x80, 0x80, 0x80, 0x80, 0x01}},
        {std::numeric_limits<std::uint32_t>::max(), {0xFF, 0xFF, 0xFF, 0xFF, 0x0F}},
    };
    for (const Case& c : cases) {
        Bytes out = {0xAA};  // appended to, never cleared
        predict::write_unsigned_leb128(out, c.value);
        EXPECT_EQ(Bytes(out.begin() + 1, out.end()), c.bytes) << c.value;
        std::size_t at = 1;
        std::uint32_t value = 0;
        EXPECT_EQ(predict::read_unsigned_leb128(out, at, value), nullptr) << c.value;
        EXPECT_EQ(value, c.value);
        EXPECT_EQ(at, out.size()) << c.value;
    }
}

TEST(TokenStream, RefusesMalformedBytes) {
    struct Case {
        Bytes bytes;
        std::uint32_t samples;
        const char* text;
    };
    const Case cases[] = {
        {{}, 2, "rANS decoded 0 bytes, expected 1..=10"},
        {Bytes(11, 3), 2, "rANS decoded 11 bytes, expected 1..=10"},
        {{0x81, 0x00}, 1, "sample 0 token: unsigned LEB128 is not minimally encoded"},
        {{0x83, 0x80, 0x80, 0x80, 0x10}, 1, "sample 0 token: unsigned LEB128 overflows u32"},
        {{3, 0x80}, 2, "sample 1 token: truncated unsigned LEB128"},
        {{2, 0x85}, 4, "sample 0 run code: truncated unsigned LEB128"},
        {{2, 5, 0x84, 0x00}, 4, "sample 0 run length: unsigned LEB128 is not minimally encoded"},
        {{2, 5, 3}, 4, "sample 0 run length 3 is invalid"},
        {{3, 2, 5, 4}, 4, "sample 1 run length 4 is invalid"},
        {{2, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 4}, 4, "sample 0 run code 4294967295 is invalid"},
        {{1, 0, 0}, 1, "sample 0 RAW token is missing its binary32 payload"},
        {{1, 0, 0, 0x80, 0x7F}, 1, "sample 0 RAW token carries non-finite bits"},
        {{3, 3, 3}, 2, "token stream has 1 trailing bytes"},
    };
    for (const Case& c : cases) {
        auto r = predict::unpack_residual_tokens(c.bytes, c.samples);
        ASSERT_FALSE(r.ok()) << c.text;
        EXPECT_EQ(r.error().text(), std::string("invalid_argument: ") + c.text);
    }
}

}  // namespace
}  // namespace qv::formats::height_codec
