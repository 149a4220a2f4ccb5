/*
 * Checks the viewer's command variant from its outside: the place of the alternatives, lookup by
 * name, the diagnostic text and the route. command_at turns an index into a default-built command,
 * and two tests walk it from 0 to kViewerCmdCount, so a newly declared command is checked without
 * an edit here. The other tests compare picked commands with literal places, texts and routes. The
 * tests share no state and can run in any order.
 */
#include "viewer/commands/viewer_cmd.hpp"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "viewer/commands/command_route.hpp"

namespace qv::viewer::commands {
namespace {

// The command at a declaration position, every field at its zero value.
ViewerCmd command_at(std::size_t position) {
    // Default construction already holds the first alternative. A position at or past
    // kViewerCmdCount would match nothing and return that one, so callers stay below the count.
    ViewerCmd out;
    // emplace needs its index at compile time, so the runtime position is compared with each P of
    // the sequence. The comma makes a match yield true and the || fold stops there: for position
    // 2, P = 0 and 1 give false and P = 2 builds the command.
    [&]<std::size_t... P>(std::index_sequence<P...>) {
        ((P == position ? (out.emplace<P>(), true) : false) || ...);
    }(std::make_index_sequence<kViewerCmdCount>{});
    return out;
}

TEST(ViewerCmd, VariantsStandInDeclarationOrderAndAreFoundByName) {
    // The declared commands keep their places: a command is added after them,
    // so the count and the last place are left free.
    const std::pair<std::size_t, const char*> positions[] = {
        {0, "GiToggle"},         {4, "Quit"},          {37, "SetCamLookAt"},   {42, "QuerySsaoRadius"},
        {66, "QueryGiSsrWeight"}, {96, "CaptureP51Cornell"}, {106, "SetSunDirection"}, {110, "SnapshotWithSize"},
        {119, "SetTerrainPbr"},  {136, "LoadPointCloud"}, {152, "SetSceneReviewState"}, {155, "PickAt"},
    };
    for (const auto& [position, name] : positions) {
        auto command = default_command_named(name);
        // Fatal, because the next two lines dereference the optional.
        ASSERT_TRUE(command.has_value()) << name;
        EXPECT_EQ(command->index(), position) << name;
        EXPECT_EQ(command_name(*command), name);
    }
    const auto taa = default_command_named("SetTaaParams");
    ASSERT_TRUE(taa.has_value());
    // This one is held only to a place after 155, the last in the table, so its exact index may
    // move.
    EXPECT_GT(taa->index(), positions[std::size(positions) - 1].first);
    // Lookup is case-sensitive, and a name that is unknown or empty gives no command instead of a
    // default one.
    EXPECT_FALSE(default_command_named("quit").has_value());
    EXPECT_FALSE(default_command_named("").has_value());
}

TEST(ViewerCmd, EveryNameIsDistinctAndRoundTrips) {
    std::set<std::string> names;
    // Every alternative, default-built, names itself and is found again by that name.
    for (std::size_t i = 0; i < kViewerCmdCount; ++i) {
        const ViewerCmd probe = command_at(i);
        // Guards the helper: if no alternative had matched, the probe would be the first command
        // and the checks below would test the wrong one.
        ASSERT_EQ(probe.index(), i);
        const std::string name(command_name(probe));
        // insert reports false for a name already in the set, so two commands with one name fail
        // at the second.
        EXPECT_TRUE(names.insert(name).second) << name;
        auto again = default_command_named(name);
        ASSERT_TRUE(again);
        EXPECT_EQ(again->index(), i);
    }
}

TEST(ViewerCmd, DiagnosticFormsFollowTheFieldLayout) {
    // One field is set and two are left empty, so a single text shows both the Some and the None
    // form.
    cmd::SetTransform transform;
    transform.translation = std::array<double, 3>{1.0, 2.5, -3.0};
    cmd::SetTaaParams taa;
    taa.history_weight = 0.1f;
    taa.enable_jitter = true;
    // The forms differ by command: a bare name without fields, parentheses for unnamed fields,
    // braces for named ones. Whole floats keep a ".0" while integers do not, 0.1f prints as 0.1,
    // enumerators print by name, and quotes inside strings are escaped.
    const std::pair<ViewerCmd, std::string> cases[] = {
        {cmd::Quit{}, "Quit"},
        {cmd::SetGiSeed{7}, "SetGiSeed(7)"},
        {cmd::SetSunDirection{120.0f, 35.0f}, "SetSunDirection { azimuth_deg: 120.0, elevation_deg: 35.0 }"},
        {cmd::Snapshot{}, "Snapshot(None)"},
        {cmd::Snapshot{"a.png"}, "Snapshot(Some(\"a.png\"))"},
        {cmd::Snapshot{"say \"hi\".png"}, "Snapshot(Some(\"say \\\"hi\\\".png\"))"},
        {cmd::GiToggle{"ssao", true}, "GiToggle(\"ssao\", true)"},
        {cmd::SetSize{800, 600}, "SetSize(800, 600)"},
        {cmd::SetGiViz{GiVizMode::Ssgi}, "SetGiViz(Ssgi)"},
        {transform, "SetTransform { translation: Some([1.0, 2.5, -3.0]), rotation_quat: None, scale: None }"},
        {taa, "SetTaaParams { history_weight: Some(0.1), jitter_scale: None, enable_jitter: Some(true) }"},
        {cmd::SetOverlayOpacity{3, 0.5f}, "SetOverlayOpacity { id: 3, opacity: 0.5 }"},
    };
    for (const auto& [command, text] : cases) EXPECT_EQ(diagnostic_text(command), text);
}

TEST(ViewerCmd, RecordsShowInTheNamedFormUnderTheirOwnName) {
    cmd::SetTerrainPbr pbr;
    pbr.sky = ViewerSkyConfig{};
    pbr.dof.emplace();
    const std::string text = diagnostic_text(pbr);
    // Searched for inside the text, because other fields of the command stand around it.
    EXPECT_NE(text.find("sky: Some(ViewerSkyConfig { enabled: false, turbidity: 2.0, ground_albedo: 0.3, "
                        "sun_intensity: 1.0, aerial_perspective: true, sky_exposure: 1.0 })"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("dof: Some(ViewerDofConfig { enabled: false, f_stop: 5.6, focus_distance: 100.0, "
                        "focal_length: 50.0, tilt_pitch: 0.0, tilt_yaw: 0.0, quality: \"medium\" })"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("tonemap: None"), std::string::npos);
    // rfind from position 0 can match only at the very start, which makes this a prefix check.
    EXPECT_EQ(text.rfind("SetTerrainPbr { enabled: None, hdr_path: None", 0), 0u) << text;
}

TEST(ViewerCmd, RoutesCoverEveryCommandOnce) {
    // Every route is some command's (none is dead), and nobody applies only
    // Quit, which the event loops take before dispatch.
    std::map<CommandRoute, std::vector<std::string>> routed;
    for (std::size_t i = 0; i < kViewerCmdCount; ++i) {
        const ViewerCmd command = command_at(i);
        routed[command_route(command)].emplace_back(command_name(command));
    }
    // The walk relies on the enumerators being consecutive from GiInPlace to Nobody. For a route
    // no command took, operator[] makes an empty list, which then fails.
    for (auto route = static_cast<int>(CommandRoute::GiInPlace); route <= static_cast<int>(CommandRoute::Nobody);
         ++route) {
        EXPECT_FALSE(routed[static_cast<CommandRoute>(route)].empty()) << route_name(static_cast<CommandRoute>(route));
    }
    // The whole list is compared, so a second command routed to Nobody fails here as well.
    EXPECT_EQ(routed[CommandRoute::Nobody], std::vector<std::string>{"Quit"});
    const std::pair<ViewerCmd, CommandRoute> spots[] = {
        {cmd::Quit{}, CommandRoute::Nobody},           {cmd::Snapshot{}, CommandRoute::Scene},
        {cmd::SetCamLookAt{}, CommandRoute::Ipc},      {cmd::SetVizDepthMax{}, CommandRoute::Ipc},
        {cmd::DumpGbuffer{}, CommandRoute::GiInPlace}, {cmd::GiStatus{}, CommandRoute::GiInPlace},
        {cmd::SetTerrainPbr{}, CommandRoute::TerrainInPlace}, {cmd::PollPickEvents{}, CommandRoute::PickingInPlace},
        {cmd::SetTaaParams{}, CommandRoute::OitTaaInPlace},   {cmd::AddCallout{}, CommandRoute::Labels},
    };
    for (const auto& [command, route] : spots) EXPECT_EQ(command_route(command), route) << command_name(command);
}

}  // namespace
}  // namespace qv::viewer::commands
