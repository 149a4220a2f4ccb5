// Lorenzo pages that hold a few escapes (heights the lattice cannot hold,
// nodata holes) decode on the fast route to the bits of the step-by-step
// page decoder, on the vector route and on the baseline, wherever the
// escapes sit: at a row's start or end, in a page's first or last row, side
// by side or one under another, under and beside each other's rows; and a
// damaged page gives the same result either way.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <random>
#include <utility>
#include <vector>

#include "formats/height_codec/container.hpp"
#include "formats/height_codec/decode.hpp"
#include "formats/height_codec/encode.hpp"
#include "formats/height_codec/vector_decode.hpp"
#include "sample_grids.hpp"

// A namespace of its own: the test files are built together.
namespace qv::formats::height_codec::escape_pages {
namespace {

using Bytes = std::vector<std::uint8_t>;

using testing::ScalarDecoding;

constexpr std::uint32_t kTile = 64;

// An escape: where in every page (x, y within the page) and what it holds.
enum Kind {
    kRaw,     // a height no lattice height is within the bound of, in either layer
    kNodata,  // a hole
    kCoarse,  // a height the base layer cannot hold (its bound is half its
              // step) and the fine layer can: an escape of the base layer alone
};
struct Escape {
    std::uint32_t x, y;
    Kind kind;
};

// Whether no height float(k) × step is within `bound` of z, for the
// lattice indices around z / step.
bool off_lattice(float z, float step, float bound) {
    const float q = std::floor(z / step);
    for (const float k : {q - 1.0f, q, q + 1.0f, q + 2.0f})
        if (std::fabs(k * step - z) <= bound) return false;
    return true;
}

// A height from z up near half-way between two base lattice heights (step
// 8 ε, bound 4 ε) that the base lattice misses by a rounding while a fine
// one (step 2 ε, bound ε) holds it; z itself if the search finds none (the
// page then holds one escape fewer).
float coarse_escape_near(float z, float epsilon) {
    const float base_step = 8.0f * epsilon;
    const float ulp = std::numeric_limits<float>::epsilon() * z;
    const float first = std::floor(z / base_step);
    for (float k = first; k < first + 10000.0f; k += 1.0f)
        for (const float nudge : {0.0f, 1.0f, -1.0f, 2.0f, -2.0f}) {
            const float candidate = std::nextafter((k + 0.5f) * base_step, 0.0f) + nudge * ulp;
            if (off_lattice(candidate, base_step, 4.0f * epsilon) && !off_lattice(candidate, 2.0f * epsilon, epsilon))
                return candidate;
        }
    return z;
}

struct EscapeCase {
    const char* what;
    std::vector<Escape> escapes;
};

// Hills 3 km up with sensor noise of 0.3 m (Lorenzo pages; a coarse layer's
// bound is half its step, so a few heights that round to a float just past
// it are escapes in the base layer only, about one a page up there), the
// escapes of the case put into every page; pages at the grid's right and
// bottom edges are narrower and shorter, so their rows end in part of a
// vector.
std::vector<float> grid_with(const EscapeCase& c, std::uint32_t width, std::uint32_t height, float epsilon) {
    std::vector<float> v = testing::hills(width, height, 7);
    std::mt19937 rng(41);
    std::normal_distribution<float> noise(0.0f, 0.3f);
    for (float& z : v) z += 3000.0f + noise(rng);
    for (std::uint32_t ty = 0; ty < height; ty += kTile)
        for (std::uint32_t tx = 0; tx < width; tx += kTile) {
            const std::uint32_t pw = std::min(kTile, width - tx), ph = std::min(kTile, height - ty);
            for (const Escape& e : c.escapes) {
                // Page-relative positions past a short page's edge count from
                // its far side, so that "last row" is the last row there too.
                const std::uint32_t x = e.x < pw ? e.x : pw - 1 - (kTile - 1 - e.x) % pw;
                const std::uint32_t y = e.y < ph ? e.y : ph - 1 - (kTile - 1 - e.y) % ph;
                float& z = v[std::size_t{ty + y} * width + tx + x];
                z = e.kind == kNodata ? std::nanf("")
                    : e.kind == kRaw  ? 1.0e7f + 2.0f * static_cast<float>(x + 3 * y)
                                      : coarse_escape_near(z, epsilon);
            }
        }
    return v;
}

std::vector<std::uint32_t> bits_of(const DecodedDem& dem) {
    std::vector<std::uint32_t> bits(dem.values.size());
    std::memcpy(bits.data(), dem.values.data(), 4 * bits.size());
    return bits;
}

// The heights page by page from the step-by-step decoder.
std::vector<std::uint32_t> reference_bits(const Bytes& bytes) {
    const auto prefix = format::parse_prefix(bytes).value();
    const auto pages = format::validate_pages(bytes, prefix.header, prefix.entries).value();
    std::vector<std::uint32_t> bits(std::size_t{prefix.header.width} * prefix.header.height);
    const std::uint32_t tile = prefix.header.tile_size;
    for (const PageView& page : pages) {
        const auto heights = decode::decode_page(page, prefix.header.base_only()).value();
        for (std::uint32_t r = 0; r < page.entry.height; ++r)
            for (std::uint32_t c = 0; c < page.entry.width; ++c)
                bits[(std::size_t{page.entry.tile_y} * tile + r) * prefix.header.width +
                     std::size_t{page.entry.tile_x} * tile + c] =
                    std::bit_cast<std::uint32_t>(heights[std::size_t{r} * page.entry.width + c]);
    }
    return bits;
}

TEST(EscapePages, LorenzoPagesWithEscapesGiveTheReferenceBitsOnEitherRoute) {
    const bool avx2 = [] {
        ::unsetenv(kScalarDecodeVariable);
        return avx2_decoding_enabled();
    }();
    const EscapeCase cases[] = {
        {"none placed: the base layer's own", {}},
        {"base layer only: at a row's start", {{0, 10, kCoarse}}},
        {"base layer only: at a row's end", {{63, 20, kCoarse}}},
        {"base layer only: first and last samples", {{0, 0, kCoarse}, {63, 63, kCoarse}}},
        {"base layer only: in the first and last rows", {{30, 0, kCoarse}, {40, 63, kCoarse}}},
        {"base layer only: side by side", {{5, 30, kCoarse}, {6, 30, kCoarse}}},
        {"base layer only: one under another", {{9, 30, kCoarse}, {9, 31, kCoarse}}},
        {"base layer only: right-under, rows two apart", {{9, 30, kCoarse}, {10, 31, kCoarse}, {50, 33, kCoarse}}},
        {"base layer only: many", {{3, 3, kCoarse}, {50, 3, kCoarse}, {8, 18, kCoarse}, {60, 44, kCoarse},
                                    {0, 45, kCoarse}, {34, 63, kCoarse}}},
        {"in both layers", {{9, 30, kCoarse}, {20, 31, kRaw}}},
        {"at a row's start", {{0, 10, kRaw}}},
        {"at a row's end", {{63, 20, kRaw}}},
        {"in the first row", {{30, 0, kRaw}}},
        {"at the first sample", {{0, 0, kRaw}}},
        {"in the last row", {{40, 63, kRaw}}},
        {"at the last sample", {{63, 63, kRaw}}},
        {"side by side", {{5, 30, kRaw}, {6, 30, kRaw}}},
        {"one under another", {{9, 30, kRaw}, {9, 31, kRaw}}},
        {"in rows two apart", {{9, 30, kRaw}, {40, 32, kRaw}}},
        {"right-under", {{9, 30, kRaw}, {10, 31, kRaw}}},
        {"either side of the eighth sample", {{7, 30, kRaw}, {8, 30, kRaw}, {15, 31, kNodata}, {16, 32, kRaw}}},
        {"right-under across the eighth sample", {{7, 40, kRaw}, {8, 41, kRaw}, {56, 41, kCoarse}, {55, 42, kRaw}}},
        {"nodata at a row's start and end", {{0, 12, kNodata}, {63, 12, kNodata}}},
        {"nodata in the first and last rows", {{17, 0, kNodata}, {17, 63, kNodata}}},
        {"nodata beside a raw height", {{20, 40, kNodata}, {21, 40, kRaw}}},
        {"many in a page", {{3, 3, kRaw}, {50, 3, kRaw}, {7, 17, kNodata}, {8, 18, kRaw}, {60, 44, kRaw},
                            {0, 45, kRaw}, {33, 62, kNodata}, {34, 63, kRaw}}},
    };
    for (const EscapeCase& c : cases) {
        for (const auto& [width, height] : {std::pair{192u, 128u}, std::pair{141u, 77u}}) {
            for (const float epsilon : {0.1f, 0.03f}) {
                const std::vector<float> source = grid_with(c, width, height, epsilon);
                for (const bool progressive : {true, false}) {
                    const Bytes container =
                        testing::encoded(source, width, height, testing::options(epsilon, progressive));
                    std::vector<Bytes> streams{container};
                    if (progressive) streams.push_back(encode::base_only_stream(container).value());
                    for (std::size_t s = 0; s < streams.size(); ++s) {
                        SCOPED_TRACE(std::string(c.what) + ", " + std::to_string(width) + " wide, eps " +
                                     std::to_string(epsilon) +
                                     (progressive ? (s ? ", base only" : ", progressive") : ", single layer"));
                        const std::vector<std::uint32_t> reference = reference_bits(streams[s]);
                        const std::uint64_t handed_over = decode::reference_route_pages();
                        const std::vector<std::uint32_t> fast = bits_of(decode::decode_dem(streams[s]).value());
                        EXPECT_EQ(decode::reference_route_pages(), handed_over) << "pages the fast route gave up on";
                        std::vector<std::uint32_t> baseline;
                        {
                            ScalarDecoding scalar;
                            baseline = bits_of(decode::decode_dem(streams[s]).value());
                        }
                        EXPECT_EQ(decode::reference_route_pages(), handed_over);
                        ASSERT_EQ(fast.size(), reference.size());
                        std::size_t fast_differ = 0, baseline_differ = 0;
                        for (std::size_t i = 0; i < reference.size(); ++i) {
                            fast_differ += fast[i] != reference[i];
                            baseline_differ += baseline[i] != reference[i];
                        }
                        EXPECT_EQ(fast_differ, 0u) << (avx2 ? "vector route" : "baseline route");
                        EXPECT_EQ(baseline_differ, 0u) << "baseline route";
                    }
                }
            }
        }
    }
}

// Pages where escapes are a few in every row, not a few a page: integer
// heights above 512 at eps 0.05 (each odd one misses the base lattice, step
// 0.4, by a float rounding: a quarter of the base samples escape),
// centimetre heights at eps 0.05 (a twentieth of the fine samples sit half
// way between two fine heights and escape), and heights past 2^28 lattice
// steps with nodata holes in every row, whose rows the range check sends to
// the exact scan. Every route gives the step-by-step decoder's bits.
TEST(EscapePages, PagesWithEscapesInEveryRowGiveTheReferenceBits) {
    const std::uint32_t width = 160, height = 100;
    std::mt19937 rng(53);
    std::uniform_int_distribution<int> step(-3, 3);
    std::vector<float> integers(std::size_t{width} * height), centimetres(integers.size()), far(integers.size());
    int walk = 700;
    for (std::size_t i = 0; i < integers.size(); ++i) {
        walk = std::clamp(walk + step(rng), 520, 1000);
        integers[i] = static_cast<float>(walk);
        centimetres[i] = static_cast<float>(walk * 100 + 5 * step(rng)) / 100.0f;
        far[i] = i % 37 == 5 ? std::nanf("") : static_cast<float>((1 << 28) + 32 * walk);
    }
    const struct {
        const char* what;
        const std::vector<float>& grid;
        float epsilon;
    } cases[] = {{"integer heights", integers, 0.05f},
                 {"centimetre heights", centimetres, 0.05f},
                 {"heights past 2^28 steps with holes", far, 0.5f}};
    for (const auto& c : cases) {
        for (const bool progressive : {true, false}) {
            const Bytes container = testing::encoded(c.grid, width, height, testing::options(c.epsilon, progressive));
            std::vector<Bytes> streams{container};
            if (progressive) streams.push_back(encode::base_only_stream(container).value());
            for (std::size_t s = 0; s < streams.size(); ++s) {
                SCOPED_TRACE(std::string(c.what) +
                             (progressive ? (s ? ", base only" : ", progressive") : ", single layer"));
                const std::vector<std::uint32_t> reference = reference_bits(streams[s]);
                const std::uint64_t handed_over = decode::reference_route_pages();
                EXPECT_EQ(bits_of(decode::decode_dem(streams[s]).value()), reference);
                {
                    ScalarDecoding scalar;
                    EXPECT_EQ(bits_of(decode::decode_dem(streams[s]).value()), reference);
                }
                EXPECT_EQ(decode::reference_route_pages(), handed_over) << "pages the fast route gave up on";
            }
        }
    }
}

// Bytes of pages with escapes changed (checksums mended, so that the page
// decoders see them): both routes give the same heights or the same error,
// and heights the step-by-step decoder gives too.
TEST(EscapePages, DamagedPagesWithEscapesGiveTheSameResultEitherWay) {
    const EscapeCase spikes{"spikes", {{0, 10, kRaw}, {63, 20, kRaw}, {30, 0, kNodata}, {9, 40, kRaw}}};
    const std::uint32_t width = 192, height = 128;
    const std::vector<float> source = grid_with(spikes, width, height, 0.1f);
    for (const bool progressive : {true, false}) {
        const Bytes container = testing::encoded(source, width, height, testing::options(0.1f, progressive));
        const auto prefix = format::parse_prefix(container).value();
        for (int trial = 0; trial < 24; ++trial) {
            SCOPED_TRACE(std::string(progressive ? "progressive" : "single layer") + ", trial " +
                         std::to_string(trial));
            Bytes bytes = container;
            const PageIndexEntry& e = prefix.entries[static_cast<std::size_t>(trial) % prefix.entries.size()];
            // Past the page's header, into its layers.
            const std::size_t at = e.payload_offset + 32 + (static_cast<std::size_t>(trial) * 7919u) %
                                                                (e.payload_length > 40 ? e.payload_length - 32 : 1);
            bytes[std::min<std::size_t>(at, e.payload_offset + e.payload_length - 1)] ^=
                static_cast<std::uint8_t>(1u << (trial % 8));
            const Bytes rewritten = testing::with_page_checksums(bytes);
            const auto fast = decode::decode_dem(rewritten);
            QvxzResult<DecodedDem> baseline = [&] {
                ScalarDecoding scalar;
                return decode::decode_dem(rewritten);
            }();
            ASSERT_EQ(fast.ok(), baseline.ok());
            if (fast) {
                EXPECT_EQ(bits_of(*fast), bits_of(*baseline));
                EXPECT_EQ(bits_of(*fast), reference_bits(rewritten));
            } else {
                EXPECT_EQ(fast.error().text(), baseline.error().text());
            }
        }
    }
}

}  // namespace
}  // namespace qv::formats::height_codec::escape_pages
