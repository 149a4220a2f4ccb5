#include "viewer/ipc/protocol/ipc_request.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "viewer/ipc/protocol/command_table.hpp"

namespace qv::viewer::ipc {
namespace {

std::string failure_of(std::string_view text) {
    auto decoded = decode_ipc_request(text);
    return decoded.ok() ? std::string("<decoded>") : decoded.error();
}

std::string nested(std::size_t levels) {
    // {"cmd":"get_stats","x": [[...]]}: the object is the first level.
    std::string text = R"({"cmd":"get_stats","x":)";
    text += std::string(levels - 1, '[');
    text += std::string(levels - 1, ']');
    text += '}';
    return text;
}

TEST(IpcRequestEnvelope, FaultsOfTheEnvelopeCarryTheirColumn) {
    const std::string all_names = unknown_command_text("Get_Stats");
    struct Case {
        std::string text;
        std::string expected;
    };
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
    };
    for (const Case& c : cases) EXPECT_EQ(failure_of(c.text), c.expected) << c.text;
}

TEST(IpcRequestEnvelope, UnknownVariantListsEveryCommandInTableOrder) {
    const std::string text = unknown_command_text("Get_Stats");
    EXPECT_EQ(text.rfind("unknown variant `Get_Stats`, expected one of `get_stats`, `load_obj`, `load_gltf`, ", 0), 0u);
    EXPECT_TRUE(text.ends_with(", `poll_pending_bundle_save`, `poll_pending_bundle_load`"));
    EXPECT_EQ(std::count(text.begin(), text.end(), '`'), 2 * 75);
}

TEST(IpcRequestEnvelope, NestingIsBoundedAt127Levels) {
    EXPECT_EQ(failure_of(nested(127)), "<decoded>");
    const std::string deeper = nested(128);
    // The bracket that opens the 128th level is the fault.
    const std::size_t column = deeper.find('[') + 127;
    EXPECT_EQ(failure_of(deeper), "recursion limit exceeded at line 1 column " + std::to_string(column));
    // Far deeper than any stack would take if the reader recursed.
    EXPECT_TRUE(failure_of(std::string(R"({"cmd":"close","x":)") + std::string(1'000'000, '['))
                    .starts_with("recursion limit exceeded"));
}

TEST(IpcRequestEnvelope, CommandsWithoutMembersTakeEitherForm) {
    for (const char* text :
         {R"({"cmd":"get_stats"})", R"({"x":1,"cmd":"get_stats"})", R"(["get_stats"])",
          R"({"cmd":"get_stats","extra":[1,{"a":null}]})"}) {
        auto decoded = decode_ipc_request(text);
        ASSERT_TRUE(decoded.ok()) << text << ": " << decoded.error();
        EXPECT_EQ(decoded->command, 0u);
        EXPECT_EQ(discriminant_text(decoded->command), "Discriminant(0)");
    }
    EXPECT_EQ(failure_of(R"(["get_stats",1])"), "invalid length 1, expected 0 elements in sequence");
    EXPECT_EQ(discriminant_text(*find_command("set_terrain_pbr")), "Discriminant(22)");
}

TEST(IpcRequestMembers, MemberFaultsCarryNoPosition) {
    struct Case {
        const char* text;
        const char* expected;
    };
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
    for (const Case& c : cases) EXPECT_EQ(failure_of(c.text), c.expected) << c.text;
}

TEST(IpcRequestMembers, MembersDecodeInBothForms) {
    auto object = decode_ipc_request(R"({"cmd":"remove_vector_overlay","id":1,"colour":"red"})");
    ASSERT_TRUE(object.ok()) << object.error();
    EXPECT_EQ(std::get<requests::RemoveVectorOverlay>(object->members).id, 1u);
    auto array = decode_ipc_request(R"(["remove_vector_overlay",1])");
    ASSERT_TRUE(array.ok()) << array.error();
    EXPECT_EQ(array->command, 33u);
    EXPECT_EQ(std::get<requests::RemoveVectorOverlay>(array->members).id, 1u);

    auto overlay = decode_ipc_request(R"(["load_overlay","a","b",null,2,null])");
    ASSERT_TRUE(overlay.ok()) << overlay.error();
    const auto& load = std::get<requests::LoadOverlay>(overlay->members);
    EXPECT_EQ(load.name, "a");
    EXPECT_FALSE(load.extent.has_value());
    EXPECT_EQ(load.opacity, 2.0f);  // an integer given to a float member
    EXPECT_FALSE(load.z_order.has_value());
    // Optional members may be left off the end.
    auto short_form = decode_ipc_request(R"(["load_overlay","a","b"])");
    ASSERT_TRUE(short_form.ok()) << short_form.error();
}

TEST(IpcRequestMembers, EveryCommandWithMembersDecodesIntoItsRecord) {
    auto decoded = decode_ipc_request(R"({"cmd":"load_obj","path":"a.obj"})");
    ASSERT_TRUE(decoded.ok()) << decoded.error();
    EXPECT_EQ(std::get<requests::LoadObj>(decoded->members).path, "a.obj");
    // A command carries nothing exactly when the table says it has no members.
    for (std::size_t i = 0; i < kCommandCount; ++i) {
        auto bare = decode_ipc_request("[\"" + std::string(command_name(i)) + "\"]");
        if (bare.ok()) {
            const bool carries_nothing = std::holds_alternative<requests::NoMembers>(bare->members);
            EXPECT_EQ(bare->command, i);
            EXPECT_EQ(carries_nothing, i == 0 || i == 11 || i == 19 || i == 20 || i == 21 || i == 31 || i == 36 ||
                                           i == 40 || i == 45 || i == 56 || i == 57 || i == 59 || i == 60 ||
                                           (i >= 62 && i <= 64) || i == 68 || i == 70 || i == 72 || i == 73)
                << command_name(i);
        }
    }
}

TEST(IpcCommandTable, HoldsTheSeventyFourCommandsInOrder) {
    EXPECT_EQ(command_name(0), "get_stats");
    EXPECT_EQ(alternative_name(21), "GetTerrainVolumetricsReport");
    EXPECT_EQ(command_name(73), "poll_pending_bundle_load");
    for (std::size_t i = 0; i < kCommandCount; ++i) EXPECT_EQ(find_command(command_name(i)), i);
    EXPECT_FALSE(find_command("Get_Stats").has_value());
}

}  // namespace
}  // namespace qv::viewer::ipc
