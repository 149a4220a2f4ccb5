#include "viewer/ipc/protocol/remote_requests.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <type_traits>
#include <vector>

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

// A field sent as another type (a wire record) is held in the request as
// sent, and only the commands with such a field have a record of their own;
// a second name matches the same member, and both together are a duplicate.
TEST(RemoteRequestRecords, AFieldSentAsAWireRecordIsHeldAsSent) {
    static_assert(std::is_same_v<remote::RecordOf<commands::cmd::SetFov>, commands::cmd::SetFov>);
    static_assert(std::is_same_v<remote::RecordOf<commands::cmd::LoadTerrain>, commands::cmd::LoadTerrain>);
    using Scatter = remote::RecordOf<commands::cmd::SetTerrainScatter>;
    static_assert(std::is_same_v<decltype(Scatter::batches), std::vector<ipc_records::IpcTerrainScatterBatch>>);
    using Pbr = remote::RecordOf<commands::cmd::SetTerrainPbr>;
    static_assert(std::is_same_v<decltype(Pbr::height_ao), std::optional<ipc_records::IpcHeightAoConfig>>);
    static_assert(std::is_same_v<decltype(Pbr::exposure), std::optional<float>>);  // the others as they are
    static_assert(std::is_same_v<decltype(remote::RecordOf<commands::cmd::SetSceneReviewState>::state),
                                 ipc_records::IpcSceneReviewState>);

    EXPECT_EQ(member_list(remote::Record<commands::cmd::SetTerrainScatter>::members()), "batches:defaulted ");
    const auto pbr = remote::Record<commands::cmd::SetTerrainPbr>::members();
    ASSERT_EQ(pbr.size(), 21u);
    EXPECT_EQ(pbr[3].name, "hdr_rotate_deg");
    EXPECT_TRUE(pbr[3].named("hdr_rotate"));
    auto rotated = decode_ipc_request(R"({"cmd":"set_terrain_pbr","hdr_rotate":30,"height_ao":{"steps":4}})");
    ASSERT_TRUE(rotated.ok()) << rotated.error();
    EXPECT_EQ(std::get<Pbr>(rotated->members).hdr_rotate_deg, 30.0f);
    ASSERT_TRUE(std::get<Pbr>(rotated->members).height_ao.has_value());
    auto twice = decode_ipc_request(R"({"cmd":"set_terrain_pbr","hdr_rotate":30,"hdr_rotate_deg":40})");
    ASSERT_FALSE(twice.ok());
    EXPECT_EQ(twice.error(), "duplicate field `hdr_rotate_deg`");
    auto batch = decode_ipc_request(R"({"cmd":"set_terrain_scatter","batches":[{"color":[1,2,3]}]})");
    ASSERT_FALSE(batch.ok());
    EXPECT_EQ(batch.error(), "invalid length 3, expected an array of length 4");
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

// The commands sent under their own names stand among the server's queries, each
// at the place its entry states, found by its name and naming its request.
TEST(RemoteRequestRecords, RemoteCommandsTakeThePlacesTheirEntriesState) {
    EXPECT_EQ(kCommandCount, kServerQueryCount + kRemoteCommandCount);
    EXPECT_EQ(kCommandCount, 74u);
    EXPECT_EQ(kServerQueryCount, 9u);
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
    EXPECT_EQ(command_name(0), "get_stats");  // a server query keeps its place among them
    EXPECT_TRUE(answered_by_server(0));
    EXPECT_TRUE(answered_by_server(21));
    EXPECT_FALSE(answered_by_server(4));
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
