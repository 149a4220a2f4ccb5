// The host block is a byte image of the struct the shader reads.
#include <gtest/gtest.h>

#include <cstddef>

#include "render/taa/taa_settings.hpp"
#include "shaders/library.hpp"
#include "support/host_block_layout.hpp"

namespace qv::render::taa {
namespace {

TEST(TaaBlockLayout, HostBlockMatchesTheShaderStruct) {
    testing::expect_host_block_layout(
        shaders::required_text("src/shaders/taa/taa.wgsl"), "TaaSettings",
        {{"resolution", offsetof(TaaSettings, resolution)},
         {"jitter_offset", offsetof(TaaSettings, jitter_offset)},
         {"history_weight", offsetof(TaaSettings, history_weight)},
         {"clamp_gamma", offsetof(TaaSettings, clamp_gamma)},
         {"motion_scale", offsetof(TaaSettings, motion_scale)},
         {"frame_index", offsetof(TaaSettings, frame_index)}},
        sizeof(TaaSettings));
}

}  // namespace
}  // namespace qv::render::taa
