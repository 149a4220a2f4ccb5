// The sources' identity that a cached terrain frame is keyed on: empty
// without sources, and different after any change that alters what a
// source would draw.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "terrain/material_vt/sources_identity.hpp"

namespace qv::terrain::material_vt {
namespace {

std::vector<std::uint8_t> solid(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint32_t texels) {
    std::vector<std::uint8_t> px;
    for (std::uint32_t i = 0; i < texels; ++i) px.insert(px.end(), {r, g, b, 255});
    return px;
}

TEST(MaterialVtSourcesIdentityTest, EmptyWithoutSourcesAndAfterClear) {
    TerrainMaterialVT vt;
    EXPECT_TRUE(sources_identity(vt.sources).empty());
    ASSERT_TRUE(vt.register_source(0, "albedo", solid(200, 10, 10, 16), 4, 4, {0.5f, 0.5f, 0.5f, 1.0f}));
    EXPECT_FALSE(sources_identity(vt.sources).empty());
    vt.clear_sources();
    EXPECT_TRUE(sources_identity(vt.sources).empty());
}

TEST(MaterialVtSourcesIdentityTest, EveryDrawnDifferenceChangesIt) {
    struct Change {
        const char* name;
        std::uint32_t material;
        const char* family;
        std::uint8_t red;
        float fallback_red;
        bool same;  // expected to keep the identity
    };
    const auto base = [] {
        TerrainMaterialVT vt;
        EXPECT_TRUE(vt.register_source(0, "albedo", solid(200, 10, 10, 16), 4, 4, {0.5f, 0.5f, 0.5f, 1.0f}));
        return vt;
    };
    const std::vector<std::uint8_t> reference = sources_identity(base().sources);
    for (const Change& c : {
             Change{"same image again", 0, "albedo", 200, 0.5f, true},
             Change{"other texels", 0, "albedo", 20, 0.5f, false},
             Change{"other fallback", 0, "albedo", 200, 0.25f, false},
             Change{"added normal source", 0, "normal", 200, 0.5f, false},
             Change{"added second material", 1, "albedo", 200, 0.5f, false},
         }) {
        TerrainMaterialVT vt = base();
        ASSERT_TRUE(vt.register_source(c.material, c.family, solid(c.red, 10, 10, 16), 4, 4,
                                       {c.fallback_red, 0.5f, 0.5f, 1.0f}));
        EXPECT_EQ(sources_identity(vt.sources) == reference, c.same) << c.name;
    }
}

}  // namespace
}  // namespace qv::terrain::material_vt
