// The host blocks of the GI and reflection chains are byte images of the
// structs their shaders read.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "render/screen_space/camera_params.hpp"
#include "render/screen_space/ssgi_settings.hpp"
#include "render/screen_space/ssr_settings.hpp"
#include "shaders/library.hpp"
#include "support/wgsl_layout.hpp"

namespace qv::render::screen_space {
namespace {

// Works out where each field of a uniform block lies on both sides and compares the two. The host
// side comes from offsetof, taken by the C++ compiler; the shader side is computed from the WGSL
// source text. One table drives everything: a case names a shader, a struct in it and the fields
// to compare, and the single test walks the cases, checking the total size and then each listed
// field by name. No GPU device is involved.
struct Member {
    const char* name;
    std::size_t offset;
};

// Only the listed members are compared. A shader member missing from the list can show up only
// through the total size, so a new field needs an entry here too.
struct BlockCase {
    const char* shader;
    const char* wgsl_struct;
    std::size_t shader_size;  // what the kernels declare; the buffer may be longer
    std::vector<Member> members;
};

TEST(ChainBlockLayout, HostBlocksMatchTheShaderStructs) {
    // The first case writes its size as a literal because the host struct may run past what the
    // shader declares; the others use sizeof, so there host and shader must end at the same byte.
    const BlockCase cases[] = {
        {"src/shaders/screen_space/ssgi_common.wgsl", "SsgiSettings", 128,
         {{"radius", offsetof(SsgiSettings, radius)},
          {"intensity", offsetof(SsgiSettings, intensity)},
          {"num_steps", offsetof(SsgiSettings, num_steps)},
          {"step_size", offsetof(SsgiSettings, step_size)},
          {"inv_resolution", offsetof(SsgiSettings, inv_resolution)},
          {"temporal_alpha", offsetof(SsgiSettings, temporal_alpha)},
          {"temporal_enabled", offsetof(SsgiSettings, temporal_enabled)},
          {"use_half_res", offsetof(SsgiSettings, use_half_res)},
          {"upsample_depth_sigma", offsetof(SsgiSettings, upsample_depth_sigma)},
          {"upsample_normal_sigma", offsetof(SsgiSettings, upsample_normal_sigma)},
          {"use_edge_aware", offsetof(SsgiSettings, use_edge_aware)},
          {"frame_index", offsetof(SsgiSettings, frame_index)}}},
        {"src/shaders/screen_space/ssr_common.wgsl", "SsrSettings", sizeof(SsrSettings),
         {{"max_steps", offsetof(SsrSettings, max_steps)},
          {"thickness", offsetof(SsrSettings, thickness)},
          {"max_distance", offsetof(SsrSettings, max_distance)},
          {"intensity", offsetof(SsrSettings, intensity)},
          {"inv_resolution", offsetof(SsrSettings, inv_resolution)}}},
        {"src/shaders/screen_space/ssr_composite.wgsl", "CompositeParams", sizeof(SsrCompositeParams),
         {{"boost", offsetof(SsrCompositeParams, boost)},
          {"exposure", offsetof(SsrCompositeParams, exposure)},
          {"gamma", offsetof(SsrCompositeParams, gamma)},
          {"weight_floor", offsetof(SsrCompositeParams, weight_floor)},
          {"tone_white", offsetof(SsrCompositeParams, tone_white)},
          {"tone_bias", offsetof(SsrCompositeParams, tone_bias)},
          {"reinhard_k", offsetof(SsrCompositeParams, reinhard_k)}}},
        {"src/shaders/screen_space/screen_camera.wgsl", "CameraParams", sizeof(CameraParams),
         {{"view_matrix", offsetof(CameraParams, view_matrix)},
          {"inv_view_matrix", offsetof(CameraParams, inv_view_matrix)},
          {"proj_matrix", offsetof(CameraParams, proj_matrix)},
          {"inv_proj_matrix", offsetof(CameraParams, inv_proj_matrix)},
          {"prev_view_proj_matrix", offsetof(CameraParams, prev_view_proj_matrix)},
          {"camera_pos", offsetof(CameraParams, camera_pos)},
          {"frame_index", offsetof(CameraParams, frame_index)},
          {"jitter_offset", offsetof(CameraParams, jitter_offset)}}},
    };
    for (const BlockCase& c : cases) {
        // Names such as intensity, inv_resolution and frame_index occur in more than one block, so
        // a failure has to say which struct it belongs to.
        SCOPED_TRACE(c.wgsl_struct);
        const testing::WgslStructLayout layout =
            testing::wgsl_struct_layout(shaders::required_text(c.shader), c.wgsl_struct);
        // A wrong size does not stop the case: the member checks below still run and can show
        // which field moved.
        EXPECT_EQ(layout.size, c.shader_size);
        for (const Member& m : c.members) {
            const auto found = std::find_if(layout.members.begin(), layout.members.end(),
                                            [&](const testing::WgslMember& w) { return w.name == m.name; });
            // Must stop the test, since the next line dereferences the iterator. The remaining
            // cases are then not checked.
            ASSERT_NE(found, layout.members.end()) << m.name;
            EXPECT_EQ(found->offset, m.offset) << m.name;
        }
    }
}

}  // namespace
}  // namespace qv::render::screen_space
