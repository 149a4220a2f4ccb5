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
// hand-declared request states, for every command still copied from a
// request of the same members: the same members in the same order, the same
// presence, the same defaults. So such a command can be sent under its own
// name and keep the contract it has with a record of its own.
TEST(RemoteRequestRecords, GeneratedRecordsMatchTheDeclaredRequests) {
    const std::vector<Comparison> commands = sent_commands();
    ASSERT_EQ(commands.size(), 3u);
    for (const Comparison& c : commands) EXPECT_EQ(c.generated, c.declared) << c.command;
}

// The presence and decoder an entry gives a field beyond its type: a field
// the array form may not leave out, and a count whose texts say "usize".
TEST(RemoteRequestRecords, AnEntryMarksPositionRequiredAndUsizeFields) {
    EXPECT_EQ(member_list(remote::Record<commands::cmd::AddCallout>::members()).substr(0, 21), "id:position-required ");
    auto callout = decode_ipc_request(R"(["add_callout"])");
    ASSERT_FALSE(callout.ok());
    EXPECT_EQ(callout.error(), "invalid length 0, expected struct variant IpcRequest::AddCallout with 11 elements");
    auto max = decode_ipc_request(R"({"cmd":"set_max_visible_labels","max":-1})");
    ASSERT_FALSE(max.ok());
    EXPECT_EQ(max.error(), "invalid value: integer `-1`, expected usize");
    auto overlay = decode_ipc_request(R"({"cmd":"add_vector_overlay","name":"a","vertices":[],"indices":[]})");
    ASSERT_TRUE(overlay.ok());
    EXPECT_EQ(std::get<commands::cmd::AddVectorOverlay>(overlay->members).primitive, "triangles");
    EXPECT_EQ(std::get<commands::cmd::AddVectorOverlay>(overlay->members).line_width, 2.0f);
}

TEST(RemoteRequestRecords, DefaultsComeFromTheEntry) {
    EXPECT_EQ(remote::blank<commands::cmd::SetCamLookAt>().up, (std::array<float, 3>{0.0f, 1.0f, 0.0f}));
    EXPECT_EQ(commands::cmd::SetCamLookAt{}.up, (std::array<float, 3>{}));  // the field itself starts at zero
    EXPECT_EQ(remote::blank<commands::cmd::SetOitEnabled>().mode, "auto");
    EXPECT_EQ(remote::blank<commands::cmd::LoadPointCloud>().max_points, 5'000'000u);
    EXPECT_FALSE(remote::blank<commands::cmd::PickAt>().shift);  // a default without a value is zero
    // Failure texts name the request by the alternative its entry gives.
    EXPECT_EQ(commands::cmd::SetCamLookAt::kRemoteRecord, "variant IpcRequest::CamLookat");
}

// The commands sent under their own names stand among the listed ones, each
// at the place its entry states, found by its name and naming its request.
TEST(RemoteRequestRecords, RemoteCommandsTakeThePlacesTheirEntriesState) {
    EXPECT_EQ(kCommandCount, kListedCommandCount + kRemoteCommandCount);
    EXPECT_EQ(kCommandCount, 74u);
    std::vector<std::size_t> places;
    const auto expect_at = [&](std::size_t place, std::string_view remote_name, std::string_view alternative) {
        EXPECT_EQ(command_name(place), remote_name);
        EXPECT_EQ(alternative_name(place), alternative);
        EXPECT_EQ(find_command(remote_name), place);
        places.push_back(place);
    };
    [&]<class... Remote>(std::tuple<Remote...>*) {
        (expect_at(Remote::kRemotePosition, Remote::kRemoteName, Remote::kRemoteAlternative), ...);
    }(static_cast<RemoteCommands*>(nullptr));
    EXPECT_EQ(places.size(), kRemoteCommandCount);
    EXPECT_EQ(command_name(4), "cam_lookat");
    EXPECT_EQ(alternative_name(4), "CamLookat");
    EXPECT_EQ(command_name(5), "set_fov");
    EXPECT_EQ(command_name(0), "get_stats");  // a listed command keeps its place among them
    EXPECT_EQ(command_name(11), "close");
    EXPECT_EQ(alternative_name(11), "Close");
}

// A field sent under another member name is decoded from that name only.
TEST(RemoteRequestRecords, AFieldIsSentUnderTheNameItsEntryGives) {
    auto fov = decode_ipc_request(R"({"cmd":"set_fov","deg":35.5})");
    ASSERT_TRUE(fov.ok());
    EXPECT_EQ(std::get<commands::cmd::SetFov>(fov->members).value, 35.5f);
    auto named_as_field = decode_ipc_request(R"({"cmd":"set_fov","value":35.5})");
    ASSERT_FALSE(named_as_field.ok());
    EXPECT_EQ(named_as_field.error(), "missing field `deg`");
}

}  // namespace
}  // namespace qv::viewer::ipc::protocol
