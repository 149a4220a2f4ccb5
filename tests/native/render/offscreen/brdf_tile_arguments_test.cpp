// From the tile functions' arguments to a request: model names, the named
// presets (which touch only the fields they name, and log the mapping),
// and the clamps.
#include "render/offscreen/brdf_tile_arguments.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/log_capture.hpp"

namespace qv::render::offscreen::brdf_tile {
namespace {

using qv::testing::LogCapture;

// A valid baseline that names no mode, so each test changes just the arguments it is about. The
// name is held twice: as the caller passed it, for messages, and lower-cased, for lookup.
TileArguments ggx() {
    TileArguments a;
    a.model = {"ggx", "ggx"};
    a.width = a.height = 16;
    return a;
}

TEST(BrdfTileArguments, ModelNamesAreLookedUpLowerCasedAndQuotedAsPassed) {
    // The indices have gaps (0, 1, 4, 6), so a name's place in the list of accepted models does
    // not give its index.
    const std::pair<TileName, std::uint32_t> known[] = {
        {{"LAMBERT", "lambert"}, 0}, {{"Phong", "phong"}, 1}, {{"GGX", "ggx"}, 4}, {{"DISNEY", "disney"}, 6}};
    for (const auto& [name, index] : known) EXPECT_EQ(model_index(name).value(), index) << name.as_passed;
    // Lookup does not trim: a leading space makes " GGX" unknown, and the empty name is refused as
    // well. The message must quote the caller's spelling, space and capitals included.
    for (const TileName& name : {TileName{" GGX", " ggx"}, TileName{"", ""}, TileName{"oren_nayar", "oren_nayar"}}) {
        const auto refused = model_index(name);
        ASSERT_FALSE(refused.ok());
        EXPECT_EQ(refused.error().kind(), ErrorKind::InvalidArgument);
        EXPECT_EQ(refused.error().message(),
                  "Invalid BRDF model '" + name.as_passed + "'. Expected one of: lambert, phong, ggx, disney");
    }
}

TEST(BrdfTileArguments, PresetsSetWhatTheyNameAndKeepTheRest) {
    // One preset applied to a prepared state: flags, angle component and output mode before, and
    // the same three after. Non-default starting values are what reveal a preset that overwrites
    // something it should keep.
    struct Case {
        const char* mode;
        BrdfTileFlags before;
        std::uint32_t angle_before, out_before;
        BrdfTileFlags after;
        std::uint32_t angle_after, out_after;
    };
    // Sets all five view flags plus debug_energy, which is not a view. A view preset has to clear
    // the other views yet leave debug_energy standing.
    BrdfTileFlags all_views;
    all_views.ndf_only = all_views.g_only = all_views.dfg_only = all_views.spec_only = all_views.roughness_visualize =
        true;
    all_views.debug_energy = true;
    BrdfTileFlags only_ndf;
    only_ndf.ndf_only = true;
    only_ndf.debug_energy = true;
    BrdfTileFlags none;
    BrdfTileFlags debug_d;
    debug_d.debug_d = true;
    BrdfTileFlags ndf_and_d;
    ndf_and_d.ndf_only = ndf_and_d.debug_d = true;
    BrdfTileFlags spec_no_nl;
    spec_no_nl.spec_only = spec_no_nl.debug_spec_no_nl = true;
    BrdfTileFlags sweep;
    sweep.debug_angle_sweep = true;
    BrdfTileFlags linear;
    linear.debug_no_srgb = true;
    // The rows show three behaviours. "ndf" and "full" reset the view flags; "d" adds its flag
    // beside an ndf_only that is already set; the angle and colour presets also move a number, as
    // "angle" takes the component from 0 to 2 and "linear" the output mode from 1 to 0.
    const Case cases[] = {
        {"ndf", all_views, 2, 1, only_ndf, 2, 1},
        {"full", all_views, 2, 1, [] { BrdfTileFlags f; f.debug_energy = true; return f; }(), 2, 1},
        {"ndf_only", none, 2, 1, debug_d, 2, 1},  // an alias of "d", not of the ndf view
        {"d", [] { BrdfTileFlags f; f.ndf_only = true; return f; }(), 2, 1, ndf_and_d, 2, 1},
        {"spec_no_nl", none, 2, 1, spec_no_nl, 2, 1},
        {"angle_spec", none, 2, 1, sweep, 0, 1},
        {"angle_diffuse", none, 2, 1, sweep, 1, 1},
        {"angle", none, 0, 1, sweep, 2, 1},
        {"linear", none, 2, 1, linear, 2, 0},
        {"srgb", linear, 2, 0, none, 2, 1},
        {"kskd", none, 2, 1, [] { BrdfTileFlags f; f.debug_energy = true; return f; }(), 2, 1},
        {"flatness", none, 2, 1, [] { BrdfTileFlags f; f.debug_lambert_only = true; return f; }(), 2, 1},
        {"diffuse_only", none, 2, 1, [] { BrdfTileFlags f; f.debug_diffuse_only = true; return f; }(), 2, 1},
    };
    // Compares the flags one by one. A flag added to BrdfTileFlags has to be added here too, or a
    // preset that changes it by mistake would go unnoticed.
    const auto same = [](const BrdfTileFlags& a, const BrdfTileFlags& b) {
        return a.ndf_only == b.ndf_only && a.g_only == b.g_only && a.dfg_only == b.dfg_only &&
               a.spec_only == b.spec_only && a.roughness_visualize == b.roughness_visualize &&
               a.debug_dot_products == b.debug_dot_products && a.debug_lambert_only == b.debug_lambert_only &&
               a.debug_diffuse_only == b.debug_diffuse_only && a.debug_d == b.debug_d &&
               a.debug_spec_no_nl == b.debug_spec_no_nl && a.debug_energy == b.debug_energy &&
               a.debug_angle_sweep == b.debug_angle_sweep && a.debug_no_srgb == b.debug_no_srgb;
    };
    for (const Case& c : cases) {
        // A fresh request per case, since apply_preset edits the request in place and earlier
        // changes would otherwise carry over.
        BrdfTileRequest r;
        r.flags = c.before;
        r.debug_angle_component = c.angle_before;
        r.output_mode = c.out_before;
        ASSERT_TRUE(apply_preset({c.mode, c.mode}, r).ok()) << c.mode;
        EXPECT_TRUE(same(r.flags, c.after)) << c.mode;
        EXPECT_EQ(r.debug_angle_component, c.angle_after) << c.mode;
        EXPECT_EQ(r.output_mode, c.out_after) << c.mode;
    }
}

TEST(BrdfTileArguments, APresetLogsItsMappingAndAnUnknownOneIsRefused) {
    TileArguments a = ggx();
    a.mode = TileName{"NDF", "ndf"};
    // The capture has to exist before the request is built, because the mapping is logged during
    // that call.
    LogCapture capture;
    ASSERT_TRUE(request_from_arguments(a).ok());
    // Exactly one record is expected. It shows the lower-cased mode, although "NDF" was passed,
    // and the resulting state in full, including the untouched angle_comp=2 and out_mode=1.
    const std::vector<qv::testing::LogRecord> want{
        {foundation::util::log::Level::Info, kArgumentsLogTarget,
         "[M4/M2] Mode mapping applied: mode=ndf -> ndf_only=true g_only=false dfg_only=false spec_only=false "
         "roughness_visualize=false lambert_only=false diffuse_only=false debug_d=false spec_no_nl=false "
         "energy=false angle_sweep=false angle_comp=2 no_srgb=false out_mode=1"}};
    EXPECT_EQ(capture.records(), want);

    // An empty mode that is present is an error, unlike leaving the mode unset. A trailing space,
    // or a hyphen in place of the underscore, is refused too.
    for (const char* mode : {"", "Full ", "ndf-only"}) {
        a.mode = TileName{mode, mode};
        const auto refused = request_from_arguments(a);
        ASSERT_FALSE(refused.ok());
        EXPECT_EQ(refused.error().kind(), ErrorKind::InvalidArgument);
        EXPECT_EQ(refused.error().message(),
                  "Invalid mode '" + std::string(mode) +
                      "'. Expected one of: full, ndf, g, dfg, spec, roughness, lambert, d, spec_no_nl, energy, "
                      "angle_spec, angle_diffuse, angle_combined, linear, srgb");
    }
    // The model is looked at first.
    a.model = {"Ward", "ward"};
    EXPECT_EQ(request_from_arguments(a).error().message(),
              "Invalid BRDF model 'Ward'. Expected one of: lambert, phong, ggx, disney");
}

TEST(BrdfTileArguments, ResolutionDebugKindAndRoughnessAreClamped) {
    struct Case {
        std::uint32_t sectors, stacks, kind;
        std::uint32_t want_sectors, want_stacks, want_kind;
    };
    // Sectors stay within 8 to 1024, stacks within 4 to 512, and the debug kind is at most 3. The
    // largest 32-bit value must come out as 3, which a conversion to a signed number on the way
    // could turn into a negative.
    const Case cases[] = {
        {3, 0, 9, 8, 4, 3}, {5000, 600, 2, 1024, 512, 2}, {64, 32, 0, 64, 32, 0}, {8, 4, 4294967295u, 8, 4, 3}};
    for (const Case& c : cases) {
        TileArguments a = ggx();
        a.sphere_sectors = c.sectors;
        a.sphere_stacks = c.stacks;
        a.debug_kind = c.kind;
        const BrdfTileRequest r = request_from_arguments(a).value();
        EXPECT_EQ(r.sphere_sectors, c.want_sectors);
        EXPECT_EQ(r.sphere_stacks, c.want_stacks);
        EXPECT_EQ(r.debug_kind, c.want_kind);
    }
    struct Preview {
        float roughness;
        std::uint32_t mode;
        float preview;
        float want_roughness, want_preview;
    };
    // Roughness is limited to 0 to 1 before the preview looks at it. With mode 1, roughness 1.4
    // and preview -2, the main value becomes 1 and the preview falls back to that 1, not to 1.4. A
    // preview of 3 is cut to 1.
    const Preview previews[] = {
        {0.6f, 1, 0.0f, 0.6f, 0.6f},   // 0 or less: the main roughness
        {1.4f, 1, -2.0f, 1.0f, 1.0f},  // which is clamped first
        {0.6f, 1, 0.3f, 0.6f, 0.3f},
        {0.6f, 2, 3.0f, 0.6f, 1.0f},
        {0.6f, 0, 0.0f, 0.6f, 0.0f},  // previews off: the value is carried, unused
        {-1.0f, 0, 0.0f, 0.0f, 0.0f},
    };
    for (const Preview& p : previews) {
        TileArguments a = ggx();
        a.roughness = p.roughness;
        a.wi3_debug_mode = p.mode;
        a.wi3_debug_roughness = p.preview;
        const BrdfTileRequest r = request_from_arguments(a).value();
        // Exact comparison works here because each value is either passed through unchanged or
        // replaced by a limit; no arithmetic rounds it.
        EXPECT_EQ(r.roughness, p.want_roughness);
        EXPECT_EQ(r.wi3_roughness, p.want_preview);
    }
}

}  // namespace
}  // namespace qv::render::offscreen::brdf_tile
