#include "viewer/ipc/server/ipc_response.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace qv::viewer::ipc::server {
namespace {

TEST(IpcResponse, OptionalMembersAreLeftOutAndTheActiveVariantMayBeNull) {
    struct Case {
        IpcResponse response;
        const char* line;
    };
    IpcResponse none_active;
    none_active.active_scene_variant = std::optional<std::string>{};
    IpcResponse active;
    active.active_scene_variant = std::optional<std::string>{"autumn"};
    IpcResponse echoed;
    echoed.id = 18446744073709551615ull;
    IpcResponse bundle;
    bundle.bundle_request = BundleRequestReply{true, "a.bundle", std::nullopt};
    const Case cases[] = {
        {IpcResponse{}, R"({"ok":true})"},
        {none_active, R"({"ok":true,"active_scene_variant":null})"},
        {active, R"({"ok":true,"active_scene_variant":"autumn"})"},
        {echoed, R"({"ok":true,"id":18446744073709551615})"},
        {bundle, R"({"ok":true,"bundle_request":{"pending":true,"path":"a.bundle"}})"},
        {failure_response("Queue lock failed"), R"({"ok":false,"error":"Queue lock failed"})"},
        {decoding_error_response("EOF while parsing a value at line 1 column 0"),
         R"({"ok":false,"error":"JSON parse error: EOF while parsing a value at line 1 column 0"})"},
    };
    for (const Case& c : cases) EXPECT_EQ(encode_response(c.response), c.line);
}

TEST(IpcResponse, ControlCharactersAreEscapedSoAReplyIsOneLine) {
    EXPECT_EQ(encode_response(failure_response("two\nlines\r\tand \x01")),
              R"({"ok":false,"error":"two\nlines\r\tand \u0001"})");
}

TEST(IpcResponse, TextThatIsNotUtf8CannotBeWrittenAndGivesThePlainFailure) {
    EXPECT_EQ(encode_response(failure_response("bad \xff byte")), R"({"ok":false})");
    IpcResponse lasso;
    lasso.lasso_state = std::string("\xc0\xaf");
    EXPECT_EQ(encode_response(lasso), R"({"ok":false})");
}

TEST(IpcResponse, NonFiniteNumbersOfPickResultsAreNull) {
    render::picking::RichPickResult hit;
    hit.feature_id = 3;
    hit.layer_name = "roads";
    hit.world_pos = {std::numeric_limits<double>::infinity(), 0.5, -1.0};
    hit.hit_distance = std::nanf("");
    hit.terrain_info = render::picking::TerrainHitInfo{std::nanf(""), 0.1f, 0.0f, {0.0f, 1.0f, 0.0f}};
    render::picking::PickEvent event;
    event.event_type = render::picking::PickEventType::LassoComplete;
    event.screen_pos = {4294967295u, 0};
    event.results = {hit};
    IpcResponse response;
    response.pick_events = std::vector<render::picking::PickEvent>{event};
    EXPECT_EQ(encode_response(response),
              R"({"ok":true,"pick_events":[{"event_type":"LassoComplete","screen_pos":[4294967295,0],)"
              R"("shift_held":false,"ctrl_held":false,"results":[{"feature_id":3,"layer_name":"roads",)"
              R"("world_pos":[null,0.5,-1.0],"attributes":{},"terrain_info":{"elevation":null,"slope":0.1,)"
              R"("aspect":0.0,"normal":[0.0,1.0,0.0]},"hit_distance":null}]}]})");
}

TEST(IpcResponse, OnlyTheFiveAddingCommandsEchoTheirId) {
    struct Case {
        const char* request;
        const char* line;
    };
    const Case cases[] = {
        {R"({"cmd":"add_label","id":7,"text":"a","world_pos":[0,0,0]})", R"({"ok":true,"id":7})"},
        {R"({"cmd":"add_label","text":"a","world_pos":[0,0,0]})", R"({"ok":true})"},
        {R"({"cmd":"add_curved_label","id":9,"text":"a","polyline":[[0,0,0],[1,0,0]]})", R"({"ok":true,"id":9})"},
        {R"({"cmd":"add_vector_overlay","id":4294967295,"name":"v","vertices":[],"indices":[]})",
         R"({"ok":true,"id":4294967295})"},
        {R"({"cmd":"remove_label","id":7})", R"({"ok":true})"},
        {R"({"cmd":"remove_vector_overlay","id":7})", R"({"ok":true})"},
    };
    for (const Case& c : cases) {
        auto request = protocol::decode_ipc_request(c.request);
        ASSERT_TRUE(request.ok()) << c.request << ": " << request.error();
        EXPECT_EQ(encode_response(success_response_for_request(*request)), c.line) << c.request;
    }
}

}  // namespace
}  // namespace qv::viewer::ipc::server
