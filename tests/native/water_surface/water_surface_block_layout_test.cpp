// The host block is a byte image of the struct the shader reads.
#include <gtest/gtest.h>

#include <cstddef>
#include <string_view>

#include "water_surface/water_surface_params.hpp"
#include "shaders/library.hpp"
#include "support/wgsl_layout.hpp"

namespace qv::water_surface {
namespace {

// The compiler cannot check the C++ struct against the WGSL one, so a member added, moved or
// resized on one side alone would make the shader read the wrong bytes. The size catches trailing
// padding that the offsets miss.
TEST(WaterSurfaceBlockLayout, HostBlockMatchesTheShaderStruct) {
    // The block's declaration alone: the shader's stage structs carry
    // attributes the layout reader does not take.
    const std::string_view text = shaders::required_text("src/shaders/water_surface/water_surface.wgsl");
    // The opening brace is part of the search, so a mere use of the type name is not taken for its
    // declaration.
    const std::size_t start = text.find("struct WaterSurfaceUniforms {");
    ASSERT_NE(start, std::string_view::npos);
    // find returns a position in the whole text, while substr wants a length: with start 100 and
    // the closing mark at 400, 400 + 2 - 100 gives 302 characters, closing mark included.
    const testing::WgslStructLayout layout =
        testing::wgsl_struct_layout(text.substr(start, text.find("};", start) + 2 - start), "WaterSurfaceUniforms");
    EXPECT_EQ(layout.size, sizeof(WaterSurfaceUniforms));
    // Rows follow the shader's declaration order, since they are compared by index; a new member
    // needs its row at the same place.
    const struct {
        const char* name;
        std::size_t offset;
    } members[] = {{"view_proj", offsetof(WaterSurfaceUniforms, view_proj)},
                   {"world_transform", offsetof(WaterSurfaceUniforms, world_transform)},
                   {"surface_params", offsetof(WaterSurfaceUniforms, surface_params)},
                   {"color_params", offsetof(WaterSurfaceUniforms, color_params)},
                   {"wave_params", offsetof(WaterSurfaceUniforms, wave_params)},
                   {"tint_params", offsetof(WaterSurfaceUniforms, tint_params)},
                   {"lighting_params", offsetof(WaterSurfaceUniforms, lighting_params)},
                   {"animation_params", offsetof(WaterSurfaceUniforms, animation_params)},
                   {"foam_params", offsetof(WaterSurfaceUniforms, foam_params)},
                   {"debug_params", offsetof(WaterSurfaceUniforms, debug_params)},
                   {"camera_position", offsetof(WaterSurfaceUniforms, camera_position)}};
    // Must stop the test on a mismatch: the loop below indexes the parsed members by this table's
    // length.
    ASSERT_EQ(layout.members.size(), std::size(members));
    for (std::size_t i = 0; i < std::size(members); ++i) {
        EXPECT_EQ(layout.members[i].name, members[i].name);
        EXPECT_EQ(layout.members[i].offset, members[i].offset) << members[i].name;
    }
}

}  // namespace
}  // namespace qv::water_surface
