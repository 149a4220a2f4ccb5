/*
 * Decodes request texts with `decode_ipc_request` and compares the error text, or a printed form
 * of the decoded record, with literal strings, so wording, columns, defaults and member order are
 * all fixed here. A request is either an object tagged by `cmd` or an array that starts with the
 * command name. `failure_of` and `decoded_text` reduce a result to one string that the tables of
 * cases can hold. Syntax, tag and nesting faults are expected with a line and column, member
 * faults without. Command indexes are tied to table order, so moving or adding a command touches
 * several expectations.
 */
#include "viewer/ipc/protocol/ipc_request.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <type_traits>
#include <string>
#include <vector>

#include "viewer/ipc/protocol/command_table.hpp"
#include "viewer/ipc/protocol/remote_requests.hpp"

namespace qv::viewer::ipc::protocol {
namespace {

// Reduces a decode to its error text. A request that decodes gives the marker `<decoded>` instead,
// so a table row that expects a fault fails with a readable mismatch when the text is accepted,
// and a row can also ask for success.
std::string failure_of(std::string_view text) {
    auto decoded = decode_ipc_request(text);
    return decoded.ok() ? std::string("<decoded>") : decoded.error();
}

// Used for its return type alone, inside `decltype`, to find the command type that describes a
// decoded record. A record that satisfies `RemoteCommand` is its own command; another kind of
// record names its command in a nested `Command` type.
template <class Record>
auto command_of(const Record&) {
    // The test has to be `if constexpr`: the two branches return different types, which a deduced
    // `auto` return can't reconcile, and `Record::Command` need not exist for a record that takes
    // the first branch. The discarded branch is not instantiated.
    if constexpr (RemoteCommand<Record>) return Record{};
    else return typename Record::Command{};
}

// The decoded request as its record's diagnostic form, or the alternative's
// name for a command without members.
std::string request_text(const IpcRequest& request) {
    // The lambda is instantiated once per alternative of `members`. Its return type is spelled out
    // because `std::visit` needs the same type from every alternative.
    return std::visit(
        [&](const auto& members) -> std::string {
            using Members = std::decay_t<decltype(members)>;
            // `NoMembers` says nothing about which command was sent, as several commands share it.
            // The name therefore comes from `request.command`, the index in the command table:
            // index 0 prints as `GetStats`.
            if constexpr (std::is_same_v<Members, requests::NoMembers>) {
                return std::string(alternative_name(request.command));
            } else {
                // A command reads as the request it is (its own record, or
                // the record of the wire forms it is sent in); one without
                // fields as a request without members.
                using Command = decltype(command_of(members));
                // A record type can exist and still declare no members. Printing the bare
                // alternative name here keeps such a command in the same form as one held as
                // `NoMembers`, so the expected text doesn't depend on which of the two a command
                // uses.
                if (remote::Record<Command>::members().empty()) return std::string(alternative_name(request.command));
                // The record's description and member list come from `Command`, while the values
                // are read from `members`, whose type `Members` may be a different one. Members
                // print in declared order, not in the order they were sent.
                return ipc_records::diagnostic_text<Members>(Command::kRemoteRecord, remote::Record<Command>::members(),
                                                             members);
            }
        },
        request.members);
}

// Like `failure_of`, but it shows the decoded members as well. The `error: ` prefix keeps a
// failure apart from a printed record, so one expected string can state either outcome.
std::string decoded_text(std::string_view text) {
    auto decoded = decode_ipc_request(text);
    return decoded.ok() ? request_text(*decoded) : "error: " + decoded.error();
}

// Builds a request whose nesting depth is exactly `levels`, counting the outer object. `nested(3)`
// gives `{"cmd":"get_stats","x":[[]]}`: one object and two arrays. `levels` must be at least 2,
// since with 1 the member `x` would have no value, and with 0 the unsigned subtraction would wrap.
std::string nested(std::size_t levels) {
    // {"cmd":"get_stats","x": [[...]]}: the object is the first level.
    std::string text = R"({"cmd":"get_stats","x":)";
    // One level less than asked for, because the object already opened is the first. The same
    // count closes the arrays below, which keeps the text well formed, so depth is the one thing
    // that can be refused.
    text += std::string(levels - 1, '[');
    text += std::string(levels - 1, ']');
    text += '}';
    return text;
}

// Faults in the JSON itself, in the tag or in the shape of the request, each with the position the
// reader had reached. Most rows put the fault inside `x`, which `get_stats` doesn't declare: a
// skipped value is still checked for syntax.
TEST(IpcRequestEnvelope, FaultsOfTheEnvelopeCarryTheirColumn) {
    // The text that lists the known commands has no position of its own. Building it here and
    // appending the column in its row keeps that row independent of the command list, whose
    // contents are checked in the next test.
    const std::string all_names = unknown_command_text("Get_Stats");
    // Both fields own their text because one expected value is concatenated at run time. The
    // member tests further down use plain literals and can hold `const char*`.
    struct Case {
        std::string text;
        std::string expected;
    };
    // Columns count from 1. A misplaced character is reported at its own column: in
    // `{"cmd":"get_stats","x":[1,]}` the comma is column 26 and the bracket that makes it trailing
    // is column 27, which is the one expected. A text that ends early reports its last character,
    // so the 18 characters of `{"cmd":"get_stats"` give column 18. A fault in a whole string or
    // key is placed at its closing quote, as with the repeated `cmd`, whose second key ends at
    // column 20. A missing tag is placed at the closing bracket.
    const std::vector<Case> cases = {
        {"{}", "missing field `cmd` at line 1 column 2"},
        {"[]", "missing field `cmd` at line 1 column 2"},
        {R"({"cmd":"close","cmd":"close"})", "duplicate field `cmd` at line 1 column 20"},
        {R"({"cmd":7})", "invalid type: integer `7`, expected variant identifier at line 1 column 8"},
        {R"("get_stats")",
         "invalid type: string \"get_stats\", expected internally tagged enum IpcRequest at line 1 column 11"},
        {R"({"cmd":"Get_Stats"})", all_names + " at line 1 column 18"},
        {R"({"cmd":"get_stats"} {"cmd":"close"})", "trailing characters at line 1 column 21"},
        {R"({"cmd":"get_stats","x":[1,]})", "trailing comma at line 1 column 27"},
        {R"({"cmd":"get_stats","x":tru})", "expected ident at line 1 column 27"},
        {R"({"cmd":"get_stats","x":01})", "invalid number at line 1 column 25"},
        {R"({"cmd":"get_stats","x":"a)", "EOF while parsing a string at line 1 column 25"},
        {R"({"cmd":"get_stats","x":"\q"})", "invalid escape at line 1 column 26"},
        {R"({"cmd":"get_stats",1:2})", "key must be a string at line 1 column 20"},
        {R"({"cmd":"get_stats","x" 1})", "expected `:` at line 1 column 24"},
        {R"(["get_stats" 1])", "expected `,` or `]` at line 1 column 14"},
        {R"({"cmd":"get_stats","x":[1})", "expected `,` or `]` at line 1 column 26"},
        {R"({"cmd":"get_stats","x":1e400})", "number out of range at line 1 column 28"},
        {R"({"cmd":"get_stats")", "EOF while parsing an object at line 1 column 18"},
        // The request's own separators, in both forms.
        {R"({"cmd":"get_stats","x":1,})", "trailing comma at line 1 column 26"},
        {R"({"cmd":"get_stats" "x":1})", "expected `,` or `}` at line 1 column 20"},
        {R"({"cmd":"get_stats",)", "EOF while parsing a value at line 1 column 19"},
        {R"(["get_stats",])", "trailing comma at line 1 column 14"},
        {R"(["get_stats",)", "EOF while parsing a value at line 1 column 13"},
        {R"(["get_stats")", "EOF while parsing a list at line 1 column 12"},
    };
    // The request text is streamed into the message because the expected error alone often doesn't
    // tell which row failed. `EXPECT_EQ` lets the remaining rows run after a mismatch.
    for (const Case& c : cases) EXPECT_EQ(failure_of(c.text), c.expected) << c.text;
}

// Checks the message from both ends and by counting, without repeating the whole list of names.
// The order matters because the list follows the command table, whose positions also serve as
// command indexes.
TEST(IpcRequestEnvelope, UnknownVariantListsEveryCommandInTableOrder) {
    const std::string text = unknown_command_text("Get_Stats");
    // `rfind` with start position 0 can match only at the beginning, so this is a prefix test. The
    // rejected name is echoed exactly as it was sent, capitals included.
    EXPECT_EQ(text.rfind("unknown variant `Get_Stats`, expected one of `get_stats`, `load_obj`, `load_gltf`, ", 0), 0u);
    // The end of the list is tested together with the comma before it, so the final two names must
    // be separated like the others, with no `or` between them.
    EXPECT_TRUE(text.ends_with(", `poll_pending_bundle_save`, `poll_pending_bundle_load`"));
    // Each name stands between two backticks. The rejected name and the 74 commands make 75 names
    // and so 150 backticks. The 75 has to grow by one with each command added to the table.
    EXPECT_EQ(std::count(text.begin(), text.end(), '`'), 2 * 75);
}

// The limit counts open objects and arrays together, the request's own included. Depth 127 is
// accepted and 128 refused, so both sides of the boundary are tested and an off-by-one in either
// direction shows.
TEST(IpcRequestEnvelope, NestingIsBoundedAt127Levels) {
    // Here `x` is a member that `get_stats` doesn't declare, so this also shows that values to be
    // skipped are walked down to the full permitted depth.
    EXPECT_EQ(failure_of(nested(127)), "<decoded>");
    // One level more than the text just accepted, otherwise the same and still balanced, so the
    // added bracket accounts for the different outcome.
    const std::string deeper = nested(128);
    // The bracket that opens the 128th level is the fault.
    const std::size_t column = deeper.find('[') + 127;
    // `find` gives a position counted from 0. The first `[` is at position 23, which is column 24,
    // and opens level 2. Level 128 is opened 126 brackets later, at column 150, and 23 + 127 gives
    // the same 150.
    EXPECT_EQ(failure_of(deeper), "recursion limit exceeded at line 1 column " + std::to_string(column));
    // Far deeper than any stack would take if the reader recursed.
    EXPECT_TRUE(failure_of(std::string(R"({"cmd":"close","x":)") + std::string(1'000'000, '['))
                    .starts_with("recursion limit exceeded"));
}

// A command without members still accepts an object with other members, before or after the tag,
// and ignores them. The array form is stricter, since an extra element has no name by which it
// could be passed over.
TEST(IpcRequestEnvelope, CommandsWithoutMembersTakeEitherForm) {
    for (const char* text :
         {R"({"cmd":"get_stats"})", R"({"x":1,"cmd":"get_stats"})", R"(["get_stats"])",
          R"({"cmd":"get_stats","extra":[1,{"a":null}]})"}) {
        // The result is asserted before it is dereferenced, because a failed decode holds no
        // request to read `command` from. The failing text and its error are printed together.
        auto decoded = decode_ipc_request(text);
        ASSERT_TRUE(decoded.ok()) << text << ": " << decoded.error();
        // `command` is the zero-based position in the command table. `get_stats` is the first
        // entry, hence 0 for all four texts, wherever the tag stood.
        EXPECT_EQ(decoded->command, 0u);
        EXPECT_EQ(discriminant_text(decoded->command), "Discriminant(0)");
    }
    // The length in the message leaves out the command name: the array holds two elements, but one
    // member was given where none is declared. The fault has no position, as it concerns the
    // members and not the syntax.
    EXPECT_EQ(failure_of(R"(["get_stats",1])"), "invalid length 1, expected 0 elements in sequence");
    // A second value further down the table, so that `discriminant_text` can't pass by printing a
    // constant. It also pins `set_terrain_pbr` to index 22, which moves if a command is inserted
    // before it.
    EXPECT_EQ(discriminant_text(*find_command("set_terrain_pbr")), "Discriminant(22)");
}

// Faults found when values are matched to the members of a known command. Their texts have no line
// or column, unlike the envelope faults above.
TEST(IpcRequestMembers, MemberFaultsNameTheMemberWithoutAPosition) {
    struct Case {
        const char* text;
        const char* expected;
    };
    // The wording separates two kinds of bad number. An integer outside the member's range is an
    // `invalid value`, like -1 for a u32; a number of another kind is an `invalid type`, like 1.5.
    // `-0` falls in the second group because it is read as the floating point -0.0. Array lengths
    // also have two wordings: too few elements name the variant and its full member count,
    // optional ones included, so `load_overlay` with one element asks for 5; too many elements
    // give the bare count expected.
    const Case cases[] = {
        {R"({"cmd":"remove_vector_overlay"})", "missing field `id`"},
        {R"({"cmd":"remove_vector_overlay","id":-1})", "invalid value: integer `-1`, expected u32"},
        {R"({"cmd":"remove_vector_overlay","id":1.5})", "invalid type: floating point `1.5`, expected u32"},
        {R"({"cmd":"remove_vector_overlay","id":-0})", "invalid type: floating point `-0.0`, expected u32"},
        {R"({"cmd":"remove_vector_overlay","id":1,"id":2})", "duplicate field `id`"},
        {R"(["remove_vector_overlay"])",
         "invalid length 0, expected struct variant IpcRequest::RemoveVectorOverlay with 1 element"},
        {R"(["remove_vector_overlay",1,2])", "invalid length 2, expected 1 element in sequence"},
        {R"(["load_overlay","a"])",
         "invalid length 1, expected struct variant IpcRequest::LoadOverlay with 5 elements"},
        {R"(["set_overlay_visible",1])",
         "invalid length 1, expected struct variant IpcRequest::SetOverlayVisible with 2 elements"},
        {R"({"cmd":"set_overlays_enabled","enabled":null})", "invalid type: null, expected a boolean"},
        // Member faults come before text that follows the value.
        {R"({"cmd":"remove_overlay"} trailing)", "missing field `id`"},
    };
    // A text that unexpectedly decodes yields `<decoded>`, which matches none of the expected
    // errors, so acceptance fails a row just as a changed message does.
    for (const Case& c : cases) EXPECT_EQ(failure_of(c.text), c.expected) << c.text;
}

// Reads the decoded members through their C++ types, where the later tests compare printed text.
// An error in the printing code therefore can't hide a wrong value here.
TEST(IpcRequestMembers, MembersDecodeInBothForms) {
    // `colour` isn't a member of this command and is passed over without an error, so a sender
    // gets no notice of a misspelt optional member.
    auto object = decode_ipc_request(R"({"cmd":"remove_vector_overlay","id":1,"colour":"red"})");
    ASSERT_TRUE(object.ok()) << object.error();
    // `std::get` throws if the request holds another alternative, so this line checks the record
    // type as well as the value.
    EXPECT_EQ(std::get<commands::cmd::RemoveVectorOverlay>(object->members).id, 1u);
    auto array = decode_ipc_request(R"(["remove_vector_overlay",1])");
    ASSERT_TRUE(array.ok()) << array.error();
    // Index 33 must agree with the position of `remove_vector_overlay` in the table. The object
    // form above ends in the same record, so what follows decoding needn't know which form was
    // sent.
    EXPECT_EQ(array->command, 33u);
    EXPECT_EQ(std::get<commands::cmd::RemoveVectorOverlay>(array->members).id, 1u);

    // In an array a member is known by its position alone, so an optional one that is skipped
    // needs a `null` to hold its place. Here `extent` is null so that the 2 after it lands on
    // `opacity`.
    auto overlay = decode_ipc_request(R"(["load_overlay","a","b",null,2,null])");
    ASSERT_TRUE(overlay.ok()) << overlay.error();
    const auto& load = std::get<commands::cmd::LoadOverlay>(overlay->members);
    EXPECT_EQ(load.name, "a");
    // `null` for an optional member leaves it empty, the same as not sending it. A reader of the
    // record can't tell the two apart.
    EXPECT_FALSE(load.extent.has_value());
    // The 2 is kept as sent: decoding converts the number to float but doesn't limit an opacity to
    // the range 0 to 1.
    EXPECT_EQ(load.opacity, 2.0f);  // an integer given to a float member
    EXPECT_FALSE(load.z_order.has_value());
    // Optional members may be left off the end.
    auto short_form = decode_ipc_request(R"(["load_overlay","a","b"])");
    // Just `name` and `path` are required, and both come first, so the array may stop after them.
    // Stopping after `name` alone is the `invalid length 1` fault in the test above.
    ASSERT_TRUE(short_form.ok()) << short_form.error();
}

// One row per command: the object form and the array form of the same
// request decode to the same members, defaults filled in where either leaves
// a member out.
TEST(IpcRequestMembers, EveryCommandDecodesInBothForms) {
    // The object and array texts share a single expected string. Both forms are compared with it,
    // so their agreement with each other follows without a third comparison.
    struct Row {
        const char* object;
        const char* array;
        const char* expected;
    };
    // Rows stand in command table order, because the row number is compared with the decoded
    // index. Members print in declared order whatever the order sent: `set_transform` gives
    // `scale` first and prints it last. Skipped positions take nulls, so `zscale`, the ninth
    // member of `set_terrain`, follows eight of them. Nested records may also be arrays:
    // `[["roads"]]` is a list of one review layer with just its `id`. A vector vertex is eight
    // numbers: three of position, four of color and the feature id. The id 18446744073709551615 is
    // the largest 64-bit value, which a double couldn't hold exactly.
    const Row rows[] = {
        {R"({"cmd":"get_stats"})", R"(["get_stats"])", "GetStats"},
        {R"({"cmd":"load_obj","path":"m.obj"})", R"(["load_obj","m.obj"])",
         "variant IpcRequest::LoadObj { path: \"m.obj\" }"},
        {R"({"cmd":"load_gltf","path":"m.glb"})", R"(["load_gltf","m.glb"])",
         "variant IpcRequest::LoadGltf { path: \"m.glb\" }"},
        {R"({"cmd":"set_transform","scale":[2,2,2],"translation":[0,1,0]})", R"(["set_transform",[0,1,0],null,[2,2,2]])",
         "variant IpcRequest::SetTransform { translation: Some([0.0, 1.0, 0.0]), rotation_quat: None, "
         "scale: Some([2.0, 2.0, 2.0]) }"},
        {R"({"cmd":"cam_lookat","eye":[0,5,10],"target":[0,0,0]})", R"(["cam_lookat",[0,5,10],[0,0,0]])",
         "variant IpcRequest::CamLookat { eye: [0.0, 5.0, 10.0], target: [0.0, 0.0, 0.0], up: [0.0, 1.0, 0.0] }"},
        {R"({"cmd":"set_fov","deg":60})", R"(["set_fov",60])", "variant IpcRequest::SetFov { deg: 60.0 }"},
        {R"({"cmd":"lit_sun","azimuth_deg":135,"elevation_deg":30})", R"(["lit_sun",135,30])",
         "variant IpcRequest::LitSun { azimuth_deg: 135.0, elevation_deg: 30.0 }"},
        {R"({"cmd":"set_observation","year":2024,"month":6,"day":21,"hour":12,"minute":0,"second":0,)"
         R"("latitude_deg":46.5,"longitude_deg":7.5})",
         R"(["set_observation",2024,6,21,12,0,0,46.5,7.5])",
         "variant IpcRequest::SetObservation { year: 2024, month: 6, day: 21, hour: 12, minute: 0, second: 0.0, "
         "latitude_deg: 46.5, longitude_deg: 7.5, height_m: 0.0 }"},
        {R"({"cmd":"lit_ibl","path":"sky.hdr"})", R"(["lit_ibl","sky.hdr"])",
         "variant IpcRequest::LitIbl { path: \"sky.hdr\", intensity: 1.0 }"},
        {R"({"cmd":"set_z_scale","value":2})", R"(["set_z_scale",2])", "variant IpcRequest::SetZScale { value: 2.0 }"},
        {R"({"cmd":"snapshot","path":"out.png","width":1920,"height":1080})", R"(["snapshot","out.png",1920,1080])",
         "variant IpcRequest::Snapshot { path: \"out.png\", width: Some(1920), height: Some(1080) }"},
        {R"({"cmd":"close"})", R"(["close"])", "Close"},
        {R"({"cmd":"save_bundle","path":"a.bundle","name":null})", R"(["save_bundle","a.bundle"])",
         "variant IpcRequest::SaveBundle { path: \"a.bundle\", name: None }"},
        {R"({"cmd":"load_bundle","path":"a.bundle"})", R"(["load_bundle","a.bundle"])",
         "variant IpcRequest::LoadBundle { path: \"a.bundle\" }"},
        {R"({"cmd":"load_terrain","path":"dem.tif"})", R"(["load_terrain","dem.tif"])",
         "variant IpcRequest::LoadTerrain { path: \"dem.tif\" }"},
        {R"({"cmd":"set_terrain_camera","phi_deg":10})", R"(["set_terrain_camera",10])",
         "variant IpcRequest::SetTerrainCamera { phi_deg: 10.0, theta_deg: 45.0, radius: 1000.0, fov_deg: 55.0, "
         "target: None }"},
        {R"({"cmd":"set_terrain_sun","source":"solar_time"})", R"(["set_terrain_sun",135,35,1,"solar_time"])",
         "variant IpcRequest::SetTerrainSun { azimuth_deg: 135.0, elevation_deg: 35.0, intensity: 1.0, "
         "source: Some(\"solar_time\") }"},
        {R"({"cmd":"set_terrain","zscale":2})", R"(["set_terrain",null,null,null,null,null,null,null,null,2])",
         "variant IpcRequest::SetTerrain { phi: None, theta: None, radius: None, fov: None, sun_azimuth: None, "
         "sun_elevation: None, sun_intensity: None, ambient: None, zscale: Some(2.0), shadow: None, "
         "background: None, water_level: None, water_color: None, target: None }"},
        {R"({"cmd":"set_terrain_scatter"})", R"(["set_terrain_scatter",[]])",
         "variant IpcRequest::SetTerrainScatter { batches: [] }"},
        {R"({"cmd":"clear_terrain_scatter"})", R"(["clear_terrain_scatter"])", "ClearTerrainScatter"},
        {R"({"cmd":"get_terrain_params"})", R"(["get_terrain_params"])", "GetTerrainParams"},
        {R"({"cmd":"get_terrain_volumetrics_report"})", R"(["get_terrain_volumetrics_report"])",
         "GetTerrainVolumetricsReport"},
        {R"({"cmd":"set_terrain_pbr","hdr_rotate":90,"msaa":4,"sky":{}})",
         R"(["set_terrain_pbr",null,null,null,90,null,null,null,4,null,null,null,null,null,null,null,null,null,)"
         R"(null,null,{}])",
         "variant IpcRequest::SetTerrainPbr { enabled: None, hdr_path: None, ibl_intensity: None, "
         "hdr_rotate_deg: Some(90.0), shadow_technique: None, shadow_map_res: None, exposure: None, msaa: Some(4), "
         "normal_strength: None, height_ao: None, sun_visibility: None, materials: None, vector_overlay: None, "
         "tonemap: None, dof: None, motion_blur: None, lens_effects: None, denoise: None, volumetrics: None, "
         "sky: Some(IpcSkyConfig { enabled: None, turbidity: None, ground_albedo: None, sun_intensity: None, "
         "aerial_perspective: None, sky_exposure: None }), debug_mode: None }"},
        {R"({"cmd":"load_overlay","name":"a","path":"b.png"})", R"(["load_overlay","a","b.png"])",
         "variant IpcRequest::LoadOverlay { name: \"a\", path: \"b.png\", extent: None, opacity: None, "
         "z_order: None }"},
        {R"({"cmd":"remove_overlay","id":3})", R"(["remove_overlay",3])", "variant IpcRequest::RemoveOverlay { id: 3 }"},
        {R"({"cmd":"set_overlay_visible","id":3,"visible":true})", R"(["set_overlay_visible",3,true])",
         "variant IpcRequest::SetOverlayVisible { id: 3, visible: true }"},
        {R"({"cmd":"set_overlay_opacity","id":3,"opacity":0.5})", R"(["set_overlay_opacity",3,0.5])",
         "variant IpcRequest::SetOverlayOpacity { id: 3, opacity: 0.5 }"},
        {R"({"cmd":"set_global_overlay_opacity","opacity":1})", R"(["set_global_overlay_opacity",1])",
         "variant IpcRequest::SetGlobalOverlayOpacity { opacity: 1.0 }"},
        {R"({"cmd":"set_overlays_enabled","enabled":false})", R"(["set_overlays_enabled",false])",
         "variant IpcRequest::SetOverlaysEnabled { enabled: false }"},
        {R"({"cmd":"set_overlay_solid","solid":true})", R"(["set_overlay_solid",true])",
         "variant IpcRequest::SetOverlaySolid { solid: true }"},
        {R"({"cmd":"set_overlay_preserve_colors","preserve_colors":true})", R"(["set_overlay_preserve_colors",true])",
         "variant IpcRequest::SetOverlayPreserveColors { preserve_colors: true }"},
        {R"({"cmd":"list_overlays"})", R"(["list_overlays"])", "ListOverlays"},
        {R"({"cmd":"add_vector_overlay","name":"roads","vertices":[[1,2,3,0,0.5,1,1,7]],"indices":[0]})",
         R"(["add_vector_overlay",null,"roads",[[1,2,3,0,0.5,1,1,7]],[0]])",
         "variant IpcRequest::AddVectorOverlay { id: None, name: \"roads\", vertices: [ViewerVectorVertex { "
         "position: [1.0, 2.0, 3.0], color: [0.0, 0.5, 1.0, 1.0], feature_id: 7 }], indices: [0], "
         "primitive: \"triangles\", drape: false, drape_offset: 0.5, opacity: 1.0, depth_bias: 0.1, "
         "line_width: 2.0, point_size: 5.0, z_order: 0 }"},
        {R"({"cmd":"remove_vector_overlay","id":4})", R"(["remove_vector_overlay",4])",
         "variant IpcRequest::RemoveVectorOverlay { id: 4 }"},
        {R"({"cmd":"set_vector_overlay_visible","id":4,"visible":false})", R"(["set_vector_overlay_visible",4,false])",
         "variant IpcRequest::SetVectorOverlayVisible { id: 4, visible: false }"},
        {R"({"cmd":"set_vector_overlay_opacity","id":4,"opacity":0.25})", R"(["set_vector_overlay_opacity",4,0.25])",
         "variant IpcRequest::SetVectorOverlayOpacity { id: 4, opacity: 0.25 }"},
        {R"({"cmd":"list_vector_overlays"})", R"(["list_vector_overlays"])", "ListVectorOverlays"},
        {R"({"cmd":"set_vector_overlays_enabled","enabled":true})", R"(["set_vector_overlays_enabled",true])",
         "variant IpcRequest::SetVectorOverlaysEnabled { enabled: true }"},
        {R"({"cmd":"set_global_vector_overlay_opacity","opacity":0.75})",
         R"(["set_global_vector_overlay_opacity",0.75])",
         "variant IpcRequest::SetGlobalVectorOverlayOpacity { opacity: 0.75 }"},
        {R"({"cmd":"load_point_cloud","path":"a.laz"})", R"(["load_point_cloud","a.laz"])",
         "variant IpcRequest::LoadPointCloud { path: \"a.laz\", point_size: 5.0, max_points: 5000000, "
         "color_mode: None }"},
        {R"({"cmd":"clear_point_cloud"})", R"(["clear_point_cloud"])", "ClearPointCloud"},
        {R"({"cmd":"set_point_cloud_params","visible":false,"color_mode":"rgb"})",
         R"(["set_point_cloud_params",null,false,"rgb"])",
         "variant IpcRequest::SetPointCloudParams { point_size: None, visible: Some(false), "
         "color_mode: Some(\"rgb\"), phi: None, theta: None, radius: None }"},
        {R"({"cmd":"add_label","id":7,"text":"Peak","world_pos":[1,2,3]})", R"(["add_label",7,"Peak",[1,2,3]])",
         "variant IpcRequest::AddLabel { id: Some(7), text: \"Peak\", world_pos: [1.0, 2.0, 3.0], size: None, "
         "color: None, halo_color: None, halo_width: None, priority: None, min_zoom: None, max_zoom: None, "
         "offset: None, rotation: None, underline: None, small_caps: None, leader: None, "
         "horizon_fade_angle: None }"},
        {R"({"cmd":"add_line_label","text":"River","polyline":[[0,0,0],[1,0,1]],"priority":-2})",
         R"(["add_line_label",null,"River",[[0,0,0],[1,0,1]],null,null,null,null,-2])",
         "variant IpcRequest::AddLineLabel { id: None, text: \"River\", polyline: [[0.0, 0.0, 0.0], "
         "[1.0, 0.0, 1.0]], size: None, color: None, halo_color: None, halo_width: None, priority: Some(-2), "
         "placement: None, repeat_distance: None, min_zoom: None, max_zoom: None }"},
        {R"({"cmd":"remove_label","id":18446744073709551615})", R"(["remove_label",18446744073709551615])",
         "variant IpcRequest::RemoveLabel { id: 18446744073709551615 }"},
        {R"({"cmd":"clear_labels"})", R"(["clear_labels"])", "ClearLabels"},
        {R"({"cmd":"set_labels_enabled","enabled":true})", R"(["set_labels_enabled",true])",
         "variant IpcRequest::SetLabelsEnabled { enabled: true }"},
        {R"({"cmd":"load_label_atlas","atlas_png_path":"a.png","metrics_json_path":"m.json"})",
         R"(["load_label_atlas","a.png","m.json"])",
         "variant IpcRequest::LoadLabelAtlas { atlas_png_path: \"a.png\", metrics_json_path: \"m.json\" }"},
        {R"({"cmd":"set_label_zoom","zoom":2})", R"(["set_label_zoom",2])", "variant IpcRequest::SetLabelZoom { zoom: 2.0 }"},
        {R"({"cmd":"set_max_visible_labels","max":100})", R"(["set_max_visible_labels",100])",
         "variant IpcRequest::SetMaxVisibleLabels { max: 100 }"},
        {R"({"cmd":"add_curved_label","text":"Ridge","polyline":[]})", R"(["add_curved_label",null,"Ridge",[]])",
         "variant IpcRequest::AddCurvedLabel { id: None, text: \"Ridge\", polyline: [], size: None, color: None, "
         "halo_color: None, halo_width: None, priority: None, tracking: None, center_on_path: true }"},
        {R"({"cmd":"add_callout","text":"Here","anchor":[1,2,3],"offset":[4,5]})",
         R"(["add_callout",null,"Here",[1,2,3],[4,5]])",
         "variant IpcRequest::AddCallout { id: None, text: \"Here\", anchor: [1.0, 2.0, 3.0], "
         "offset: Some([4.0, 5.0]), background_color: None, border_color: None, border_width: None, "
         "corner_radius: None, padding: None, text_size: None, text_color: None }"},
        {R"({"cmd":"remove_callout","id":9})", R"(["remove_callout",9])", "variant IpcRequest::RemoveCallout { id: 9 }"},
        {R"({"cmd":"set_label_typography","kerning":true})", R"(["set_label_typography",null,true])",
         "variant IpcRequest::SetLabelTypography { tracking: None, kerning: Some(true), line_height: None, "
         "word_spacing: None }"},
        {R"({"cmd":"set_declutter_algorithm","algorithm":"annealing","seed":5})",
         R"(["set_declutter_algorithm","annealing",5])",
         "variant IpcRequest::SetDeclutterAlgorithm { algorithm: \"annealing\", seed: Some(5), "
         "max_iterations: None }"},
        {R"({"cmd":"pick_at","x":10,"y":20})", R"(["pick_at",10,20])",
         "variant IpcRequest::PickAt { x: 10, y: 20, shift: false, ctrl: false }"},
        {R"({"cmd":"poll_pick_events"})", R"(["poll_pick_events"])", "PollPickEvents"},
        {R"({"cmd":"update_labels"})", R"(["update_labels"])", "UpdateLabels"},
        {R"({"cmd":"set_lasso_mode","enabled":true})", R"(["set_lasso_mode",true])",
         "variant IpcRequest::SetLassoMode { enabled: true }"},
        {R"({"cmd":"get_lasso_state"})", R"(["get_lasso_state"])", "GetLassoState"},
        {R"({"cmd":"clear_selection"})", R"(["clear_selection"])", "ClearSelection"},
        {R"({"cmd":"set_scene_review_state","state":{"review_layers":[{"id":"roads"}],"active_variant_id":null}})",
         R"(["set_scene_review_state",[{},[["roads"]],[],null]])",
         "variant IpcRequest::SetSceneReviewState { state: IpcSceneReviewState { base_state: IpcSceneBaseState { "
         "preset: None, raster_overlays: [], vector_overlays: [], labels: [], scatter_batches: [] }, "
         "review_layers: [IpcReviewLayer { id: \"roads\", name: None, description: None, raster_overlays: [], "
         "vector_overlays: [], labels: [], scatter_batches: [] }], variants: [], active_variant_id: None } }"},
        {R"({"cmd":"list_scene_variants"})", R"(["list_scene_variants"])", "ListSceneVariants"},
        {R"({"cmd":"list_review_layers"})", R"(["list_review_layers"])", "ListReviewLayers"},
        {R"({"cmd":"get_active_scene_variant"})", R"(["get_active_scene_variant"])", "GetActiveSceneVariant"},
        {R"({"cmd":"apply_scene_variant","variant_id":"dusk"})", R"(["apply_scene_variant","dusk"])",
         "variant IpcRequest::ApplySceneVariant { variant_id: \"dusk\" }"},
        {R"({"cmd":"set_review_layer_visible","layer_id":"roads","visible":false})",
         R"(["set_review_layer_visible","roads",false])",
         "variant IpcRequest::SetReviewLayerVisible { layer_id: \"roads\", visible: false }"},
        {R"({"cmd":"set_oit_enabled","enabled":true})", R"(["set_oit_enabled",true])",
         "variant IpcRequest::SetOitEnabled { enabled: true, mode: \"auto\" }"},
        {R"({"cmd":"get_oit_mode"})", R"(["get_oit_mode"])", "GetOitMode"},
        {R"({"cmd":"set_taa_enabled","enabled":false})", R"(["set_taa_enabled",false])",
         "variant IpcRequest::SetTaaEnabled { enabled: false }"},
        {R"({"cmd":"get_taa_status"})", R"(["get_taa_status"])", "GetTaaStatus"},
        {R"({"cmd":"set_taa_params","jitter_scale":0.5})", R"(["set_taa_params",null,0.5])",
         "variant IpcRequest::SetTaaParams { history_weight: None, jitter_scale: Some(0.5), enable_jitter: None }"},
        {R"({"cmd":"poll_pending_bundle_save"})", R"(["poll_pending_bundle_save"])", "PollPendingBundleSave"},
        {R"({"cmd":"poll_pending_bundle_load"})", R"(["poll_pending_bundle_load"])", "PollPendingBundleLoad"},
    };
    // This has to be an assertion and not an expectation, because the loop below indexes `rows` up
    // to `kCommandCount` and would read past the end if a row were missing. A command added to the
    // table without a row here stops the test at this line.
    ASSERT_EQ(std::size(rows), kCommandCount);
    // The loop index serves as row number and as expected command index at once, so a row in the
    // wrong place fails even when its members decode correctly.
    for (std::size_t i = 0; i < kCommandCount; ++i) {
        const Row& row = rows[i];
        auto object = decode_ipc_request(row.object);
        // Stops the whole test at the first row that fails to decode, as the next lines
        // dereference the result. A wrong index or wrong text, by contrast, is recorded and the
        // loop goes on.
        ASSERT_TRUE(object.ok()) << row.object << ": " << object.error();
        EXPECT_EQ(object->command, i) << row.object;
        // The full printed record is compared, so members that the request leaves out are checked
        // too. `cam_lookat` is sent without `up`, for example, and must print the default `[0.0,
        // 1.0, 0.0]`.
        EXPECT_EQ(request_text(*object), row.expected) << row.object;
        auto array = decode_ipc_request(row.array);
        ASSERT_TRUE(array.ok()) << row.array << ": " << array.error();
        EXPECT_EQ(array->command, i) << row.array;
        // The array form must give the very text the object form gave, including the defaults for
        // members left off its end.
        EXPECT_EQ(request_text(*array), row.expected) << row.array;
    }
}

// The member faults the command families fix, one or more per command with
// members, in the form that shows them.
TEST(IpcRequestMembers, MemberFaultsOfEveryFamily) {
    // Both fields are literals that live as long as the program, so plain pointers are enough
    // here.
    struct Case {
        const char* text;
        const char* expected;
    };
    // Leaving a member out and sending `null` differ for members with a default: `lit_ibl` may
    // omit `intensity`, but a null there is an error, while optional members accept null. Array
    // elements are read in order and a bad one is reported before the missing rest, so
    // `["set_observation",2024.0]` is a type fault, not a length fault. In
    // `["add_vector_overlay","roads",[],[]]` the name falls on the optional `id`, hence `expected
    // u32`. When several required members are missing, the first declared is named. An alias and
    // its declared name count as one member, so sending both is a duplicate.
    const Case cases[] = {
        {R"({"cmd":"load_obj"} {"x":1})", "missing field `path`"},
        {R"(["load_obj"])", "invalid length 0, expected struct variant IpcRequest::LoadObj with 1 element"},
        {R"(["load_gltf",1])", "invalid type: integer `1`, expected a string"},
        {R"({"cmd":"set_transform","scale":[1,1]})", "invalid length 2, expected an array of length 3"},
        {R"(["set_transform",null,null,null,null])", "invalid length 4, expected 3 elements in sequence"},
        {R"({"cmd":"cam_lookat","eye":[0,0,5]})", "missing field `target`"},
        {R"({"cmd":"cam_lookat","eye":[0,0,5],"target":[0,0,0],"up":null})",
         "invalid type: null, expected an array of length 3"},
        {R"(["cam_lookat",[0,0,5]])", "invalid length 1, expected struct variant IpcRequest::CamLookat with 3 elements"},
        {R"({"cmd":"set_fov","deg":true})", "invalid type: boolean `true`, expected f32"},
        {R"(["lit_sun",1])", "invalid length 1, expected struct variant IpcRequest::LitSun with 2 elements"},
        {R"({"cmd":"set_observation","year":2024,"month":300,"day":21,"hour":12,"minute":0,"second":0,)"
         R"("latitude_deg":46.5,"longitude_deg":7.5})",
         "invalid value: integer `300`, expected u8"},
        {R"(["set_observation",2024,6,21,12,-1,0,0,0])", "invalid value: integer `-1`, expected u8"},
        {R"(["set_observation",2024.0])", "invalid type: floating point `2024.0`, expected i32"},
        {R"(["set_observation",2024,6,21,12,0,0,46.5])",
         "invalid length 7, expected struct variant IpcRequest::SetObservation with 9 elements"},
        {R"({"cmd":"lit_ibl","path":"a.hdr","intensity":null})", "invalid type: null, expected f32"},
        {R"(["set_z_scale"])", "invalid length 0, expected struct variant IpcRequest::SetZScale with 1 element"},
        {R"({"cmd":"snapshot","path":"a.png","width":4294967296})", "invalid value: integer `4294967296`, expected u32"},
        {R"(["save_bundle"])", "invalid length 0, expected struct variant IpcRequest::SaveBundle with 2 elements"},
        {R"(["load_bundle","a","b"])", "invalid length 2, expected 1 element in sequence"},
        {R"({"cmd":"set_terrain_pbr","hdr_rotate":90,"hdr_rotate_deg":90})", "duplicate field `hdr_rotate_deg`"},
        {R"({"cmd":"set_terrain_pbr","hdr_rotate_deg":90,"hdr_rotate":90})", "duplicate field `hdr_rotate_deg`"},
        {R"({"cmd":"set_terrain_pbr","msaa":4.0})", "invalid type: floating point `4.0`, expected u32"},
        {R"({"cmd":"set_terrain_pbr","msaa":-4})", "invalid value: integer `-4`, expected u32"},
        {R"(["set_terrain_pbr",null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,)"
         R"(null,null,null,null,null,null])",
         "invalid length 22, expected 21 elements in sequence"},
        {R"({"cmd":"add_vector_overlay","vertices":[],"indices":[]})", "missing field `name`"},
        {R"({"cmd":"add_vector_overlay"})", "missing field `name`"},
        {R"(["add_vector_overlay","roads",[],[]])",
         "invalid type: string \"roads\", expected u32"},
        {R"(["add_vector_overlay",null,"roads",[]])",
         "invalid length 3, expected struct variant IpcRequest::AddVectorOverlay with 12 elements"},
        {R"({"cmd":"add_vector_overlay","name":"r","vertices":[[0,0,0,1,1,1,2,0]],"indices":[]})",
         "vector RGBA lanes must be finite values in [0, 1]"},
        {R"({"cmd":"add_vector_overlay","name":"r","vertices":[[0,0,0,1,1,1,1]],"indices":[]})",
         "vector vertex must contain exactly 8 lanes, got 7"},
        {R"({"cmd":"add_vector_overlay","name":"r","vertices":[],"indices":[-1]})",
         "invalid value: integer `-1`, expected u32"},
        {R"({"cmd":"add_vector_overlay","name":"r","vertices":7,"indices":[]})",
         "invalid type: integer `7`, expected a sequence"},
        {R"({"cmd":"add_vector_overlay","name":"r","vertices":[],"indices":{"a":[1]}})",
         "invalid type: map, expected a sequence"},
        {R"({"cmd":"add_vector_overlay","name":"r","vertices":[[0,0,0,1,1,1,1,"x"]],"indices":[1.5]})",
         "invalid type: string \"x\", expected f64"},
        // The first bad member in arrival order is the fault, a list or not.
        {R"({"cmd":"add_vector_overlay","opacity":"x","name":"r","vertices":[7],"indices":[]})",
         "invalid type: string \"x\", expected f32"},
        {R"(["add_vector_overlay",null,"r",[[0,0,0,1,1,1,1,0.5]],[],"points",1])",
         "vector feature ID must be an integer in [0, u32::MAX]"},
        {R"({"cmd":"add_vector_overlay","name":"r","vertices":[],"indices":[],"primitive":null})",
         "invalid type: null, expected a string"},
        {R"(["load_point_cloud"])", "invalid length 0, expected struct variant IpcRequest::LoadPointCloud with 4 elements"},
        {R"({"cmd":"load_point_cloud","path":"a.laz","point_size":null})", "invalid type: null, expected f32"},
        {R"({"cmd":"load_point_cloud","path":"a.laz","max_points":-1})", "invalid value: integer `-1`, expected u64"},
        {R"(["load_point_cloud","a",1,2,null,5])", "invalid length 5, expected 4 elements in sequence"},
        {R"(["set_point_cloud_params",1,true,"rgb",0,0,1,7])", "invalid length 7, expected 6 elements in sequence"},
        {R"(["add_label",7])", "invalid length 1, expected struct variant IpcRequest::AddLabel with 16 elements"},
        {R"(["add_label",7,"a"])", "invalid length 2, expected struct variant IpcRequest::AddLabel with 16 elements"},
        {R"({"cmd":"add_label","id":-7,"text":"a","world_pos":[0,0,0]})", "invalid value: integer `-7`, expected u64"},
        {R"({"cmd":"add_label","text":"a","world_pos":[0,0,0],"priority":2147483648})",
         "invalid value: integer `2147483648`, expected i32"},
        {R"(["add_line_label",null,"a"])",
         "invalid length 2, expected struct variant IpcRequest::AddLineLabel with 12 elements"},
        {R"({"cmd":"add_line_label","text":"a","polyline":[[0,0]]})", "invalid length 2, expected an array of length 3"},
        {R"({"cmd":"remove_label","id":1.0})", "invalid type: floating point `1.0`, expected u64"},
        {R"(["remove_label"])", "invalid length 0, expected struct variant IpcRequest::RemoveLabel with 1 element"},
        {R"({"cmd":"set_labels_enabled","enabled":null})", "invalid type: null, expected a boolean"},
        {R"(["load_label_atlas","a.png"])",
         "invalid length 1, expected struct variant IpcRequest::LoadLabelAtlas with 2 elements"},
        {R"({"cmd":"set_label_zoom","zoom":"2"})", "invalid type: string \"2\", expected f32"},
        {R"({"cmd":"set_max_visible_labels","max":-1})", "invalid value: integer `-1`, expected usize"},
        {R"(["add_curved_label",null])",
         "invalid length 1, expected struct variant IpcRequest::AddCurvedLabel with 10 elements"},
        {R"({"cmd":"add_curved_label","text":"a","polyline":[],"center_on_path":null})",
         "invalid type: null, expected a boolean"},
        {R"(["add_callout"])", "invalid length 0, expected struct variant IpcRequest::AddCallout with 11 elements"},
        {R"(["add_callout",null,"a"])", "invalid length 2, expected struct variant IpcRequest::AddCallout with 11 elements"},
        {R"({"cmd":"remove_callout"})", "missing field `id`"},
        {R"(["set_label_typography",1,true,1,1,1])", "invalid length 5, expected 4 elements in sequence"},
        {R"({"cmd":"set_declutter_algorithm","algorithm":"greedy","max_iterations":1.5})",
         "invalid type: floating point `1.5`, expected usize"},
        {R"({"cmd":"set_declutter_algorithm","seed":1})", "missing field `algorithm`"},
        {R"(["pick_at"])", "invalid length 0, expected struct variant IpcRequest::PickAt with 4 elements"},
        {R"(["pick_at",1])", "invalid length 1, expected struct variant IpcRequest::PickAt with 4 elements"},
        {R"({"cmd":"pick_at","x":1,"y":2,"shift":null})", "invalid type: null, expected a boolean"},
        {R"(["set_lasso_mode"])", "invalid length 0, expected struct variant IpcRequest::SetLassoMode with 1 element"},
        {R"(["set_scene_review_state"])",
         "invalid length 0, expected struct variant IpcRequest::SetSceneReviewState with 1 element"},
        {R"({"cmd":"set_scene_review_state","state":{"review_layers":[{}]}})", "missing field `id`"},
        {R"({"cmd":"set_scene_review_state","state":7})", "invalid type: integer `7`, expected struct IpcSceneReviewState"},
        {R"(["apply_scene_variant"])",
         "invalid length 0, expected struct variant IpcRequest::ApplySceneVariant with 1 element"},
        {R"({"cmd":"apply_scene_variant","variant_id":5})", "invalid type: integer `5`, expected a string"},
        {R"(["set_review_layer_visible","roads"])",
         "invalid length 1, expected struct variant IpcRequest::SetReviewLayerVisible with 2 elements"},
        // Only JSON true and false show or hide a layer.
        {R"({"cmd":"set_review_layer_visible","layer_id":"roads","visible":1})",
         "invalid type: integer `1`, expected a boolean"},
        {R"({"cmd":"set_review_layer_visible","visible":true})", "missing field `layer_id`"},
    };
    // Every row is expected to be refused. The expected texts are compared whole, so a change in
    // wording shows up here even where the request is still rejected.
    for (const Case& c : cases) EXPECT_EQ(failure_of(c.text), c.expected) << c.text;
}

// What decoding accepts and leaves unchanged, along with the handling of aliases and of members
// that precede the tag. On large numbers, 1e39 fits a double but exceeds the float maximum of
// about 3.4e38, so it turns into infinity; 1e400, in the envelope cases, exceeds the double too
// and is refused as out of range.
TEST(IpcRequestMembers, ShadingRecordsAndNumbersKeepWhatWasSent) {
    // The alias decodes like the declared name; the unknown member is skipped.
    EXPECT_EQ(decoded_text(R"({"cmd":"set_terrain_pbr","hdr_rotate":90,"foo":[1,2]})"),
              decoded_text(R"({"cmd":"set_terrain_pbr","hdr_rotate_deg":90})"));
    // An integer beyond the 32-bit float range becomes infinite, not an error.
    EXPECT_EQ(decoded_text(R"(["set_fov",1e39])"), "variant IpcRequest::SetFov { deg: inf }");
    // Decoding checks that a number fits its type and nothing more. The year is the smallest i32
    // and the month the largest u8, and day 0, latitude 91 and longitude -181 pass as well.
    // Whether they make a real date or place is left to the code that uses the record.
    EXPECT_EQ(decoded_text(R"({"cmd":"set_observation","year":-2147483648,"month":255,"day":0,"hour":0,)"
                           R"("minute":0,"second":60.5,"latitude_deg":91,"longitude_deg":-181,"height_m":-5})"),
              "variant IpcRequest::SetObservation { year: -2147483648, month: 255, day: 0, hour: 0, minute: 0, "
              "second: 60.5, latitude_deg: 91.0, longitude_deg: -181.0, height_m: -5.0 }");
    // Members may come before the tag.
    EXPECT_EQ(decoded_text(R"({"id":3,"x":[1],"cmd":"remove_overlay"})"), "variant IpcRequest::RemoveOverlay { id: 3 }");
    // Members that arrive before the tag can't be matched until the command is known, yet they
    // count like those after it. The alias seen early and the declared name seen late are the same
    // member, and the error uses the declared name.
    EXPECT_EQ(decoded_text(R"({"hdr_rotate":1,"cmd":"set_terrain_pbr","hdr_rotate_deg":2})"),
              "error: duplicate field `hdr_rotate_deg`");
    // Two faults compete here: `path` is sent twice, and its first value has the wrong type. The
    // type fault wins because values are judged in the order they arrived, the early one included,
    // before the second `path` is reached.
    EXPECT_EQ(decoded_text(R"({"path":1,"cmd":"load_obj","path":"a.obj"})"),
              "error: invalid type: integer `1`, expected a string");
    // 4294967295 is the largest u32 and must be kept exactly. `shift` is left out and prints as
    // false, while `ctrl` keeps the value sent.
    EXPECT_EQ(decoded_text(R"({"cmd":"pick_at","x":4294967295,"y":0,"ctrl":true})"),
              "variant IpcRequest::PickAt { x: 4294967295, y: 0, shift: false, ctrl: true }");
}

// Checks the table directly, without decoding. The first and last entries and one in between are
// fixed by index, so an insertion or removal before the last entry shifts at least one of them.
TEST(IpcCommandTable, HoldsTheSeventyFourCommandsInOrder) {
    EXPECT_EQ(command_name(0), "get_stats");
    // `alternative_name` gives the name used in printed requests, while `command_name` gives the
    // one sent in `cmd`. Both take the same index, so the two sets of names have to stay aligned.
    EXPECT_EQ(alternative_name(21), "GetTerrainVolumetricsReport");
    EXPECT_EQ(command_name(73), "poll_pending_bundle_load");
    // Looking up each name must lead back to its own index. This also rules out duplicates: if two
    // entries shared a name, the lookup would return the same index for both, and one of them
    // would fail.
    for (std::size_t i = 0; i < kCommandCount; ++i) EXPECT_EQ(find_command(command_name(i)), i);
    // The lookup distinguishes upper and lower case, and an unknown name gives an empty optional,
    // not an index that could be mistaken for a command.
    EXPECT_FALSE(find_command("Get_Stats").has_value());
}

}  // namespace
}  // namespace qv::viewer::ipc::protocol
