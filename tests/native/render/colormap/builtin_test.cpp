/*
 * Checks the built-in colour ramps against known colours, from the lookup of a name to the bytes
 * of each ramp. A name goes either to map_name_to_type, which gives its code, or to
 * decode_png_rgba8, which gives 256 RGBA entries; both refuse an unknown name with the same
 * message. Two ramps are compared at sample points, while terrain is checked in full: its listed
 * entries exactly, and the entries between them against straight lines.
 */
#include "render/colormap/builtin.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstddef>
#include <iterator>
#include <string>

namespace qv::render::colormap {
namespace {

// Alpha is left out, since the opacity test covers it. The bytes are widened to int so that a
// failed comparison prints numbers instead of characters. Entry i starts at byte 4 * i, and i must
// be below 256 for a full ramp.
std::array<int, 3> ramp_entry(const std::vector<std::uint8_t>& ramp, std::size_t i) {
    return {ramp[4 * i], ramp[4 * i + 1], ramp[4 * i + 2]};
}

TEST(BuiltinColormaps, NamesMapToTheirCodesExactly) {
    EXPECT_EQ(SUPPORTED, (std::array<std::string_view, 3>{"viridis", "magma", "terrain"}));
    EXPECT_EQ(*map_name_to_type("viridis"), ColormapType::Viridis);
    EXPECT_EQ(*map_name_to_type("magma"), ColormapType::Magma);
    EXPECT_EQ(*map_name_to_type("terrain"), ColormapType::Terrain);
    EXPECT_EQ(static_cast<std::uint32_t>(ColormapType::Terrain), 2u);
    // Case, a trailing space and the empty name each make a different name: the lookup neither
    // trims nor folds case. The message quotes the name as given, so the stray space stays visible
    // between the quotes.
    for (const char* name : {"Viridis", "viridis ", "", "jet"}) {
        auto type = map_name_to_type(name);
        ASSERT_FALSE(type.ok()) << name;
        EXPECT_EQ(type.error().kind(), ErrorKind::InvalidArgument);
        EXPECT_EQ(type.error().message(),
                  "Unknown colormap '" + std::string(name) + "'. Supported: viridis, magma, terrain");
    }
}

TEST(BuiltinColormaps, EachRampIs256OpaqueEntries) {
    for (std::string_view name : SUPPORTED) {
        auto ramp = decode_png_rgba8(name);
        ASSERT_TRUE(ramp.ok()) << name << ": " << ramp.error().display();
        // The size has to hold before the loop, which indexes up to byte 4 * 255 + 3 = 1023.
        ASSERT_EQ(ramp->size(), kRampBytes) << name;
        for (std::size_t i = 0; i < kRampEntries; ++i) ASSERT_EQ((*ramp)[4 * i + 3], 255) << name << " " << i;
    }
    EXPECT_EQ(decode_png_rgba8("Magma").error().message(),
              "Unknown colormap 'Magma'. Supported: viridis, magma, terrain");
}

TEST(BuiltinColormaps, RampsHoldThePublishedEntries) {
    const struct {
        std::string_view name;
        std::size_t index;
        std::array<int, 3> rgb;
    } cases[] = {
        {"viridis", 0, {68, 1, 84}},      {"viridis", 64, {58, 82, 139}},   {"viridis", 128, {32, 144, 140}},
        {"viridis", 192, {94, 201, 97}},  {"viridis", 255, {253, 231, 36}}, {"magma", 0, {0, 0, 3}},
        {"magma", 64, {80, 18, 123}},     {"magma", 128, {182, 54, 121}},   {"magma", 192, {251, 136, 97}},
        {"magma", 255, {251, 252, 191}},
    };
    // Levels are compared exactly, so a ramp that is resampled or rounded another way fails even
    // when it looks the same.
    for (const auto& c : cases) EXPECT_EQ(ramp_entry(*decode_png_rgba8(c.name), c.index), c.rgb) << c.name << "[" << c.index << "]";
}

// The listed entries of the hypsometric ramp: deep blue through blue and
// teal to green, then brown, tan and grey to white.
struct TerrainEntry {
    std::size_t index;
    std::array<int, 3> rgb;
};
// Indices must ascend from 0 to 255: the line test below takes each neighbouring pair as a
// segment, and a gap at either end would leave entries unchecked.
constexpr TerrainEntry kTerrainEntries[] = {
    {0, {0, 0, 127}},       {32, {0, 56, 185}},     {64, {0, 101, 126}},    {96, {0, 140, 34}},
    {128, {31, 177, 0}},    {160, {129, 115, 0}},   {176, {160, 89, 19}},   {192, {179, 139, 100}},
    {208, {198, 190, 180}}, {224, {217, 217, 217}}, {255, {255, 255, 255}},
};

TEST(BuiltinColormaps, TheTerrainRampHoldsItsListedEntriesExactly) {
    const auto ramp = *decode_png_rgba8("terrain");
    for (const TerrainEntry& e : kTerrainEntries) EXPECT_EQ(ramp_entry(ramp, e.index), e.rgb) << "terrain[" << e.index << "]";
}

// Between two listed entries every channel stays within half a level of the
// straight line joining them (it is that line, rounded half up).
TEST(BuiltinColormaps, TheTerrainRampFollowsStraightLinesBetweenItsEntries) {
    const auto ramp = *decode_png_rgba8("terrain");
    for (std::size_t k = 0; k + 1 < std::size(kTerrainEntries); ++k) {
        const TerrainEntry& lo = kTerrainEntries[k];
        const TerrainEntry& hi = kTerrainEntries[k + 1];
        // Both ends of the segment are skipped, as the listed entries have their own test.
        for (std::size_t i = lo.index + 1; i < hi.index; ++i) {
            const double t = static_cast<double>(i - lo.index) / static_cast<double>(hi.index - lo.index);
            const auto entry = ramp_entry(ramp, i);
            for (std::size_t c = 0; c < 3; ++c) {
                const double line = lo.rgb[c] + t * (hi.rgb[c] - lo.rgb[c]);
                // Adding 0.5 and truncating rounds half up, as no channel is negative. Entry 80
                // lies halfway between 64 and 96, so its green is 101 + 0.5 * 39 = 120.5, which
                // becomes 121.
                EXPECT_EQ(entry[c], static_cast<int>(line + 0.5)) << "terrain[" << i << "] channel " << c;
            }
        }
    }
}

}  // namespace
}  // namespace qv::render::colormap
