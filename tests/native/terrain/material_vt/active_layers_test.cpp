// Which families a frame's settings turn on, and the sources they need.
#include "terrain/material_vt/active_layers.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>

namespace qv::terrain::material_vt {
namespace {

terrain::params::TerrainVTSettingsNative section(std::vector<std::string> families, bool enabled = true) {
    terrain::params::TerrainVTSettingsNative s;
    s.enabled = enabled;
    for (auto& f : families) s.layers.push_back(terrain::params::TerrainVTLayerNative{.family = std::move(f)});
    return s;
}

TEST(ActiveLayersTest, EnabledSectionsNeedKnownFamiliesEachOnce) {
    struct Case {
        std::vector<std::string> families;
        bool enabled;
        const char* message;  // nullptr: accepted
        std::size_t layers;
    };
    const Case cases[] = {
        {{"Albedo", "bogus"}, false, nullptr, 0},  // off: nothing is read
        {{}, true, "enabled terrain VT requires at least one family", 0},
        {{"albedo", "Albedo"}, true,
         "terrain VT requested unsupported family 'Albedo'; supported families are albedo, normal, mask", 0},
        {{"albedo", "mask", "albedo"}, true, "terrain VT requested duplicate family 'albedo'", 0},
        {{"mask", "albedo"}, true, nullptr, 2},
    };
    for (const Case& c : cases) {
        auto layers = active_layers(section(c.families, c.enabled));
        if (c.message) {
            ASSERT_FALSE(layers.ok()) << c.message;
            EXPECT_EQ(layers.error().message(), c.message);
        } else {
            ASSERT_TRUE(layers.ok());
            ASSERT_EQ(layers->size(), c.layers);
            if (c.layers == 2) {
                EXPECT_EQ((*layers)[0].family, "mask");  // given order kept
            }
        }
    }
}

TEST(ActiveLayersTest, EachActiveFamilyNeedsASourcePerMaterialUnlessAStoreIsBound) {
    std::set<std::pair<std::uint32_t, std::string>> registered{{0, "albedo"}, {1, "albedo"}, {2, "albedo"}};
    const HasRegisteredSource has = [&](std::uint32_t m, std::string_view f) {
        return registered.count({m, std::string(f)}) != 0;
    };
    const auto albedo = section({"albedo"});
    auto six = validate_requested_sources(albedo, 6, false, has);  // materials 0..3 are required
    ASSERT_FALSE(six.ok());
    EXPECT_EQ(six.error().message(),
              "terrain VT: family 'albedo' requested but no source registered for material 3; refusing to render "
              "with corrupted PBR");
    EXPECT_TRUE(validate_requested_sources(albedo, 3, false, has).ok());
    EXPECT_TRUE(validate_requested_sources(section({"normal"}), 0, true, has).ok());
    auto zero = validate_requested_sources(section({"normal"}), 0, false, has);  // material 0 only
    ASSERT_FALSE(zero.ok());
    EXPECT_NE(zero.error().message().find("family 'normal'"), std::string::npos);
    auto bad = validate_requested_sources(section({"rough"}), 1, true, has);
    ASSERT_FALSE(bad.ok());  // the family check comes first, store or not
}

}  // namespace
}  // namespace qv::terrain::material_vt
