// The host block is a byte image of the struct the shader reads.
#include <gtest/gtest.h>

#include <cstddef>

#include "render/ground_plane/ground_plane_params.hpp"
#include "shaders/library.hpp"
#include "support/host_block_layout.hpp"

namespace qv::render::ground_plane {
namespace {

// The shader source, the struct's name, one name and offset per field and the total size go to a
// shared layout check. Offsets come from offsetof rather than typed numbers, so moving a host
// field changes what is compared with the WGSL text.
TEST(GroundPlaneBlockLayout, HostBlockMatchesTheShaderStruct) {
    // The strings must match the WGSL member names; a field added to the host struct needs its own
    // pair here.
    testing::expect_host_block_layout(
        shaders::required_text("src/shaders/ground_plane/ground_plane.wgsl"), "GroundPlaneUniforms",
        {{"view_proj", offsetof(GroundPlaneUniforms, view_proj)},
         {"world_transform", offsetof(GroundPlaneUniforms, world_transform)},
         {"plane_params", offsetof(GroundPlaneUniforms, plane_params)},
         {"grid_params", offsetof(GroundPlaneUniforms, grid_params)},
         {"color_params", offsetof(GroundPlaneUniforms, color_params)},
         {"grid_color_params", offsetof(GroundPlaneUniforms, grid_color_params)},
         {"minor_grid_color_params", offsetof(GroundPlaneUniforms, minor_grid_color_params)},
         {"fade_params", offsetof(GroundPlaneUniforms, fade_params)}},
        sizeof(GroundPlaneUniforms));
}

}  // namespace
}  // namespace qv::render::ground_plane
