#include "viewer/ipc/protocol/remote_requests.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "viewer/commands/fields_from.hpp"
#include "viewer/ipc/protocol/command_table.hpp"
#include "viewer/ipc/protocol/ipc_request.hpp"

namespace qv::viewer::ipc::protocol {
namespace {

template <class R>
std::string member_list(std::span<const ipc_records::MemberDecl<R>> members) {
    static constexpr const char* kPresence[] = {"required", "defaulted", "optional", "position-required"};
    std::string out;
    for (const ipc_records::MemberDecl<R>& member : members) {
        out += member.name;
        out += ':';
        out += kPresence[static_cast<int>(member.presence)];
        out += ' ';
    }
    return out;
}

struct Comparison {
    std::string command;
    std::string generated;
    std::string declared;
};

// A command's record as its list entry generates it, beside the request
// declared by hand that it is sent as: the members with their presence, and
// the command that each record's starting value (defaults filled in) makes.
template <class Command, class Request>
Comparison compare() {
    Comparison c{std::string(Command::kName), {}, {}};
    c.generated =
        member_list(remote::Record<Command>::members()) + commands::diagnostic_text(commands::ViewerCmd{remote::blank<Command>()});
    c.declared = member_list(Request::members()) + commands::diagnostic_text(commands::ViewerCmd{commands::fields_from<Command>(Request{})});
    return c;
}

std::vector<Comparison> sent_commands() {
    std::vector<Comparison> out;
#define QV_COMMAND(Name, Route, Layout) { using Command [[maybe_unused]] = commands::cmd::Name;
#define QV_SENT(Request) out.push_back(compare<Command, requests::Request>());
#define QV_COMMAND_END }
#include "viewer/commands/command_list.inc"
    return out;
}

// What a command's fields and defaults generate is the wire contract its
// hand-declared request states, for every command copied from a request of
// the same members: the same members in the same order, the same presence,
// the same defaults. So a command of the list sent under its own name keeps
// the contract it would have had with a record of its own.
//
// Two requests say what no entry does: an `id` that may be left out by name
// but not from the array form, and (the vector overlay's) style defaults
// shared with the scene review's overlays.
TEST(RemoteRequestRecords, GeneratedRecordsMatchTheDeclaredRequests) {
    const std::vector<Comparison> commands = sent_commands();
    ASSERT_EQ(commands.size(), 43u);
    for (const Comparison& c : commands) {
        if (c.command == "AddVectorOverlay" || c.command == "AddCallout") {
            EXPECT_NE(c.generated, c.declared) << c.command;
        } else {
            EXPECT_EQ(c.generated, c.declared) << c.command;
        }
    }
}

TEST(RemoteRequestRecords, DefaultsComeFromTheEntry) {
    EXPECT_EQ(remote::blank<commands::cmd::SetCamLookAt>().up, (std::array<float, 3>{0.0f, 1.0f, 0.0f}));
    EXPECT_EQ(commands::cmd::SetCamLookAt{}.up, (std::array<float, 3>{}));  // the field itself starts at zero
    EXPECT_EQ(remote::blank<commands::cmd::SetOitEnabled>().mode, "auto");
    EXPECT_EQ(remote::blank<commands::cmd::LoadPointCloud>().max_points, 5'000'000u);
    EXPECT_FALSE(remote::blank<commands::cmd::PickAt>().shift);  // a default without a value is zero
    EXPECT_EQ(remote::Record<commands::cmd::SetCamLookAt>::kName, "variant IpcRequest::SetCamLookAt");
}

// The commands sent under their own names follow the hand-listed ones, each
// found by its name and naming its command.
TEST(RemoteRequestRecords, RemoteCommandsFollowTheListedOnes) {
    EXPECT_EQ(kCommandCount, kListedCommandCount + kRemoteCommandCount);
    EXPECT_EQ(kListedCommandCount, 74u);
    std::size_t index = kListedCommandCount;
    const auto expect_next = [&](std::string_view remote_name, std::string_view command) {
        EXPECT_EQ(command_name(index), remote_name);
        EXPECT_EQ(alternative_name(index), command);
        EXPECT_EQ(find_command(remote_name), index);
        ++index;
    };
    [&]<class... Remote>(std::tuple<Remote...>*) {
        (expect_next(Remote::kRemoteName, Remote::kName), ...);
    }(static_cast<RemoteCommands*>(nullptr));
    EXPECT_EQ(index, kCommandCount);
}

}  // namespace
}  // namespace qv::viewer::ipc::protocol
