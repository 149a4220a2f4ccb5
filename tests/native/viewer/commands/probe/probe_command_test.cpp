// A command added in one place, the probe's list entry (probe_commands.inc),
// is reached over IPC, at the console and from the command line through the
// paths the command list generates, with its fields' defaults.
#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "viewer/commands/viewer_cmd.hpp"
#include "viewer/ipc/protocol/command_table.hpp"
#include "viewer/ipc/protocol/ipc_request.hpp"
#include "viewer/ipc/protocol/request_translation.hpp"
#include "viewer/launch/command_line.hpp"
#include "viewer/text_commands/text_command.hpp"

namespace qv::viewer {
namespace {

using commands::cmd::PlaceProbe;

// What a request line becomes once translated, or its refusal.
std::string remote(const std::string& line) {
    // Decoding and translation can each refuse, and both refusals get the same prefix, so an
    // expected text doesn't tell which of the two steps produced it.
    auto request = ipc::protocol::decode_ipc_request(line);
    if (!request) return "refused: " + request.error();
    auto command = ipc::protocol::ipc_request_to_viewer_cmd(*request);
    if (!command) return "refused: " + command.error();
    // Success may still hold no command, hence the second test and the double dereference.
    return *command ? commands::diagnostic_text(**command) : "answered by the server";
}

std::vector<std::string> typed(const std::string& line) {
    std::vector<std::string> out;
    auto outcome = text_commands::translate_text_command(line, [](std::string_view) {});
    // A failed translation and one that yields no commands both leave the list empty, so callers
    // can't tell them apart.
    if (outcome && *outcome)
        for (const commands::ViewerCmd& command : **outcome) out.push_back(commands::diagnostic_text(command));
    return out;
}

constexpr const char* kDefaulted = "PlaceProbe { position: [1.0, 2.0, 3.0], gain: 2.5, tag: None }";
constexpr const char* kGiven = "PlaceProbe { position: [1.0, 2.0, 3.0], gain: 0.5, tag: Some(\"north\") }";

TEST(ProbeCommand, TakesTheNextIndexAndTheNextRemotePlace) {
    EXPECT_EQ(commands::kViewerCmdPosition<PlaceProbe>, commands::kViewerCmdCount - 1);
    EXPECT_EQ(ipc::protocol::kCommandCount, 75u);
    // Places count from zero, so the last of 75 commands is at 74.
    EXPECT_EQ(ipc::protocol::find_command("place_probe"), 74u);
    EXPECT_EQ(ipc::protocol::alternative_name(74), "PlaceProbe");
    EXPECT_EQ(ipc::protocol::command_name(4), "cam_lookat");  // the others keep theirs
    EXPECT_TRUE(ipc::protocol::unknown_command_text("x").ends_with("`poll_pending_bundle_load`, `place_probe`"));
}

TEST(ProbeCommand, IsARemoteCommandInBothFormsWithItsDefaults) {
    EXPECT_EQ(remote(R"({"cmd":"place_probe","position":[1,2,3]})"), kDefaulted);
    EXPECT_EQ(remote(R"(["place_probe",[1,2,3]])"), kDefaulted);
    // Members of the object form are matched by name, so their order is free; the array form below
    // depends on position, gain, tag order.
    EXPECT_EQ(remote(R"({"cmd":"place_probe","tag":"north","gain":0.5,"position":[1,2,3]})"), kGiven);
    EXPECT_EQ(remote(R"(["place_probe",[1,2,3],0.5,"north"])"), kGiven);
    EXPECT_EQ(remote(R"({"cmd":"place_probe","gain":0.5})"), "refused: missing field `position`");
    EXPECT_EQ(remote(R"({"cmd":"place_probe","position":[1,2]})"),
              "refused: invalid length 2, expected an array of length 3");
    // Neither the length found nor the 3 expected counts the command name: the array has one
    // entry, yet the message says 0.
    EXPECT_EQ(remote(R"(["place_probe"])"),
              "refused: invalid length 0, expected struct variant IpcRequest::PlaceProbe with 3 elements");
}

TEST(ProbeCommand, IsTypedAtTheConsoleFieldByField) {
    EXPECT_EQ(typed(":place-probe 1 2 3"), std::vector<std::string>{kDefaulted});
    EXPECT_EQ(typed("place-probe 1 2 3 0.5 north"), std::vector<std::string>{kGiven});
    // In turn: a coordinate short, a coordinate that is no number, a word where the gain belongs,
    // and a word too many. The third shows that a tag can't be typed without giving the gain
    // first.
    for (const char* unread : {":place-probe 1 2", ":place-probe 1 2 x", ":place-probe 1 2 3 loud",
                               ":place-probe 1 2 3 0.5 north south"}) {
        EXPECT_EQ(typed(unread), std::vector<std::string>{}) << unread;
    }
}

TEST(ProbeCommand, IsGivenOnTheCommandLineAsCommaSeparatedWords) {
    auto launch = launch::read_command_line({"--place-probe", "1,2,3,0.5,north", "--place-probe", "1,2"},
                                            [](std::string_view) {});
    ASSERT_TRUE(launch.ok());
    // The commas become spaces and the console's colon form is built, so both routes end in the
    // same parser. A value that doesn't read is dropped without failing the launch, which is why
    // two options leave one text.
    EXPECT_EQ(launch->start_up_texts, std::vector<std::string>{":place-probe 1 2 3 0.5 north"});  // 1,2 does not read
    auto commands = text_commands::parse_initial_commands(launch->start_up_texts, [](std::string_view) {});
    ASSERT_TRUE(commands.ok());
    // Must hold before front() is called, which is undefined on an empty list.
    ASSERT_EQ(commands->size(), 1u);
    EXPECT_EQ(commands::diagnostic_text(commands->front()), kGiven);
}

}  // namespace
}  // namespace qv::viewer
