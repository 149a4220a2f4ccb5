#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "formats/height_codec/byte_order.hpp"
#include "formats/height_codec/container.hpp"
#include "formats/height_codec/decode.hpp"
#include "formats/height_codec/encode.hpp"
#include "formats/height_codec/page_encoder.hpp"
#include "formats/height_codec/predict.hpp"
#include "formats/height_codec/rans.hpp"
#include "formats/height_codec/token_stream.hpp"
#include "sample_grids.hpp"

namespace qv::formats::height_codec {
namespace {

using testing::Bytes;

PageJob page_of(std::vector<float> samples, std::uint32_t width, std::uint32_t height) {
    PageJob job;
    job.width = width;
    job.height = height;
    for (const float v : samples) job.nodata_count += std::isnan(v);
    job.samples = std::move(samples);
    return job;
}

std::uint32_t enhancement_length(const EncodedPageJob& page) { return le::u32(page.payload.data() + 28); }

TEST(CheckedMaxError, MeasuresAndRefuses) {
    EXPECT_EQ(encode::checked_max_error(std::vector{1.0f}, std::vector{1.5f}, 0.5f).value(), 0.5f);
    EXPECT_EQ(encode::checked_max_error(std::vector{std::nanf(""), 2.0f}, std::vector{std::nanf(""), 2.25f}, 0.5f).value(),
              0.25f);
    EXPECT_EQ(encode::checked_max_error(std::vector<float>{}, std::vector<float>{}, 0.5f).value(), 0.0f);
    struct Case {
        std::vector<float> source, reconstruction;
        float bound;
        const char* text;
    };
    const Case cases[] = {
        {{1.0f}, {1.5f}, 0.25f, "invalid_argument: error bound violated at sample 0: error=0.5 bound=0.25"},
        {{0.0f, std::nanf("")}, {0.0f, 3.0f}, 1.0f, "invalid_argument: nodata did not round-trip at sample 1"},
        {{0.0f, 1.0f}, {0.0f}, 1.0f, "invalid_argument: source/reconstruction length mismatch"},
        {{0.0f, 1.0f}, {0.0f, std::numeric_limits<float>::infinity()}, 1.0f,
         "invalid_argument: error bound violated at sample 1: error=inf bound=1"},
    };
    for (const Case& c : cases) {
        auto r = encode::checked_max_error(c.source, c.reconstruction, c.bound);
        ASSERT_FALSE(r.ok()) << c.text;
        EXPECT_EQ(r.error().text(), c.text);
    }
}

TEST(FitPlane, FindsAnExactPlaneAndFallsBackToTheMean) {
    std::vector<QuantizedSample> plane;
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x) plane.push_back(QuantizedSample::lattice(3 * x - 2 * y + 100));
    EXPECT_EQ(encode::fit_plane(plane, 7, 5), (PlaneCoefficients{3, -2, 100}));
    // One row: the normal matrix is singular, so the plane is the rounded mean.
    const std::vector<QuantizedSample> row = {QuantizedSample::lattice(1), QuantizedSample::lattice(2),
                                              QuantizedSample::lattice(4)};
    EXPECT_EQ(encode::fit_plane(row, 3, 1), (PlaneCoefficients{0, 0, 2}));
    EXPECT_EQ(encode::fit_plane(row, 2, 1), PlaneCoefficients{});  // shape disagrees with the sample count
}

TEST(EncodePage, ChoosesPredictorsFlagsAndLayerForms) {
    const EncodeOptions progressive = testing::options(0.5f, true);
    const EncodeOptions single = testing::options(0.5f, false);
    EncodeOptions ablation = progressive;
    ablation.predictor_ablation = true;
    std::vector<float> tilted;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) tilted.push_back(7.0f * x - 5.0f * y + 300.0f);
    struct Case {
        const char* what;
        PageJob job;
        const EncodeOptions* options;
        std::uint8_t predictor;
        std::uint8_t flags;
    };
    const Case cases[] = {
        {"all nodata", page_of(std::vector<float>(16, std::nanf("")), 4, 4), &progressive, PREDICTOR_LORENZO, 1},
        {"one lattice sample", page_of({3.0f}, 1, 1), &progressive, PREDICTOR_LORENZO, 1 | 4 | 8},
        {"tilted plane", page_of(tilted, 16, 16), &single, PREDICTOR_PLANE, 4 | 8},
        {"ablation", page_of(tilted, 16, 16), &ablation, PREDICTOR_ZERO, 1 | 4},
    };
    for (const Case& c : cases) {
        const EncodedPageJob page = encode_page(c.job, *c.options).value();
        EXPECT_EQ(page.predictor, c.predictor) << c.what;
        EXPECT_EQ(page.flags, c.flags) << c.what;
        EXPECT_EQ(le::u16(page.payload.data() + 6), c.flags) << c.what;
        EXPECT_EQ(page.payload[9], c.options->progressive ? PREDICTOR_PREVIOUS_LOD : c.predictor) << c.what;
        if (c.predictor != PREDICTOR_PLANE) {
            for (const std::size_t at : {12u, 16u, 20u}) EXPECT_EQ(le::u32(page.payload.data() + at), 0u) << c.what;
        }
    }
}

TEST(SmallestTokenLayer, KeepsTheSmallestFormAndReadsBackTheSameTokens) {
    std::mt19937 rng(11);
    std::uniform_int_distribution<std::uint32_t> small(0, 15);
    auto noise = [&](std::size_t n) {
        std::vector<std::uint32_t> t(n);
        for (auto& v : t) v = small(rng);
        return t;
    };
    std::vector<std::uint32_t> long_runs;  // blocks of 64 zeros between blocks of noise
    for (int block = 0; block < 32; ++block) {
        long_runs.insert(long_runs.end(), 64, 0);
        for (const auto v : noise(64)) long_runs.push_back(v);
    }
    std::vector<std::uint32_t> short_runs;  // runs of exactly four in noise: not worth their three bytes
    for (int block = 0; block < 400; ++block) {
        short_runs.insert(short_runs.end(), 4, 0);
        for (const auto v : noise(6)) short_runs.push_back(v == 0 ? 1 : v);
    }
    struct Case {
        const char* what;
        std::vector<std::uint32_t> tokens;
        bool single_codes;
    };
    const Case cases[] = {
        {"one value throughout: single codes are one symbol", std::vector<std::uint32_t>(4096, 0), true},
        {"one token: every form is the same byte", {2}, true},
        {"long runs of zeros", long_runs, false},
        {"runs of four in noise", short_runs, true},
        {"escapes and a long nodata run", [] {
             std::vector<std::uint32_t> t(300, TOKEN_NODATA);
             t.push_back(TOKEN_RAW);
             t.push_back(0x3F800000u);
             t.insert(t.end(), 50, 9);
             return t;
         }(),
         false},
    };
    for (const Case& c : cases) {
        const auto chosen = encode::encode_smallest_token_layer(c.tokens).value();
        EXPECT_EQ(chosen.single_codes, c.single_codes) << c.what;
        std::size_t smallest = SIZE_MAX;
        for (const std::size_t min_run : {predict::kNoRuns, std::size_t{32}, std::size_t{16}, std::size_t{8},
                                          std::size_t{4}, std::size_t{5}, std::size_t{64}}) {
            const auto layer = RansEncoded::encode(predict::write_token_bytes(c.tokens, min_run)).value();
            smallest = std::min(smallest, layer.size());
        }
        EXPECT_LE(chosen.layer.size(), encode::encode_token_layer(c.tokens).value().size()) << c.what;
        EXPECT_LE(chosen.layer.size(), smallest + smallest / 50) << c.what;  // the thresholds tried are near the best
        const std::uint32_t samples = static_cast<std::uint32_t>(
            c.tokens.size() - std::count(c.tokens.begin(), c.tokens.end(), TOKEN_RAW));
        EXPECT_EQ(decode::decode_token_layer(chosen.layer, samples).value(), c.tokens) << c.what;
    }
    EXPECT_EQ(encode::encode_smallest_token_layer(std::vector<std::uint32_t>{1, TOKEN_RAW}).error().text(),
              "invalid_argument: RAW token is missing its binary32 payload");
    EXPECT_EQ(encode::encode_smallest_token_layer(std::vector<std::uint32_t>{TOKEN_RAW, 0x7F800000u}).error().text(),
              "invalid_argument: RAW token carries non-finite binary32 bits");
    EXPECT_EQ(encode::encode_smallest_token_layer(std::vector<std::uint32_t>{}).error().text(),
              "invalid_argument: rANS layer cannot be empty");
}

TEST(EncodePage, WritesEachLayerInItsSmallestForm) {
    // A flat half and a rough half: the base layer's long runs of zero
    // residuals pay for their codes (token form); rough everywhere, single
    // codes are smallest and the page declares the direct form.
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> rough(-3.0f, 3.0f);
    std::vector<float> half_flat, all_rough;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            half_flat.push_back(x < 40 ? 100.0f : 100.0f + rough(rng));
            all_rough.push_back(100.0f + rough(rng));
        }
    struct Case {
        const char* what;
        std::vector<float> samples;
        std::uint8_t flags;
    };
    const Case cases[] = {
        {"half flat", half_flat, 1 | 4},
        {"all rough", all_rough, 1 | 4 | 8},
    };
    const EncodeOptions options = testing::options(0.5f, true);
    for (const Case& c : cases) {
        const EncodedPageJob page = encode_page(page_of(c.samples, 64, 64), options).value();
        EXPECT_EQ(page.flags, c.flags) << c.what;
        // Neither layer is larger than the canonical writer's.
        auto fine = predict::quantize_source(c.samples, 1.0f, 0.5f).value();
        auto base_q = predict::quantize_source(c.samples, 4.0f, 2.0f).value();
        auto base_tokens = predict::encode_residual_tokens(base_q, 64, page.predictor, {}, std::nullopt).value();
        auto base_norm = predict::normalize_residual_tokens(base_tokens).value();
        const std::uint32_t base_length = le::u32(page.payload.data() + 24);
        EXPECT_LE(base_length, encode::encode_token_layer(base_norm.tokens).value().size()) << c.what;
        auto base_rec = predict::decode_residual_tokens(base_tokens, 64, page.predictor, {}, std::nullopt).value();
        auto enh = predict::encode_residual_tokens(fine, 64, PREDICTOR_PREVIOUS_LOD, {},
                                                   std::span<const QuantizedSample>(base_rec)).value();
        auto enh_norm = predict::normalize_residual_tokens(enh).value();
        EXPECT_LE(enhancement_length(page), encode::encode_token_layer(enh_norm.tokens).value().size()) << c.what;
        // And the page decodes within its bound.
        const DecodedDem dem = decode::decode_dem(testing::encoded(c.samples, 64, 64, options)).value();
        for (std::size_t i = 0; i < c.samples.size(); ++i)
            ASSERT_LE(std::fabs(dem.values[i] - c.samples[i]), 0.5f) << c.what << " " << i;
    }
}

TEST(EncodePage, NonProgressivePagesHaveOneLayer) {
    const EncodedPageJob page = encode_page(page_of(testing::hills(16, 16), 16, 16), testing::options(0.1f, false)).value();
    EXPECT_EQ(enhancement_length(page), 0u);
    EXPECT_EQ(page.base_end, page.payload.size());
    EXPECT_EQ(le::u32(page.payload.data() + 48), 1u);  // enhancement residual scale
    EXPECT_EQ(page.max_abs_err, page.base_max_abs_err);
    EXPECT_EQ(le::u32(page.payload.data() + 40), le::u32(page.payload.data() + 36));  // base step = fine step

    const EncodedPageJob progressive = encode_page(page_of(testing::hills(16, 16), 16, 16), testing::options(0.1f)).value();
    EXPECT_GT(enhancement_length(progressive), 0u);
    EXPECT_EQ(le::f32(progressive.payload.data() + 40), 0.1f * 8.0f);
    EXPECT_LE(progressive.base_max_abs_err, 0.4f);
    EXPECT_LE(progressive.max_abs_err, 0.1f);
}

TEST(EncodePage, AnEpsilonWhoseStepIsInfiniteFailsInQuantisation) {
    auto page = encode_page(page_of({1.0f}, 1, 1), testing::options(std::numeric_limits<float>::max() / 2.0f));
    ASSERT_FALSE(page.ok());
    EXPECT_EQ(page.error().text(), "invalid_argument: quantization step/bound must be finite and positive");
}

TEST(EncodeDem, ChecksTheGridBeforeAnyPageWork) {
    struct Case {
        std::size_t values;
        std::uint32_t width, height;
        const char* text;
    };
    const Case cases[] = {
        {11, 4, 3, "invalid_argument: DEM contains 11 values, expected 12"},
        {0, 0, 0, "invalid_argument: grid dimensions must be non-zero"},
    };
    for (const Case& c : cases) {
        auto r = encode::encode_dem(std::vector<float>(c.values, 1.0f), c.width, c.height, testing::options(0.1f));
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().text(), c.text);
    }
}

TEST(EncodeDem, CutsPagesInCanonicalOrder) {
    const Bytes bytes = testing::encoded(testing::hills(65, 1), 65, 1, testing::options(0.1f));
    const auto prefix = format::parse_prefix(bytes).value();
    ASSERT_EQ(prefix.entries.size(), 2u);
    EXPECT_EQ(prefix.entries[0].width, 64);
    EXPECT_EQ(prefix.entries[1].width, 1);
    EXPECT_EQ(prefix.entries[1].tile_x, 1u);
}

TEST(EncodeDem, SplitsPagesIntoConsecutiveChunks) {
    struct Case {
        std::size_t pages;
        unsigned threads;
        std::size_t chunk;
    };
    for (const Case c : {Case{10, 4, 3}, Case{9, 4, 3}, Case{7, 1, 7}, Case{1, 8, 1}, Case{3, 0, 3}})
        EXPECT_EQ(encode::chunk_size(c.pages, c.threads), c.chunk) << c.pages << " " << c.threads;
}

TEST(EncodeDem, BytesDoNotDependOnTheThreadCount) {
    auto source = testing::hills(200, 130, 11);
    source[500] = std::nanf("");
    source[20000] = 1.0e7f;  // far off the lattice neighbourhood: a raw escape
    for (const bool progressive : {true, false}) {
        const EncodeOptions opts = testing::options(0.01f, progressive);
        const Bytes one = encode::encode_dem_with_threads(source, 200, 130, opts, 1).value();
        for (const unsigned threads : {2u, 4u, 7u})
            EXPECT_EQ(encode::encode_dem_with_threads(source, 200, 130, opts, threads).value(), one) << threads;
        EXPECT_EQ(encode::encode_dem(source, 200, 130, opts).value(), one);
    }
}

TEST(EncodeDem, ReportsTheFirstFailingPageWhateverTheChunking) {
    // 4 × 3 pages; pages 4 and 10 (the second and fourth chunk of three with
    // four workers) hold an infinity at different page samples.
    auto source = testing::hills(200, 130);
    source[64 * 200 + 0] = std::numeric_limits<float>::infinity();        // page 4, sample 0
    source[128 * 200 + 128 + 5] = std::numeric_limits<float>::infinity();  // page 10, sample 5
    for (const unsigned threads : {1u, 2u, 4u, 12u}) {
        auto r = encode::encode_dem_with_threads(source, 200, 130, testing::options(0.1f), threads);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().text(), "invalid_argument: infinite height at sample 0") << threads;
    }
}

TEST(BaseOnlyStream, KeepsTheBaseLayersOfARefinedStream) {
    const Bytes refined = testing::encoded(testing::hills(130, 70), 130, 70, testing::options(0.2f));
    const Bytes base = encode::base_only_stream(refined).value();
    const auto before = format::parse_prefix(refined).value();
    const auto after = format::parse_prefix(base).value();
    EXPECT_EQ(after.header.flags, 3u);
    std::uint64_t offset = after.header.payload_offset;
    for (std::size_t i = 0; i < after.entries.size(); ++i) {
        const PageIndexEntry& e = after.entries[i];
        EXPECT_EQ(e.payload_offset, offset);
        EXPECT_EQ(e.payload_length, e.base_end);
        EXPECT_EQ(e.base_end, before.entries[i].base_end);
        EXPECT_EQ(e.flags, (before.entries[i].flags & 12) | 3);
        EXPECT_EQ(e.max_abs_err, before.entries[i].max_abs_err);
        EXPECT_EQ(le::u32(base.data() + e.payload_offset + 28), 0u);
        offset += e.payload_length;
    }
    EXPECT_EQ(offset, base.size());
    EXPECT_TRUE(decode::decode_dem(base).ok());
}

TEST(BaseOnlyStream, RefusesWhatItCannotRewrite) {
    const auto source = testing::hills(20, 20);
    const Bytes single = testing::encoded(source, 20, 20, testing::options(0.2f, false));
    const Bytes base = encode::base_only_stream(testing::encoded(source, 20, 20, testing::options(0.2f))).value();
    Bytes corrupt = testing::encoded(source, 20, 20, testing::options(0.2f));
    corrupt.back() ^= 1;
    auto decoded_error = decode::decode_dem(corrupt).error().text();
    struct Case {
        const Bytes* bytes;
        std::string text;
    };
    const Case cases[] = {
        {&single, "invalid_argument: base-only rewrite requires a refined progressive stream"},
        {&base, "invalid_argument: base-only rewrite requires a refined progressive stream"},
        {&corrupt, decoded_error},
    };
    for (const Case& c : cases) EXPECT_EQ(encode::base_only_stream(*c.bytes).error().text(), c.text);
    EXPECT_EQ(decoded_error.rfind("corrupt_page: page=0 reason=CRC mismatch", 0), 0u);
}

TEST(DeflateBaseline, CompressesOneWordPerLatticeSampleAndTwoPerRawSample) {
    auto zlib_size = [](const Bytes& raw) {
        uLongf length = compressBound(raw.size());
        Bytes out(length);
        EXPECT_EQ(compress2(out.data(), &length, raw.data(), raw.size(), 9), Z_OK);
        return static_cast<std::uint64_t>(length);
    };
    // 3.0 at step 2 is lattice 2 (rounded to even), token zigzag(2) = 4.
    EXPECT_EQ(encode::deflate_baseline_size(std::vector{3.0f}, 1, 1, testing::options(1.0f)).value(),
              zlib_size(Bytes{4, 0, 0, 0}));
    // 1000002 at step 0.0005 is a raw escape (no lattice reconstruction
    // comes within 0.00025): the RAW token and the float's bits.
    const float far = 1000002.0f;
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(far);
    Bytes raw = {0xFE, 0xFF, 0xFF, 0xFF};
    for (int i = 0; i < 4; ++i) raw.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
    EXPECT_EQ(encode::deflate_baseline_size(std::vector{far}, 1, 1, testing::options(0.00025f)).value(), zlib_size(raw));
    EXPECT_EQ(encode::deflate_baseline_size(std::vector<float>(5), 2, 2, testing::options(1.0f)).error().text(),
              "invalid_argument: DEM contains 5 values, expected 4");
}

}  // namespace
}  // namespace qv::formats::height_codec
