// Random grids of many shapes and kinds round-trip within their bound.
#include <gtest/gtest.h>
#include <sched.h>

#include <bit>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "formats/height_codec/decode.hpp"
#include "formats/height_codec/encode.hpp"
#include "sample_grids.hpp"

namespace qv::formats::height_codec {
namespace {

// A random grid: smooth terrain, white noise, cliffs, holes of nodata and
// the odd isolated spike, at a random base elevation.
std::vector<float> random_grid(std::mt19937& rng, std::uint32_t w, std::uint32_t h) {
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    const float base = (unit(rng) - 0.3f) * 9000.0f;
    const float relief = std::pow(10.0f, unit(rng) * 3.0f);
    const float noise = unit(rng) < 0.5f ? 0.0f : relief * 0.1f * unit(rng);
    const bool holes = unit(rng) < 0.4f;
    const bool cliffs = unit(rng) < 0.3f;
    std::vector<float> v(std::size_t{w} * h);
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            float z = base + relief * std::sin(0.03f * x + 0.5f) * std::cos(0.045f * y) + noise * (unit(rng) - 0.5f);
            if (cliffs && (x + 2 * y) % 37 < 3) z += relief;
            if (unit(rng) < 0.002f) z += relief * 5.0f;
            if (holes && ((x / 7 + y / 5) % 9 == 0 || unit(rng) < 0.01f)) z = std::nanf("");
            v[std::size_t{y} * w + x] = z;
        }
    return v;
}

// decode_dem takes a fast route for the pages of valid grids; the page
// decoder is the step-by-step reference. Both must give the same bits, and
// every page must have taken the fast route: one it gave up on would be
// decoded by the reference, whose bits would then be compared with
// themselves.
void expect_page_reference_bits(const std::vector<std::uint8_t>& bytes, const std::string& what) {
    const std::uint64_t handed_over = decode::reference_route_pages();
    const DecodedDem dem = decode::decode_dem(bytes).value();
    EXPECT_EQ(decode::reference_route_pages() - handed_over, 0u) << what << ": pages the fast route gave up on";
    const auto prefix = format::parse_prefix(bytes).value();
    const auto pages = format::validate_pages(bytes, prefix.header, prefix.entries).value();
    const std::uint32_t tile = prefix.header.tile_size;
    for (const PageView& page : pages) {
        const auto heights = decode::decode_page(page, prefix.header.base_only()).value();
        for (std::uint32_t r = 0; r < page.entry.height; ++r)
            for (std::uint32_t c = 0; c < page.entry.width; ++c) {
                const std::size_t at =
                    (std::size_t{page.entry.tile_y} * tile + r) * dem.width + std::size_t{page.entry.tile_x} * tile + c;
                ASSERT_EQ(std::bit_cast<std::uint32_t>(dem.values[at]),
                          std::bit_cast<std::uint32_t>(heights[std::size_t{r} * page.entry.width + c]))
                    << what << " page " << page.entry.tile_x << "," << page.entry.tile_y;
            }
    }
}

TEST(RoundTrip, RandomGridsStayWithinEpsilon) {
    std::mt19937 rng(2024);
    std::uniform_int_distribution<std::uint32_t> size(1, 150);
    const float epsilons[] = {0.001f, 0.01f, 0.1f, 0.5f, 1.0f, 10.0f};
    for (int trial = 0; trial < 60; ++trial) {
        const std::uint32_t w = size(rng), h = size(rng);
        const auto source = random_grid(rng, w, h);
        const float eps = epsilons[trial % 6];
        const bool progressive = trial % 3 != 0;
        EncodeOptions opts = testing::options(eps, progressive);
        opts.tile_size = static_cast<std::uint16_t>(trial % 4 == 0 ? 1 + trial % 64 : 64);
        const auto bytes = encode::encode_dem_with_threads(source, w, h, opts, 3);
        ASSERT_TRUE(bytes.ok()) << bytes.error().text();
        const auto dem = decode::decode_dem(*bytes, eps);
        ASSERT_TRUE(dem.ok()) << dem.error().text();
        ASSERT_EQ(dem->values.size(), source.size());
        std::vector<std::uint8_t> base;
        if (progressive) base = encode::base_only_stream(*bytes).value();
        const auto coarse = progressive ? decode::decode_dem(base).value() : *dem;
        for (std::size_t i = 0; i < source.size(); ++i) {
            if (std::isnan(source[i])) {
                ASSERT_TRUE(std::isnan(dem->values[i]) && std::isnan(coarse.values[i])) << trial << " " << i;
                continue;
            }
            ASSERT_LE(std::fabs(dem->values[i] - source[i]), eps) << "trial " << trial << " sample " << i;
            ASSERT_LE(std::fabs(coarse.values[i] - source[i]), eps * 4.0f) << "trial " << trial << " sample " << i;
        }
    }
}

TEST(RoundTrip, WholeGridDecodeEqualsPageByPageReference) {
    std::mt19937 rng(77);
    for (int trial = 0; trial < 24; ++trial) {
        const std::uint32_t w = 20 + 13 * trial, h = 150 - 5 * trial;
        const auto source = random_grid(rng, w, h);
        EncodeOptions opts = testing::options(trial % 2 ? 0.05f : 2.0f, trial % 3 != 0);
        opts.predictor_ablation = trial % 5 == 4;
        auto bytes = encode::encode_dem_with_threads(source, w, h, opts, 2).value();
        if (trial % 4 == 1 && opts.progressive) bytes = encode::base_only_stream(bytes).value();
        expect_page_reference_bits(bytes, "trial " + std::to_string(trial));
    }
}

// The calling thread held to one of its cores for the life of the object,
// so that the decoder sees one usable core.
class OneCore {
public:
    OneCore() {
        CPU_ZERO(&all_);
        sched_getaffinity(0, sizeof all_, &all_);
        cpu_set_t one;
        CPU_ZERO(&one);
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
            if (CPU_ISSET(cpu, &all_)) {
                CPU_SET(cpu, &one);
                break;
            }
        sched_setaffinity(0, sizeof one, &one);
    }
    ~OneCore() { sched_setaffinity(0, sizeof all_, &all_); }
    OneCore(const OneCore&) = delete;
    OneCore& operator=(const OneCore&) = delete;

private:
    cpu_set_t all_;
};

TEST(RoundTrip, RefinedPagesInBatchesOfEveryCountEqualThePageByPageReference) {
    // Progressive grids of 7 to 42 pages, whose batches step their base and
    // fine layers together (up to six pages) or apart (more), with edge
    // pages of about the interior's size (batched with it) and far smaller
    // (batched apart), at a fine bound (fine layers of few symbols, base
    // layers of many) and a coarse one (few symbols in both).
    struct Case {
        std::uint32_t width, height;
        std::uint16_t tile;
    };
    const Case cases[] = {
        {7 * 16, 16, 16},          {8 * 16, 16, 16},           {11 * 16 + 5, 16, 16},  {13 * 16, 16, 16},
        {4 * 16 + 12, 3 * 16 + 12, 16}, {5 * 16 + 13, 4 * 16 + 11, 16}, {6 * 16 + 1, 5 * 16 + 1, 16},
        {3 * 64 + 50, 2 * 64 + 20, 64},
    };
    // On one core, the decoder takes the pages in whole batches; on more, a
    // grid this small is shared out to threads a few pages each.
    OneCore one_core;
    std::mt19937 rng(4242);
    for (const Case& c : cases)
        for (const float eps : {0.02f, 1.0f}) {
            const auto source = random_grid(rng, c.width, c.height);
            EncodeOptions opts = testing::options(eps, true);
            opts.tile_size = c.tile;
            const auto bytes = encode::encode_dem_with_threads(source, c.width, c.height, opts, 2).value();
            expect_page_reference_bits(bytes, std::to_string(c.width) + "x" + std::to_string(c.height) + " tile " +
                                                  std::to_string(c.tile) + " eps " + std::to_string(eps));
        }
}

// The grid coded single-layer and progressive (and its base-only stream)
// decodes to the bits of the page-by-page reference.
void expect_both_layouts_match_the_page_reference(const std::vector<float>& source, std::uint32_t w, std::uint32_t h,
                                                  float eps, const std::string& what) {
    for (const bool progressive : {false, true}) {
        const auto bytes = encode::encode_dem_with_threads(source, w, h, testing::options(eps, progressive), 2).value();
        expect_page_reference_bits(bytes, what + (progressive ? ", progressive" : ""));
        if (progressive) expect_page_reference_bits(encode::base_only_stream(bytes).value(), what + ", base only");
    }
}

TEST(RoundTrip, PagesWithFewEscapesEqualThePageByPageReference) {
    // A few nodata holes and spikes (heights near 3e5 at eps 0.001, many of
    // which the lattice cannot hold within the bound: raw escapes) among
    // smooth terrain: the rows around an escape are predicted from fewer
    // neighbours, the rows away from it as a plain prefix sum, and the fine
    // layer has escapes where the base has none and the other way round.
    struct Case {
        const char* what;
        std::uint32_t hole_every;   // 0: none
        std::uint32_t spike_every;  // 0: none
        float eps;
    };
    const Case cases[] = {
        {"holes", 89, 0, 0.05f},
        {"spikes", 0, 1031, 0.001f},
        {"holes and spikes", 397, 211, 0.001f},
        {"an escape on the first row and column", 64 * 64 + 1, 0, 0.05f},
    };
    for (const Case& c : cases) {
        const std::uint32_t w = 150, h = 140;
        std::vector<float> source(std::size_t{w} * h);
        for (std::uint32_t y = 0; y < h; ++y)
            for (std::uint32_t x = 0; x < w; ++x) {
                const std::size_t i = std::size_t{y} * w + x;
                float z = 40.0f + 30.0f * std::sin(0.05f * x) * std::cos(0.07f * y);
                if (c.spike_every && i % c.spike_every == 7) z = 300000.0f + 0.03125f * static_cast<float>(i % 301);
                if (c.hole_every && i % c.hole_every == 0) z = std::nanf("");
                source[i] = z;
            }
        expect_both_layouts_match_the_page_reference(source, w, h, c.eps, c.what);
    }
}

TEST(RoundTrip, PagesBeyondTheFastRangeEqualThePageByPageReference) {
    // Lattice values past 2^28 (heights of 3e8 at eps 0.5, a steep tilt
    // under the plane predictor) leave the decoder's wrapping-arithmetic
    // route; the careful route must still give the reference bits.
    struct Case {
        const char* what;
        float base, tilt;
        bool progressive;
    };
    const Case cases[] = {
        {"high lattice, single layer", 3.0e8f, 0.0f, false},
        {"high lattice, progressive", 3.0e8f, 0.0f, true},
        {"steep tilt crossing zero", -2.9e8f, 9.0e6f, false},
    };
    for (const Case& c : cases) {
        const std::uint32_t w = 130, h = 70;
        std::vector<float> source(std::size_t{w} * h);
        for (std::uint32_t y = 0; y < h; ++y)
            for (std::uint32_t x = 0; x < w; ++x)
                source[std::size_t{y} * w + x] = c.base + c.tilt * static_cast<float>(x + y) + 40.0f * std::sin(0.2f * x);
        const auto bytes = encode::encode_dem_with_threads(source, w, h, testing::options(0.5f, c.progressive), 2).value();
        expect_page_reference_bits(bytes, c.what);
    }
}

// A 150 x 140 grid of heights and the step it is coded at.
struct CodedGrid {
    const char* what;
    float eps;
    float (*height_at)(std::uint32_t x, std::uint32_t y);
};

// Every grid, single-layer and progressive (and its base-only stream), decodes
// to the bits of the page-by-page reference.
template <std::size_t N>
void expect_grids_match_the_page_reference(const CodedGrid (&cases)[N]) {
    for (const CodedGrid& c : cases) {
        const std::uint32_t w = 150, h = 140;
        std::vector<float> source(std::size_t{w} * h);
        for (std::uint32_t y = 0; y < h; ++y)
            for (std::uint32_t x = 0; x < w; ++x) source[std::size_t{y} * w + x] = c.height_at(x, y);
        expect_both_layouts_match_the_page_reference(source, w, h, c.eps, c.what);
    }
}

// Up to 12.75 m of noise, from a hash of the position.
float strip_noise(std::uint32_t x, std::uint32_t y) {
    return static_cast<float>((x * 7919u + y * 104729u) * 2654435761u >> 24) * 0.05f;
}

TEST(RoundTrip, PagesOfRunsEqualThePageByPageReference) {
    // Repeated residuals are stored as runs between stretches of one-byte
    // codes: short runs of zero (flat shelves between noisy strips), runs
    // that end a page's last row, runs longer than a one-byte length, runs
    // of a small and of a large non-zero residual (a twisted surface,
    // z = c x y, whose Lorenzo residual is c everywhere off the first row
    // and column) and runs of nodata.
    const CodedGrid cases[] = {
        {"short runs of zero", 0.05f,
         [](std::uint32_t x, std::uint32_t y) { return x % 16 < 5 ? 100.0f + strip_noise(x, y) : 100.0f; }},
        {"runs ending a page", 0.05f,
         [](std::uint32_t x, std::uint32_t y) { return x % 64 < 58 ? 100.0f + strip_noise(x, y) : 100.0f; }},
        {"runs longer than a byte's length", 0.05f,
         [](std::uint32_t x, std::uint32_t y) { return (y * 64 + x) % 301 == 0 ? 100.0f + strip_noise(x, y) : 100.0f; }},
        {"runs of a small residual", 0.05f,
         [](std::uint32_t x, std::uint32_t y) {
             return (x % 16 < 3 ? strip_noise(x, y) : 0.0f) + 0.3f * static_cast<float>(x * y);
         }},
        {"runs of a large residual", 0.01f,
         [](std::uint32_t x, std::uint32_t y) {
             return (x % 32 < 3 ? strip_noise(x, y) : 0.0f) + 5.0f * static_cast<float>(x * y);
         }},
        {"runs of nodata", 0.05f,
         [](std::uint32_t x, std::uint32_t y) { return x % 16 < 7 ? 100.0f + strip_noise(x, y) : std::nanf(""); }},
    };
    expect_grids_match_the_page_reference(cases);
}

// Up to 64 m of noise, from a hash of the position.
float wide_noise(std::uint32_t x, std::uint32_t y) {
    return static_cast<float>((x * 40503u + y * 2654435761u) * 2246822519u >> 16) * (64.0f / 65536.0f);
}

TEST(RoundTrip, PagesOfMixedCodeLengthsEqualThePageByPageReference) {
    // Noise that a fine step resolves gives residuals of one- and two-byte
    // codes in about equal numbers, which the decoder reads a block of codes
    // at a time; a block that meets a run, a nodata or a raw code, or a code
    // of three bytes (noise at a very fine step), hands over to the general
    // reader, which must pick up exactly where the blocks left off.
    const CodedGrid cases[] = {
        {"one- and two-byte codes", 0.1f, [](std::uint32_t x, std::uint32_t y) { return 500.0f + wide_noise(x, y); }},
        // A two-byte code every hundred or so, as coarse noise gives.
        {"one-byte codes and a few two-byte ones", 0.1f,
         [](std::uint32_t x, std::uint32_t y) {
             return 500.0f + 0.03f * wide_noise(x, y) + ((x * 31 + y * 17) % 211 == 0 ? 40.0f : 0.0f);
         }},
        {"and three-byte codes", 0.002f, [](std::uint32_t x, std::uint32_t y) { return 500.0f + wide_noise(x, y); }},
        {"and runs", 0.1f,
         [](std::uint32_t x, std::uint32_t y) { return x % 23 < 6 ? 500.0f : 500.0f + wide_noise(x, y); }},
        {"and nodata", 0.1f,
         [](std::uint32_t x, std::uint32_t y) {
             return (x * 31 + y * 17) % 97 == 0 ? std::nanf("") : 500.0f + wide_noise(x, y);
         }},
        {"and raw samples", 0.001f,
         [](std::uint32_t x, std::uint32_t y) {
             return (x * 31 + y * 17) % 89 == 0 ? 3.0e5f + 0.03125f * static_cast<float>(x)
                                                : 500.0f + 0.05f * wide_noise(x, y);
         }},
    };
    expect_grids_match_the_page_reference(cases);
}

}  // namespace
}  // namespace qv::formats::height_codec
