// The host block is a byte image of the struct the shader reads.
#include <gtest/gtest.h>

#include <cstddef>

#include "render/water_surface/water_surface_params.hpp"
#include "shaders/library.hpp"
#include "support/host_block_layout.hpp"

namespace qv::render::water_surface {
namespace {

// Holds the C++ WaterSurfaceUniforms against the struct of that name in the WGSL source, field by
// field and in total size, so that the block can be uploaded as plain bytes.
TEST(WaterSurfaceBlockLayout, HostBlockMatchesTheShaderStruct) {
    // The offsets and the size come from the compiler, so a member moved in the C++ struct changes
    // them here without an edit. The names are strings matched to the shader's text, so a field
    // renamed there has to be renamed in this list too.
    testing::expect_host_block_layout(
        shaders::required_text("src/shaders/water_surface/water_surface.wgsl"), "WaterSurfaceUniforms",
        {{"view_proj", offsetof(WaterSurfaceUniforms, view_proj)},
         {"world_transform", offsetof(WaterSurfaceUniforms, world_transform)},
         {"surface_params", offsetof(WaterSurfaceUniforms, surface_params)},
         {"color_params", offsetof(WaterSurfaceUniforms, color_params)},
         {"wave_params", offsetof(WaterSurfaceUniforms, wave_params)},
         {"tint_params", offsetof(WaterSurfaceUniforms, tint_params)},
         {"lighting_params", offsetof(WaterSurfaceUniforms, lighting_params)},
         {"animation_params", offsetof(WaterSurfaceUniforms, animation_params)},
         {"foam_params", offsetof(WaterSurfaceUniforms, foam_params)},
         {"debug_params", offsetof(WaterSurfaceUniforms, debug_params)},
         {"camera_position", offsetof(WaterSurfaceUniforms, camera_position)},
         {"mask_extent", offsetof(WaterSurfaceUniforms, mask_extent)}},
        sizeof(WaterSurfaceUniforms));
}

}  // namespace
}  // namespace qv::render::water_surface
