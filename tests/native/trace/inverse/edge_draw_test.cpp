// The edge term's draw: its domain checks, its dependence on exactly the
// seed and the sun-direction bits, and a slice coordinate strictly inside
// the height field.
#include "trace/inverse/edge_draw.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>

namespace qv::trace::inverse {
namespace {

// A 16 x 16 image over an 8 x 8 height field, 16 replicates.
EdgeDrawDomain small_draw_domain() {
    EdgeDrawDomain d;
    d.width = d.height = 16;
    d.dem_w = d.dem_h = 8;
    d.frames = 3;
    d.spp = 4;
    d.replicates = 16;
    d.seed = 1234;
    d.sun_dir = {0.3f, 0.9f, -0.2f};
    d.spacing = {1.5f, 0.75f};
    return d;
}

// The slice coordinate is compared by its bit pattern, so a difference in the last bit counts and
// 0.0 is not equal to -0.0.
bool same_draw(const EdgeDraw& a, const EdgeDraw& b) {
    return a.pixel == b.pixel && a.replicate == b.replicate && a.frame == b.frame && a.sample == b.sample &&
           a.axis == b.axis && std::bit_cast<std::uint64_t>(a.c) == std::bit_cast<std::uint64_t>(b.c);
}

// One set of sizes and the outcome expected of it. The name becomes the suffix of the generated
// test, so it has to be unique and alphanumeric.
struct DomainCase {
    const char* name;
    std::uint32_t width, height, dem_w, dem_h;
    const char* message;  // nullptr: accepted
};

class EdgeDrawDomains : public ::testing::TestWithParam<DomainCase> {};

// Only the four sizes vary here. Seed, sun, spacing and the other counts keep the values of
// small_draw_domain, so a refusal can be put down to the sizes.
TEST_P(EdgeDrawDomains, ChecksTheDomainBeforeDrawing) {
    const auto& c = GetParam();
    auto d = small_draw_domain();
    d.width = c.width;
    d.height = c.height;
    d.dem_w = c.dem_w;
    d.dem_h = c.dem_h;
    auto drawn = draw_edge_sample(d);
    if (c.message == nullptr) {
        ASSERT_TRUE(drawn.ok()) << drawn.error().message();
        EXPECT_LT(drawn.value().pixel, static_cast<std::uint64_t>(c.width) * c.height);
    } else {
        ASSERT_FALSE(drawn.ok());
        EXPECT_EQ(drawn.error().message(), c.message);
    }
}

constexpr const char* kEmptyDomain = "inverse edge draw has an empty discrete domain";
constexpr const char* kPixelRange = "inverse event pixel index exceeds shader u32 range";

// The last two cases differ by a single pixel: 65535 x 65537 is 2^32 - 1 pixels and is accepted,
// 65536 x 65536 is 2^32 pixels and is refused. The field sizes turn at two points, the fewest that
// leave a cell for the slice to fall in.
INSTANTIATE_TEST_SUITE_P(
    Cases, EdgeDrawDomains,
    ::testing::Values(DomainCase{"ZeroWidth", 0, 16, 8, 8, kEmptyDomain},
                      DomainCase{"ZeroHeight", 16, 0, 8, 8, kEmptyDomain},
                      DomainCase{"OneColumnField", 16, 16, 1, 8, kEmptyDomain},
                      DomainCase{"OneRowField", 16, 16, 8, 1, kEmptyDomain},
                      DomainCase{"EmptyBeforePixelRange", 0, 0xFFFFFFFFu, 1, 1, kEmptyDomain},
                      DomainCase{"SmallestField", 1, 1, 2, 2, nullptr},
                      DomainCase{"LargestPixelIndex", 65535, 65537, 8, 8, nullptr},
                      DomainCase{"PixelIndexPastU32", 65536, 65536, 8, 8, kPixelRange}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(EdgeDraw, TheSameSeedAndSunBitsGiveTheSameDrawAndEverySunBitChangesIt) {
    const auto d = small_draw_domain();
    auto first = draw_edge_sample(d);
    auto again = draw_edge_sample(d);
    ASSERT_TRUE(first.ok() && again.ok());
    EXPECT_TRUE(same_draw(first.value(), again.value()));

    // Flipping through the integer pattern reaches sign, exponent and lowest mantissa bits alike,
    // 96 variants in all. A change too small to matter as a direction must still alter the draw,
    // and one differing field is enough to show it.
    for (int component = 0; component < 3; ++component) {
        for (int bit = 0; bit < 32; ++bit) {
            auto flipped = d;
            const std::uint32_t bits = std::bit_cast<std::uint32_t>(d.sun_dir[component]) ^ (1u << bit);
            flipped.sun_dir[component] = std::bit_cast<float>(bits);
            auto other = draw_edge_sample(flipped);
            ASSERT_TRUE(other.ok());
            EXPECT_FALSE(same_draw(first.value(), other.value())) << component << " bit " << bit;
        }
    }
    auto reseeded = d;
    reseeded.seed ^= 1u;
    EXPECT_FALSE(same_draw(first.value(), draw_edge_sample(reseeded).value()));
}

TEST(EdgeDraw, EveryDrawStaysInItsRangesAndTheSliceStrictlyInsideTheField) {
    auto d = small_draw_domain();
    std::set<std::uint64_t> replicates, frames, samples;
    int along_z = 0;
    // The seeds are a fixed run of integers, so the counts checked after the loop come out the
    // same on each run.
    for (std::uint32_t seed = 0; seed < 10000; ++seed) {
        d.seed = seed;
        auto drawn = draw_edge_sample(d);
        ASSERT_TRUE(drawn.ok());
        const auto& e = drawn.value();
        ASSERT_LT(e.pixel, 256u);
        ASSERT_LT(e.replicate, 16u);
        ASSERT_LT(e.frame, 3u);
        ASSERT_LT(e.sample, 4u);
        ASSERT_LE(e.axis, 1u);
        replicates.insert(e.replicate);
        frames.insert(e.frame);
        samples.insert(e.sample);
        // The axis is 0 or 1, so this sum counts the draws with axis 1.
        along_z += e.axis;
        // x grid lines at -5.25 + 1.5 i, z grid lines at -2.625 + 0.75 j, i, j in 0..7.
        const double first = e.axis == 1 ? -5.25 : -2.625;
        // Axis 1 is bounded by the x lines and axis 0 by the z lines. The two spacings differ, so
        // a coordinate scaled by the wrong one could leave the narrower z range, for example 4.0
        // against a limit of 2.625.
        const double last = e.axis == 1 ? 5.25 : 2.625;
        ASSERT_GT(e.c, first) << seed;
        ASSERT_LT(e.c, last) << seed;
    }
    EXPECT_EQ(replicates.size(), 16u);
    EXPECT_EQ(frames.size(), 3u);
    EXPECT_EQ(samples.size(), 4u);
    // An even split of 10000 draws expects 5000 with a standard deviation of 50, so these bounds
    // lie ten deviations out on either side.
    EXPECT_GT(along_z, 4500);
    EXPECT_LT(along_z, 5500);
}

TEST(EdgeDraw, TheExtremeDrawsStillGiveASliceStrictlyInsideTheField) {
    struct Grid {
        std::uint32_t points;
        float spacing;
    };
    // The grids run from a single cell (2 points) to 1024 cells, and 0.1f has no exact binary
    // value, so rounding in the far end is covered too.
    for (const Grid g : {Grid{8, 1.0f}, Grid{2, 1.0f}, Grid{3, 0.1f}, Grid{1025, 30.0f}}) {
        const double first = edge_grid_origin(g.points, g.spacing);
        const double last = first + static_cast<double>(g.points - 1) * static_cast<double>(g.spacing);
        // These words probe both ends and the middle. 0x7ff sets just the 11 bits by which a
        // 64-bit word exceeds a double's 53-bit significand, and the all-ones word rounds up to
        // 2^64 when converted to double, which could otherwise land on the last grid line.
        for (std::uint64_t draw : {std::uint64_t{0}, std::uint64_t{0x7ff}, ~std::uint64_t{0}, ~std::uint64_t{0} >> 1}) {
            const double c = edge_slice_coordinate(draw, g.points, g.spacing);
            EXPECT_GT(c, first) << g.points << " " << draw;
            EXPECT_LT(c, last) << g.points << " " << draw;
        }
    }
}

}  // namespace
}  // namespace qv::trace::inverse
