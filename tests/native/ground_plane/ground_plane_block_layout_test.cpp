// The host block is a byte image of the struct the shader reads.
#include <gtest/gtest.h>

#include <cstddef>
#include <string_view>

#include "ground_plane/ground_plane_params.hpp"
#include "shaders/library.hpp"
#include "support/wgsl_layout.hpp"

namespace qv::ground_plane {
namespace {

TEST(GroundPlaneBlockLayout, HostBlockMatchesTheShaderStruct) {
    // The block's declaration alone: the shader's stage structs carry
    // attributes the layout reader does not take.
    const std::string_view text = shaders::required_text("src/shaders/ground_plane/ground_plane.wgsl");
    // The search includes the opening brace, so a mere mention of the name does not match. A
    // renamed struct stops the test at the assertion below, before npos is used as a position.
    const std::size_t start = text.find("struct GroundPlaneUniforms {");
    ASSERT_NE(start, std::string_view::npos);
    // Cuts from the keyword through the first "};" after it. The + 2 takes in those two characters
    // and - start turns the end position into a length: start 100 and "};" at 400 give 302.
    const testing::WgslStructLayout layout =
        testing::wgsl_struct_layout(text.substr(start, text.find("};", start) + 2 - start), "GroundPlaneUniforms");
    EXPECT_EQ(layout.size, sizeof(GroundPlaneUniforms));
    // Listed in declaration order, because the loop compares by index. A new field has to be added
    // here as well as in both structs.
    const struct {
        const char* name;
        std::size_t offset;
    } members[] = {{"view_proj", offsetof(GroundPlaneUniforms, view_proj)},
                   {"world_transform", offsetof(GroundPlaneUniforms, world_transform)},
                   {"plane_params", offsetof(GroundPlaneUniforms, plane_params)},
                   {"grid_params", offsetof(GroundPlaneUniforms, grid_params)},
                   {"color_params", offsetof(GroundPlaneUniforms, color_params)},
                   {"grid_color_params", offsetof(GroundPlaneUniforms, grid_color_params)},
                   {"minor_grid_color_params", offsetof(GroundPlaneUniforms, minor_grid_color_params)},
                   {"fade_params", offsetof(GroundPlaneUniforms, fade_params)}};
    // Fatal, since the loop below indexes both lists with the same i.
    ASSERT_EQ(layout.members.size(), std::size(members));
    for (std::size_t i = 0; i < std::size(members); ++i) {
        EXPECT_EQ(layout.members[i].name, members[i].name);
        EXPECT_EQ(layout.members[i].offset, members[i].offset) << members[i].name;
    }
}

}  // namespace
}  // namespace qv::ground_plane
