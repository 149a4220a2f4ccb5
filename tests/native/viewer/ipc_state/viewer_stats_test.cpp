/*
 * Checks the JSON text of the viewer statistics, the rule for the host-visible memory budget, and
 * the functions that publish into the shared statistics record. The initial record is compared as
 * one whole string, since member order and number format are part of what is pinned. The publisher
 * test copies the shared record, makes the expected change on its own copy and compares both as
 * JSON, so it works whatever the record held before and notices a change to an unrelated member.
 */
#include "viewer/ipc_state/viewer_stats.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "viewer/ipc_state/ipc_state.hpp"

namespace qv::viewer::ipc_state {
namespace {

// The member names of a flat-enough compact object, in order (strings in the
// record never hold quotes here).
std::vector<std::string> member_names(const std::string& json) {
    std::vector<std::string> names;
    // Depth counts open brackets and braces. Names of the outer object sit at depth 1, so strings
    // inside nested arrays or objects are passed over.
    int depth = 0;
    for (std::size_t i = 0; i < json.size(); ++i) {
        const char c = json[i];
        if (c == '[' || c == '{') ++depth;
        if (c == ']' || c == '}') --depth;
        // A name follows an opening brace or a comma, while a string value follows a colon. Depth
        // 1 means a bracket has already been read, so there is a character before i.
        if (c == '"' && depth == 1 && (json[i - 1] == '{' || json[i - 1] == ',')) {
            const std::size_t end = json.find('"', i + 1);
            names.push_back(json.substr(i + 1, end - i - 1));
            // Moves to the closing quote, which the loop then steps past; otherwise that quote
            // would be taken for the start of another string.
            i = end;
        } else if (c == '"') {
            // String values are skipped whole, so brackets inside them do not change the depth.
            i = json.find('"', i + 1);
        }
    }
    return names;
}

TEST(ViewerStats, TheInitialRecordEncodesEveryMemberInOrder) {
    const std::string expected =
        R"({"adapter_name":"","adapter_vendor":0,"adapter_device":0,"adapter_backend":"","adapter_device_type":"",)"
        R"("adapter_driver":"","adapter_driver_info":"","vb_ready":false,"vertex_count":0,"index_count":0,)"
        R"("scene_has_mesh":false,"transform_version":0,"transform_is_identity":false,"active_camera":"",)"
        R"("camera_anchor_origin":[0.0,0.0,0.0],"camera_rebase_count":0,"history_invalidation_count":0,)"
        R"("last_vector_source_delta":[0.0,0.0,0.0],"last_vector_packed_delta":[0.0,0.0,0.0],)"
        R"("vector_source_bytes":0,"vector_render_cache_bytes":0,"vector_gpu_bytes":0,)"
        R"("vector_gpu_allocation_ids":[],"vector_bvh_cpu_bytes":0,"frame_count":0,)"
        R"("applied_command_revision":0,"rendered_frame_revision":0,"taa_enabled":false,"taa_history_valid":false,)"
        R"("ssgi_enabled":false,"ssgi_temporal_enabled":false,"ssgi_history_valid":false,"ssr_enabled":false,)"
        R"("ssr_history_valid":false,"fog_enabled":false,"fog_history_valid":false,)"
        R"("temporal_history_allocation_ids":[0,0,0,0,0,0],"terrain_revision":0,)"
        R"("terrain_heightmap_allocation_id":0,"terrain_heightmap_bytes":0,"terrain_shadow_binding_revision":0,)"
        R"("point_cloud_point_count":0,"point_cloud_visible_point_count":0,"point_cloud_source_bytes":0,)"
        R"("point_cloud_render_cache_bytes":0,"point_cloud_gpu_instance_bytes":0,"point_cloud_gpu_instance_id":0,)"
        R"("tracked_buffer_count":0,"tracked_texture_count":0,"tracked_total_bytes":0,"host_visible_bytes":0,)"
        R"("peak_host_visible_bytes":0,"host_visible_limit_bytes":0,"within_host_visible_budget":false})";
    const std::string json = viewer_stats_json(ViewerStats{});
    EXPECT_EQ(json, expected);
    const auto names = member_names(json);
    // The count and the two names below check where the adapter members end: adapter_driver_info
    // is the seventh name and vb_ready follows it.
    ASSERT_EQ(names.size(), 54u);
    EXPECT_EQ(names[6], "adapter_driver_info");
    EXPECT_EQ(names[7], "vb_ready");
}

TEST(ViewerStats, NumbersKeepTheirWidthAndNonFiniteOnesAreNull) {
    ViewerStats stats;
    // The quotes in the name must come out escaped. member_names does not handle escaped quotes,
    // so this test searches the text instead.
    stats.adapter_name = "llvmpipe \"LLVM\"";
    // 1e300 is beyond the range of a float, so finding it in the output shows that the anchor
    // stays a double.
    stats.camera_anchor_origin = {NAN, INFINITY, 1e300};
    // These are floats and print as such: 0.1f gives 0.1, where widening it to a double first
    // would show extra digits.
    stats.last_vector_packed_delta = {0.1f, -INFINITY, 3.0f};
    // The largest 64-bit value must keep its last digit; going through a double would round it up
    // to a number ending in 616.
    stats.transform_version = 18446744073709551615ull;
    stats.vector_gpu_allocation_ids = {7, 8};
    stats.temporal_history_allocation_ids = {1, 0, 0, 4, 0, 6};
    const std::string json = viewer_stats_json(stats);
    EXPECT_NE(json.find(R"("adapter_name":"llvmpipe \"LLVM\"")"), std::string::npos) << json;
    EXPECT_NE(json.find(R"("camera_anchor_origin":[null,null,1e+300])"), std::string::npos) << json;
    EXPECT_NE(json.find(R"("last_vector_packed_delta":[0.1,null,3.0])"), std::string::npos) << json;
    EXPECT_NE(json.find(R"("transform_version":18446744073709551615)"), std::string::npos);
    EXPECT_NE(json.find(R"("vector_gpu_allocation_ids":[7,8])"), std::string::npos);
    EXPECT_NE(json.find(R"("temporal_history_allocation_ids":[1,0,0,4,0,6])"), std::string::npos);
}

// The limit itself is still within the budget: 100 of 100 passes and 101 does not.
TEST(ViewerStats, TheBudgetHoldsUpToAndIncludingTheLimit) {
    EXPECT_TRUE(within_host_visible_budget(100, 100));
    EXPECT_TRUE(within_host_visible_budget(0, 100));
    EXPECT_FALSE(within_host_visible_budget(101, 100));
}

TEST(ViewerStats, EachPublisherChangesOnlyItsOwnMembers) {
    // The baseline is taken before publishing, because the record is shared and may already hold
    // values from elsewhere in the process.
    ViewerStats before = ipc_stats_copy();
    update_ipc_stats(true, 8, 36, true);
    ViewerStats expected = before;
    expected.vb_ready = true;
    expected.vertex_count = 8;
    expected.index_count = 36;
    expected.scene_has_mesh = true;
    EXPECT_EQ(viewer_stats_json(ipc_stats_copy()), viewer_stats_json(expected));

    update_ipc_revision_stats(5, 3);
    update_ipc_transform_stats(2, true);
    // The expected copy keeps the mesh values from the first update, so the last comparison also
    // shows that the later publishers did not reset them.
    expected.applied_command_revision = 5;
    expected.rendered_frame_revision = 3;
    expected.transform_version = 2;
    expected.transform_is_identity = true;
    EXPECT_EQ(viewer_stats_json(ipc_stats_copy()), viewer_stats_json(expected));
}

}  // namespace
}  // namespace qv::viewer::ipc_state
