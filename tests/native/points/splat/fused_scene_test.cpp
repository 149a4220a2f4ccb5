/*
 * Checks the parameters of a fused scene and then the scene's own intake of page sources.
 * Arguments go through fusion_params, which turns names into a policy and a model index; the
 * tables then change fields of the resulting defaults and expect an exact message from validate or
 * FusedScene::create. Sources are fakes made by source_of, with page counts and a logical total
 * chosen by the test. Where two faults meet, the expected message fixes which check comes first.
 * Scene memory is followed through the global allocation ledger.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "fake_page_source.hpp"
#include "foundation/memory/ledger.hpp"
#include "points/splat/fused_scene.hpp"
#include "points/splat/fusion_params.hpp"

namespace qv::points::splat {
namespace {

using testing::FakePageSource;
using testing::unit_meta;

constexpr float kSceneNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kSceneInf = std::numeric_limits<float>::infinity();

// Valid parameters from untouched arguments. Table rows work on a fresh copy, so a change in one
// row cannot leak into the next.
FusionParams defaults() { return fusion_params(FusionArguments{}).value(); }

TEST(FusionParams, NamesMapToPolicyAndModel) {
    struct Case {
        std::string_view brdf;
        std::uint32_t index;
    };
    // Some models answer to two names: ggx and cook_torrance_ggx both give 4, the two beckmann
    // names 5 and the two disney names 6. The numbers matter beyond this test, since the uniform
    // record carries the index itself.
    for (const Case c : {Case{"lambert", 0}, {"phong", 1}, {"blinn_phong", 2}, {"oren_nayar", 3}, {"ggx", 4},
                         {"cook_torrance_ggx", 4}, {"beckmann", 5}, {"cook_torrance_beckmann", 5}, {"disney", 6},
                         {"disney_principled", 6}, {"ashikhmin_shirley", 7}, {"ward", 8}, {"toon", 9},
                         {"minnaert", 10}}) {
        FusionArguments arguments;
        arguments.brdf = c.brdf;
        arguments.roughness = 0.3f;
        arguments.metallic = 0.7f;
        arguments.policy = "progressive";
        const auto params = fusion_params(arguments);
        ASSERT_TRUE(params.ok()) << c.brdf;
        EXPECT_EQ(params->shading.brdf, c.index) << c.brdf;
        EXPECT_EQ(params->shading.metallic, 0.7f);
        EXPECT_EQ(params->shading.roughness, 0.3f);
        EXPECT_EQ(params->shading.sheen + params->shading.clearcoat + params->shading.subsurface +
                      params->shading.anisotropy + params->shading._pad,
                  0.0f);
        EXPECT_EQ(params->paging_policy, PagingPolicy::Progressive);
    }
    // These values come from default arguments, among them the exact policy.
    const FusionParams fixed = defaults();
    EXPECT_EQ(fixed.transmittance_epsilon, 0.001f);
    EXPECT_EQ(fixed.restir_defensive_floor, 0.25f);
    EXPECT_EQ(fixed.fog_phase_g, 0.0f);
    EXPECT_EQ(fixed.paging_policy, PagingPolicy::Exact);
}

TEST(FusionParams, UnknownNamesArePolicyFirst) {
    struct Case {
        std::string_view policy;
        std::string_view brdf;
        std::string message;
    };
    // Lists one name per model in index order, 0 to 10. Short forms such as ggx are accepted but
    // not mentioned.
    const std::string models =
        "; expected lambert, phong, blinn_phong, oren_nayar, cook_torrance_ggx, cook_torrance_beckmann, disney, "
        "ashikhmin_shirley, ward, toon or minnaert";
    // Names must match in case, so Exact and GGX fail. The first row has two wrong names and
    // reports the policy. The offending name is quoted with escapes: a quote, a backslash and a
    // newline come back as backslash sequences, which keeps the message on one line.
    const Case cases[] = {
        {"Exact", "Lambert", "unknown paging policy \"Exact\"; expected 'exact' or 'progressive'"},
        {"exact", "Lambert", "unknown brdf \"Lambert\"" + models},
        {"exact", "GGX", "unknown brdf \"GGX\"" + models},
        {"exact", "a\"b\\c\n", "unknown brdf \"a\\\"b\\\\c\\n\"" + models},
        {"", "lambert", "unknown paging policy \"\"; expected 'exact' or 'progressive'"},
    };
    for (const auto& c : cases) {
        FusionArguments arguments;
        arguments.policy = c.policy;
        arguments.brdf = c.brdf;
        const auto params = fusion_params(arguments);
        ASSERT_FALSE(params.ok());
        // A bad name is InvalidArgument, whereas a bad value found by validate is of kind Render.
        EXPECT_EQ(params.error().kind(), ErrorKind::InvalidArgument);
        EXPECT_EQ(params.error().message(), c.message);
    }
}

// Closed interval ends are tried as values that pass: the sun radius takes 0 and 5 but not 5.0001,
// and capacity takes 1 and 65536 but not 0 or 65537. Model index 12 passes although the named
// models stop at 10.
TEST(FusionParams, ValidateChecksInOrder) {
    struct Case {
        const char* name;
        std::function<void(FusionParams&)> change;
        const char* message;  // nullptr: passes
    };
    // Negative zero is not above 0, so kappa refuses it and the message keeps the sign. It does
    // count as >= 0, so the bias factors and the fog density accept it.
    const Case cases[] = {
        {"kappa -0", [](FusionParams& p) { p.kappa = -0.0f; }, "splat kappa must be finite and > 0, got -0"},
        {"kappa inf", [](FusionParams& p) { p.kappa = kSceneInf; }, "splat kappa must be finite and > 0, got inf"},
        {"radius 1e-7 passes", [](FusionParams& p) { p.lidar_radius = 1e-7f; }, nullptr},
        {"radius NaN", [](FusionParams& p) { p.lidar_radius = kSceneNaN; },
         "LiDAR sphelet radius must be finite and > 0, got NaN"},
        {"opacity 0", [](FusionParams& p) { p.lidar_opacity = 0; }, "LiDAR opacity must be in (0, 1], got 0"},
        {"opacity 1 passes", [](FusionParams& p) { p.lidar_opacity = 1; }, nullptr},
        {"epsilon 0.5", [](FusionParams& p) { p.transmittance_epsilon = 0.5f; },
         "transmittance epsilon must be in (0, 0.5), got 0.5"},
        {"occlusion 0", [](FusionParams& p) { p.ibl_occlusion_distance = 0; },
         "environment occlusion distance must be finite and > 0"},
        {"sun 0 passes", [](FusionParams& p) { p.sun_angular_radius_deg = 0; }, nullptr},
        {"sun 5 passes", [](FusionParams& p) { p.sun_angular_radius_deg = 5; }, nullptr},
        {"sun 5.0001", [](FusionParams& p) { p.sun_angular_radius_deg = 5.0001f; },
         "sun angular radius must be in [0, 5] degrees, got 5.0001"},
        {"floor 0", [](FusionParams& p) { p.restir_defensive_floor = 0; },
         "ReSTIR defensive floor must be in (0, 1], got 0"},
        {"bias -0 passes", [](FusionParams& p) { p.splat_self_bias_sigmas = -0.0f; }, nullptr},
        {"bias -1", [](FusionParams& p) { p.lidar_self_bias_radii = -1; },
         "self-shadow bias factors must be finite and >= 0"},
        {"model 12 passes", [](FusionParams& p) { p.shading.brdf = 12; }, nullptr},
        {"model 13", [](FusionParams& p) { p.shading.brdf = 13; }, "unknown BRDF model index 13"},
        {"falloff -3 passes", [](FusionParams& p) { p.fog_height_falloff = -3; }, nullptr},
        {"falloff NaN", [](FusionParams& p) { p.fog_height_falloff = kSceneNaN; },
         "fog density must be finite and >= 0 with a finite height falloff"},
        {"density -0 passes", [](FusionParams& p) { p.fog_density = -0.0f; }, nullptr},
        {"capacity 0", [](FusionParams& p) { p.page_capacity = 0; }, "page capacity must be in 1..=65536, got 0"},
        {"capacity 65537", [](FusionParams& p) { p.page_capacity = 65537; },
         "page capacity must be in 1..=65536, got 65537"},
        {"capacity 1 passes", [](FusionParams& p) { p.page_capacity = 1; }, nullptr},
        {"capacity 65536 passes", [](FusionParams& p) { p.page_capacity = 65536; }, nullptr},
        // Every loader thread is started before the first page is asked for.
        {"0 loader threads pass", [](FusionParams& p) { p.loader_threads = 0; }, nullptr},
        {"256 loader threads pass", [](FusionParams& p) { p.loader_threads = 256; }, nullptr},
        {"257 loader threads", [](FusionParams& p) { p.loader_threads = 257; },
         "page loader threads must be at most 256, got 257"},
        {"2^64 - 1 loader threads", [](FusionParams& p) { p.loader_threads = UINT64_MAX; },
         "page loader threads must be at most 256, got 18446744073709551615"},
        // Two faults at once: the earlier check speaks.
        {"kappa before capacity",
         [](FusionParams& p) {
             // Capacity is spoiled first, yet kappa is reported: what counts is the order of the
             // checks in validate, not of the assignments.
             p.page_capacity = 0;
             p.kappa = 0;
         },
         "splat kappa must be finite and > 0, got 0"},
    };
    for (const auto& c : cases) {
        FusionParams params = defaults();
        c.change(params);
        const auto valid = params.validate();
        if (c.message == nullptr) {
            // The streamed text is evaluated only when the expectation fails, so error() is not
            // called on a valid result.
            EXPECT_TRUE(valid.ok()) << c.name << ": " << valid.error().message();
            continue;
        }
        ASSERT_FALSE(valid.ok()) << c.name;
        EXPECT_EQ(valid.error().kind(), ErrorKind::Render) << c.name;
        EXPECT_EQ(valid.error().message(), c.message) << c.name;
    }
}

// Makes one page per entry of counts, holding that many primitives. The logical total is not
// derived from counts; it is whatever the caller passes, such as 0 for the 65536-page source
// below. The label is the prefix of error messages about this source's pages.
std::shared_ptr<FakePageSource> source_of(PageKind kind, std::vector<std::uint32_t> counts, std::string label,
                                          std::uint64_t logical) {
    std::vector<PageMeta> metas;
    for (const auto n : counts) metas.push_back(unit_meta(n, kind));
    auto source = std::make_shared<FakePageSource>(kind, std::move(metas), std::move(label));
    source->logical = logical;
    return source;
}

TEST(FusedScene, GlobalIdsFollowSourceThenPageOrder) {
    // Reads the ledger afresh at each call. The ledger is global, so the test compares with a
    // starting value instead of assuming zero.
    const auto live = [] { return foundation::memory::AllocationLedger::global().totals().live_host_visible_bytes; };
    const std::uint64_t before = live();
    {
        auto scene = FusedScene::create({source_of(PageKind::Splat, {3, 4}, "a", 7),
                                         source_of(PageKind::Point, {1}, "b", 1),
                                         source_of(PageKind::Splat, {}, "c", 0),
                                         source_of(PageKind::Point, {2, 2, 2}, "d", 6)},
                                        defaults());
        ASSERT_TRUE(scene.ok()) << scene.error().message();
        // Source 2 has no pages and so takes no ids: global page 3 is already the first page of
        // source 3. It still counts as one of the four sources.
        const std::vector<std::pair<std::uint32_t, std::uint32_t>> expected{{0, 0}, {0, 1}, {1, 0},
                                                                            {3, 0}, {3, 1}, {3, 2}};
        ASSERT_EQ(scene->index().size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(scene->index()[i].source, expected[i].first);
            EXPECT_EQ(scene->index()[i].page, expected[i].second);
        }
        EXPECT_EQ(scene->metas()[1].count, 4u);
        EXPECT_EQ(scene->metas()[2].kind, PageKind::Point);
        // The sum of the logical totals handed to the sources, 7 + 1 + 0 + 6.
        EXPECT_EQ(scene->logical_primitives(), 14u);
        EXPECT_EQ(scene->sources()->size(), 4u);
        // Six pages at 40 bytes are 240 bytes, booked while the scene lives. The scope closes
        // before the last check so that the scene is gone by then.
        EXPECT_EQ(live() - before, 6u * 40u);
    }
    EXPECT_EQ(live(), before);
}

// An empty source list is valid input, and the terrain-only layout test depends on that.
TEST(FusedScene, NoPagesBuildsAnEmptyScene) {
    auto scene = FusedScene::create({}, defaults());
    ASSERT_TRUE(scene.ok());
    EXPECT_TRUE(scene->index().empty());
    EXPECT_TRUE(scene->metas().empty());
    EXPECT_EQ(scene->logical_primitives(), 0u);
}

TEST(FusedScene, Refusals) {
    // Page 0 is in order and page 1 has a minimum y of 2 above its maximum of 1, so the message
    // has to name page 1.
    const auto bad_box = [] {
        auto source = std::make_shared<FakePageSource>(
            PageKind::Splat, std::vector<PageMeta>{unit_meta(1, PageKind::Splat), {1, {0, 2, 0}, {1, 1, 1}}}, "boxy");
        return source;
    };
    // Comparisons with NaN are false, so a bare test for min > max would let this box through; the
    // check has to catch NaN as well.
    const auto nan_box = [] {
        return std::make_shared<FakePageSource>(
            PageKind::Point, std::vector<PageMeta>{{1, {0, 0, 0}, {1, kSceneNaN, 1}, PageKind::Point}}, "nan");
    };
    struct Case {
        const char* name;
        // A function rather than a ready list, so a row builds its sources only when it runs.
        std::function<PageSources()> sources;
        std::function<void(FusionParams&)> change;
        const char* message;
    };
    // The id space is measured as pages times capacity, not as primitives held: 65536 pages of one
    // primitive each are refused once capacity is 65536, because the product is 2^32. A page must
    // hold at least one primitive and at most the capacity, which is 4096 by default.
    const Case cases[] = {
        {"capacity + 1", [] { return PageSources{source_of(PageKind::Splat, {4, 5}, "src", 9)}; },
         [](FusionParams& p) { p.page_capacity = 4; },
         "src: page 1 holds 5 primitives but a residency slot holds 1..=4; rebuild the source with a matching page "
         "capacity"},
        {"empty page", [] { return PageSources{source_of(PageKind::Splat, {0}, "zero", 0)}; },
         [](FusionParams&) {},
         "zero: page 0 holds 0 primitives but a residency slot holds 1..=4096; rebuild the source with a matching "
         "page capacity"},
        {"min above max", [&] { return PageSources{bad_box()}; }, [](FusionParams&) {},
         "boxy: page 1 has an invalid bounding box"},
        {"NaN bound", [&] { return PageSources{nan_box()}; }, [](FusionParams&) {},
         "nan: page 0 has an invalid bounding box"},
        {"id space",
         [] { return PageSources{source_of(PageKind::Splat, std::vector<std::uint32_t>(65536, 1), "many", 0)}; },
         [](FusionParams& p) { p.page_capacity = 65536; },
         "65536 pages x 65536 primitives exceed the 32-bit primitive id space"},
        {"no splat slots", [] { return PageSources{source_of(PageKind::Splat, {1}, "s", 1)}; },
         [](FusionParams& p) {
             // Both pools are emptied, but the scene has only splat pages, so the message speaks
             // of splat slots.
             p.splat_slots = 0;
             p.point_slots = 0;
         },
         "the scene contains splat pages but the residency pool has no splat slots"},
        {"no point slots",
         [] { return PageSources{source_of(PageKind::Splat, {1}, "s", 1), source_of(PageKind::Point, {1}, "p", 1)}; },
         [](FusionParams& p) { p.point_slots = 0; },
         "the scene contains point pages but the residency pool has no point slots"},
        {"params first", [] { return PageSources{source_of(PageKind::Point, {1}, "p", 1)}; },
         [](FusionParams& p) {
             // The missing point slots would be refused as well; the NaN is reported because
             // parameters are validated before the slots are compared with the pages.
             p.point_slots = 0;
             p.kappa = kSceneNaN;
         },
         "splat kappa must be finite and > 0, got NaN"},
    };
    for (const auto& c : cases) {
        FusionParams params = defaults();
        c.change(params);
        const auto scene = FusedScene::create(c.sources(), params);
        ASSERT_FALSE(scene.ok()) << c.name;
        // Parameter faults and page faults share this kind, so only the message tells them apart.
        EXPECT_EQ(scene.error().kind(), ErrorKind::Render) << c.name;
        EXPECT_EQ(scene.error().message(), c.message) << c.name;
    }
    // One page fewer fits the id space; exactly capacity primitives fit a slot.
    FusionParams params = defaults();
    // 65535 * 65536 is 4294901760, just below 2^32 = 4294967296.
    params.page_capacity = 65536;
    EXPECT_TRUE(FusedScene::create({source_of(PageKind::Splat, std::vector<std::uint32_t>(65535, 65536), "f", 0)},
                                   params)
                    .ok());
}

}  // namespace
}  // namespace qv::points::splat
