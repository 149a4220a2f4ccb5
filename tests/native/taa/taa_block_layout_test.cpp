// The host block is a byte image of the struct the shader reads.
#include <gtest/gtest.h>

#include <cstddef>

#include "taa/taa_settings.hpp"
#include "shaders/library.hpp"
#include "support/wgsl_layout.hpp"

namespace qv::taa {
namespace {

TEST(TaaBlockLayout, HostBlockMatchesTheShaderStruct) {
    const testing::WgslStructLayout layout =
        testing::wgsl_struct_layout(shaders::required_text("src/shaders/taa/taa.wgsl"), "TaaSettings");
    EXPECT_EQ(layout.size, sizeof(TaaSettings));
    const struct {
        const char* name;
        std::size_t offset;
    } members[] = {{"resolution", offsetof(TaaSettings, resolution)},
                   {"jitter_offset", offsetof(TaaSettings, jitter_offset)},
                   {"history_weight", offsetof(TaaSettings, history_weight)},
                   {"clamp_gamma", offsetof(TaaSettings, clamp_gamma)},
                   {"motion_scale", offsetof(TaaSettings, motion_scale)},
                   {"frame_index", offsetof(TaaSettings, frame_index)}};
    ASSERT_EQ(layout.members.size(), std::size(members));
    for (std::size_t i = 0; i < std::size(members); ++i) {
        EXPECT_EQ(layout.members[i].name, members[i].name);
        EXPECT_EQ(layout.members[i].offset, members[i].offset) << members[i].name;
    }
}

}  // namespace
}  // namespace qv::taa
