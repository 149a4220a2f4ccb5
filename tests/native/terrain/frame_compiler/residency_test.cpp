#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "terrain/frame_compiler/camera_mode.hpp"
#include "terrain/frame_compiler/canonical_json.hpp"
#include "terrain/frame_compiler/residency.hpp"
#include "foundation/memory/registry.hpp"

namespace qv::terrain::frame_compiler {
namespace {

using Pages = std::set<VidovezResidencyRecord>;

// A 16 x 16 tile texture rendered at 1024 x 1024, one albedo source.
Json description() {
    return parse_json_text(R"({"virtual_size_px":[4096,4096],"tile_size":256,"max_mip_levels":8,
        "render_size":[1024,1024],"terrain_span":1000,"camera_mode":"orbit","camera_target":[0,0,0],
        "camera_distance":500,"fov_deg":45,"sources":[{"family_slot":0,"material_index":2}]})")
        .value();
}

Result<Pages> pages_of(const Json& vt) {
    auto parsed = parse_virtual_texture(Json{{"virtual_texture", vt}});
    if (!parsed) return unexpected(std::move(parsed).error());
    return std::move(parsed->pages);
}

std::string error_of(const Json& vt) {
    const auto result = pages_of(vt);
    return result.ok() ? std::string("(accepted)") : result.error().message();
}

TEST(Residency, WholeTextureFootprintSelectsTheMatchingLevelAndAncestors) {
    const Pages pages = pages_of(description()).value();
    ASSERT_EQ(pages.size(), 21u);
    std::size_t per_level[5] = {};
    for (const auto& page : pages) {
        EXPECT_EQ(page.family_slot, 0u);
        EXPECT_EQ(page.material_index, 2u);
        ASSERT_GE(page.mip_level, 2u);
        ASSERT_LE(page.mip_level, 4u);
        ++per_level[page.mip_level];
    }
    EXPECT_EQ(per_level[2], 16u);
    EXPECT_EQ(per_level[3], 4u);
    EXPECT_EQ(per_level[4], 1u);
    const std::string text = canonical_json_string(residency_entries(pages)).value();
    // Ordered by x, then y, then level.
    const std::string first_pages = R"([{"family_slot":0,"material_index":2,"mip_level":2,"x":0,"y":0},)"
                                    R"({"family_slot":0,"material_index":2,"mip_level":3,"x":0,"y":0},)"
                                    R"({"family_slot":0,"material_index":2,"mip_level":4,"x":0,"y":0},)"
                                    R"({"family_slot":0,"material_index":2,"mip_level":2,"x":0,"y":1},)";
    EXPECT_EQ(text.substr(0, first_pages.size()), first_pages);
}

TEST(Residency, AbsentOrNullGivesNoPages) {
    EXPECT_TRUE(parse_virtual_texture(Json::object()).value().pages.empty());
    EXPECT_TRUE(pages_of(nullptr).value().empty());
    Json no_sources = description();
    no_sources["sources"] = Json::array();
    EXPECT_TRUE(pages_of(no_sources).value().empty());
}

TEST(Residency, DuplicateSourcesGiveEachPageOnce) {
    Json vt = description();
    vt["sources"].push_back(vt["sources"][0]);
    vt["sources"].push_back(Json{{"family_slot", 1}, {"material_index", 2}, {"ignored", "x"}});
    EXPECT_EQ(pages_of(vt).value().size(), 42u);
}

TEST(Residency, OneAllowedLevelKeepsEveryPageAtLevelZero) {
    Json vt = description();
    vt["max_mip_levels"] = 1;
    const Pages pages = pages_of(vt).value();
    EXPECT_EQ(pages.size(), 256u);
    for (const auto& page : pages) EXPECT_EQ(page.mip_level, 0u);
}

TEST(Residency, MeshCameraSeesOnlyItsFootprint) {
    Json vt = description();
    vt["camera_mode"] = "mesh";
    vt["fov_deg"] = 10;
    vt["camera_distance"] = 100;
    const Pages pages = pages_of(vt).value();
    // A narrow view around the centre: the four middle tiles at the finest
    // level needed, plus their ancestors.
    ASSERT_FALSE(pages.empty());
    EXPECT_LT(pages.size(), 21u);
    for (const auto& page : pages) {
        if (page.mip_level == 0) {
            EXPECT_GE(page.x, 6u);
            EXPECT_LE(page.x, 9u);
        }
    }
}

TEST(Residency, CameraModesAndNorthUp) {
    EXPECT_TRUE(is_mesh_camera_mode("MESH"));
    EXPECT_TRUE(is_mesh_camera_mode("  mesh \t"));
    EXPECT_TRUE(is_mesh_camera_mode("mesh:zup:north"));
    EXPECT_FALSE(is_mesh_camera_mode("meshes"));
    EXPECT_FALSE(is_mesh_camera_mode("orbit"));
    EXPECT_TRUE(is_north_up_camera_mode("mesh: North :ZUP"));
    EXPECT_FALSE(is_north_up_camera_mode("mesh:zup"));
    EXPECT_FALSE(is_north_up_camera_mode("zup:north"));

    Json north = description();
    north["camera_mode"] = "mesh:zup:north";
    north["camera_target"] = Json::array({0, 100, 0});
    north["fov_deg"] = 20;
    Json plain = north;
    plain["camera_mode"] = "mesh";
    plain["camera_target"] = Json::array({0, -100, 0});
    EXPECT_EQ(pages_of(north).value(), pages_of(plain).value());
    plain["camera_target"] = Json::array({0, 100, 0});
    EXPECT_NE(pages_of(north).value(), pages_of(plain).value());
}

TEST(Residency, TargetHeightHasNoEffect) {
    Json vt = description();
    vt["camera_mode"] = "mesh";
    Json high = vt;
    high["camera_target"] = Json::array({0, 0, 12345.5});
    EXPECT_EQ(pages_of(vt).value(), pages_of(high).value());
}

TEST(Residency, FootprintOutsideTheTextureAddsNoPagesButSourcesAreChecked) {
    Json vt = description();
    vt["camera_mode"] = "mesh";
    vt["camera_target"] = Json::array({5000, 5000, 0});
    vt["fov_deg"] = 1;
    // Clamped onto the corner tile at the finest level, with its ancestors.
    const Pages corner = pages_of(vt).value();
    ASSERT_EQ(corner.size(), 5u);
    EXPECT_EQ(*corner.begin(), (VidovezResidencyRecord{0, 2, 0, 0, 4}));
    EXPECT_EQ(*corner.rbegin(), (VidovezResidencyRecord{0, 2, 15, 15, 0}));
    vt["camera_target"] = Json::array({0, 0, 0});
    vt["sources"] = Json::array({Json{{"family_slot", 0}}});
    EXPECT_EQ(error_of(vt), "compiled frame missing field 'material_index'");
}

TEST(Residency, EmptyRenderSizeCountsAsOnePixel) {
    Json vt = description();
    vt["render_size"] = Json::array({0, 0});
    const Pages whole = pages_of(vt).value();
    ASSERT_EQ(whole.size(), 1u);  // one pixel sees the coarsest level only
    EXPECT_EQ(whole.begin()->mip_level, 4u);
    vt["camera_mode"] = "mesh";
    EXPECT_TRUE(pages_of(vt).ok());
}

TEST(Residency, Refusals) {
    const auto with = [](const char* key, Json value) {
        Json vt = description();
        vt[key] = std::move(value);
        return vt;
    };
    const auto without = [](const char* key) {
        Json vt = description();
        vt.erase(key);
        return vt;
    };
    EXPECT_EQ(error_of(Json::array()), "scene.virtual_texture must be an object or null");
    EXPECT_EQ(error_of(without("virtual_size_px")), "compiled frame missing field 'virtual_size_px'");
    EXPECT_EQ(error_of(with("virtual_size_px", 5)), "virtual_texture.virtual_size_px must be an array");
    Json three = with("virtual_size_px", Json::array({1, 2, 3}));
    three.erase("tile_size");
    EXPECT_EQ(error_of(three), "virtual_texture.virtual_size_px must have 2 elements");
    EXPECT_EQ(error_of(with("virtual_size_px", Json::array({1.0, 2}))),
              "compiled frame field 'virtual_texture.virtual_size_px[0]' must be a non-negative integer");
    EXPECT_EQ(error_of(with("virtual_size_px", Json::array({1, -2}))),
              "compiled frame field 'virtual_texture.virtual_size_px[1]' must be a non-negative integer");
    EXPECT_EQ(error_of(without("tile_size")), "compiled frame missing field 'tile_size'");
    EXPECT_EQ(error_of(with("max_mip_levels", "8")),
              "compiled frame field 'virtual_texture.max_mip_levels' must be a non-negative integer");
    EXPECT_EQ(error_of(without("render_size")), "compiled frame missing field 'render_size'");
    EXPECT_EQ(error_of(with("render_size", Json::array({1}))), "virtual_texture.render_size must have 2 elements");
    EXPECT_EQ(error_of(with("render_size", "1x1")), "virtual_texture.render_size must be an array");
    EXPECT_EQ(error_of(with("terrain_span", nullptr)),
              "compiled frame field 'virtual_texture.terrain_span' must be a number");
    EXPECT_EQ(error_of(with("camera_mode", 1)), "virtual_texture.camera_mode must be a string");
    EXPECT_EQ(error_of(with("camera_target", Json::array({0, 0}))),
              "virtual_texture.camera_target must have 3 elements");
    EXPECT_EQ(error_of(with("camera_target", Json::array({0, 0, "up"}))),
              "compiled frame field 'virtual_texture.camera_target[2]' must be a number");
    EXPECT_EQ(error_of(without("fov_deg")), "compiled frame missing field 'fov_deg'");
    EXPECT_EQ(error_of(with("sources", Json::object())), "virtual_texture.sources must be an array");
    EXPECT_EQ(error_of(with("sources", Json::array({Json{{"family_slot", 0}, {"material_index", 0}}, 7}))),
              "virtual_texture.sources[1] must be an object");
    EXPECT_EQ(error_of(with("sources", Json::array({Json{{"family_slot", -1}, {"material_index", 0}}}))),
              "compiled frame field 'virtual_texture.sources.family_slot' must be a non-negative integer");
    // Integers are used as their low 32 bits.
    EXPECT_EQ(error_of(with("tile_size", 4294967296ull)),
              "virtual_texture tile_size and virtual_size_px must be non-zero");
    EXPECT_EQ(error_of(with("virtual_size_px", Json::array({0, 5}))),
              "virtual_texture tile_size and virtual_size_px must be non-zero");
    EXPECT_EQ(error_of(with("max_mip_levels", 0)), "virtual_texture.max_mip_levels must be non-zero");
}

TEST(Residency, GridTooWideForTileIndicesIsRefused) {
    Json vt = description();
    vt["virtual_size_px"] = Json::array({4294967295u, 1});
    vt["tile_size"] = 1;
    vt["max_mip_levels"] = 1;
    EXPECT_EQ(error_of(vt), "virtual_texture has more than 2147483648 tiles per axis at mip level 0");
}

// The description's pages counted and booked before they are built: the
// booking is refused when the budget lacks room for them, by one byte as
// much as by gigabytes, and nothing is built then.

std::uint64_t host_visible_now() { return foundation::memory::ResourceRegistry::global().get_metrics().host_visible_bytes; }

// Books host-visible memory until `room` bytes are left under the limit.
foundation::memory::ResourceHandle leave_room(std::uint64_t room) {
    return foundation::memory::tracked_host_allocation(foundation::memory::kHostVisibleLimitBytes - host_visible_now() - room, "test filler")
        .value();
}

std::string booking_refusal(std::uint64_t pages, std::uint64_t current) {
    return "virtual_texture residency of " + std::to_string(pages) +
           " pages: Memory budget exceeded: allocation 'vidovez.residency_pages' requesting " +
           std::to_string(pages * kResidencyPageBuildBytes) +
           " bytes would exceed the 512 MiB host-visible limit (current: " + std::to_string(current) + " bytes)";
}

TEST(ResidencyBooking, CountsEveryDescriptionExactly) {
    struct Case {
        const char* name;
        Json vt;
    };
    const auto with = [](std::initializer_list<std::pair<const char*, Json>> changes) {
        Json vt = description();
        for (const auto& [key, value] : changes) vt[key] = value;
        return vt;
    };
    const Json two_sources = Json::array({Json{{"family_slot", 0}, {"material_index", 2}},
                                          Json{{"family_slot", 0}, {"material_index", 2}},
                                          Json{{"family_slot", 1}, {"material_index", 2}}});
    const Case cases[] = {
        {"whole texture", description()},
        {"repeated and distinct sources", with({{"sources", two_sources}})},
        {"one level", with({{"max_mip_levels", 1}})},
        {"narrow mesh view", with({{"camera_mode", "mesh"}, {"fov_deg", 10}, {"camera_distance", 100}})},
        {"off-centre mesh view", with({{"camera_mode", "mesh"}, {"fov_deg", 7}, {"camera_target", {130, -250, 0}}})},
        {"corner", with({{"camera_mode", "mesh"}, {"fov_deg", 1}, {"camera_target", {5000, 5000, 0}}})},
        {"odd tile grid", with({{"virtual_size_px", {3000, 1900}}, {"tile_size", 100}, {"render_size", {700, 300}}})},
        {"one pixel", with({{"render_size", {0, 0}}})},
    };
    for (const Case& c : cases) {
        const Pages pages = pages_of(c.vt).value();
        ASSERT_FALSE(pages.empty()) << c.name;
        const std::uint64_t needed = pages.size() * kResidencyPageBuildBytes;
        {
            const foundation::memory::ResourceHandle filler = leave_room(needed);
            const auto booked = parse_virtual_texture(Json{{"virtual_texture", c.vt}});
            ASSERT_TRUE(booked.ok()) << c.name << ": " << booked.error().full_text();
            EXPECT_EQ(booked->pages, pages) << c.name;
            ASSERT_TRUE(booked->booking.has_value());
            EXPECT_EQ(booked->booking->size(), needed) << c.name;
        }
        const foundation::memory::ResourceHandle filler = leave_room(needed - 1);
        const std::uint64_t current = host_visible_now();
        const auto refused = pages_of(c.vt);
        ASSERT_FALSE(refused.ok()) << c.name;
        EXPECT_EQ(refused.error().kind(), ErrorKind::Budget);
        EXPECT_TRUE(refused.error().full_text().starts_with(booking_refusal(pages.size(), current)))
            << c.name << ": " << refused.error().full_text();
        EXPECT_EQ(host_visible_now(), current) << "a refusal books nothing";
    }
}

TEST(ResidencyBooking, IsHeldWithThePagesAndNotMadeForNone) {
    const std::uint64_t before = host_visible_now();
    {
        const auto pages = parse_virtual_texture(Json{{"virtual_texture", description()}}).value();
        EXPECT_EQ(host_visible_now(), before + 21 * kResidencyPageBuildBytes);
    }
    EXPECT_EQ(host_visible_now(), before);
    Json no_sources = description();
    no_sources["sources"] = Json::array();
    EXPECT_FALSE(parse_virtual_texture(Json{{"virtual_texture", no_sources}}).value().booking.has_value());
    EXPECT_FALSE(parse_virtual_texture(Json::object()).value().booking.has_value());
}

TEST(ResidencyBooking, RunawayPageCountsAreRefusedBeforeAnyPageIsMade) {
    // Tiles of one texel: the level matching the image has 4096 x 4096
    // tiles, 22369621 pages with their ancestors, whatever the virtual size.
    const auto runaway = [](std::uint64_t virtual_size, std::uint64_t render_size) {
        Json vt = description();
        vt["tile_size"] = 1;
        vt["max_mip_levels"] = 32;
        vt["virtual_size_px"] = Json::array({virtual_size, virtual_size});
        vt["render_size"] = Json::array({render_size, render_size});
        return vt;
    };
    const std::uint64_t current = host_visible_now();
    for (const std::uint64_t size : {std::uint64_t{4096}, std::uint64_t{1} << 31}) {
        const auto refused = pages_of(runaway(size, 4096));
        ASSERT_FALSE(refused.ok()) << size;
        EXPECT_TRUE(refused.error().full_text().starts_with(booking_refusal(22369621, current)))
            << refused.error().full_text();
    }
    // Rendered as large as the texture: level 0, of which 2^31 - 1 columns
    // and rows are addressable, and every coarser level whole. More bytes
    // than the books can count, refused under either policy.
    auto& registry = foundation::memory::ResourceRegistry::global();
    for (const auto policy : {foundation::memory::BudgetPolicy::Enforce, foundation::memory::BudgetPolicy::Warn}) {
        registry.set_policy(policy);
        const auto refused = pages_of(runaway(std::uint64_t{1} << 31, std::uint64_t{1} << 31));
        registry.set_policy(foundation::memory::BudgetPolicy::Enforce);
        ASSERT_FALSE(refused.ok());
        EXPECT_EQ(refused.error().kind(), ErrorKind::Budget);
        EXPECT_EQ(refused.error().full_text(),
                  "virtual_texture residency of 6148914686941549910 pages: their memory exceeds "
                  "18446744073709551615 bytes");
    }
    // Sources multiply the count past what 64 bits hold.
    Json many = runaway(std::uint64_t{1} << 31, std::uint64_t{1} << 31);
    for (std::uint32_t slot = 1; slot < 4; ++slot) many["sources"].push_back(Json{{"family_slot", slot}, {"material_index", 2}});
    EXPECT_EQ(pages_of(many).error().full_text(),
              "virtual_texture residency of 18446744073709551615 or more pages: their memory exceeds "
              "18446744073709551615 bytes");
    EXPECT_EQ(host_visible_now(), current);
}

TEST(ResidencyBooking, TheWarnPolicyLogsAndBuildsPastTheBudget) {
    auto& registry = foundation::memory::ResourceRegistry::global();
    const foundation::memory::ResourceHandle filler = leave_room(0);
    registry.set_policy(foundation::memory::BudgetPolicy::Warn);
    const auto pages = pages_of(description());
    registry.set_policy(foundation::memory::BudgetPolicy::Enforce);
    ASSERT_TRUE(pages.ok()) << pages.error().full_text();
    EXPECT_EQ(pages->size(), 21u);
}

}  // namespace
}  // namespace qv::terrain::frame_compiler
