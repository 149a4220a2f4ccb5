/*
 * Checks how the limits requested from a device grow from the fixed deterministic set towards what
 * the adapter offers. Each binding limit takes the offered value up to its own ceiling and never
 * falls below the fixed one. The adapters are plain limit structures, so no device is created.
 */
#include <gtest/gtest.h>

#include <utility>

#include "gpu/context/binding_limits.hpp"
#include "gpu/context/deterministic_limits.hpp"

namespace qv::gpu::context {
namespace {

// Limits not set here stay at their deterministic values, so the cases differ only in the four
// arguments.
gpu::Limits offering(std::uint32_t groups, std::uint32_t sampled, std::uint32_t uniforms, std::uint32_t storage) {
    gpu::Limits limits = deterministic_limits();
    limits.max_bind_groups = groups;
    limits.max_sampled_textures_per_shader_stage = sampled;
    limits.max_uniform_buffers_per_shader_stage = uniforms;
    limits.max_storage_buffers_per_shader_stage = storage;
    limits.max_bind_groups_plus_vertex_buffers = 30;
    return limits;
}

TEST(BindingLimitsTest, RaisesTheFixedEnvelopeAsFarAsTheAdapterOffers) {
    struct Case {
        const char* adapter;
        gpu::Limits offered;
        std::uint32_t groups, sampled, uniforms, storage;
    };
    // In the first row 37 sampled textures are cut to 32, 15 uniform buffers to 13 and 64 storage
    // buffers to 10. The last row offers less than the fixed 7, 16, 12 and 8 throughout, so those
    // fixed values come back unchanged.
    const Case cases[] = {
        // lavapipe (Vulkan): everything the terrain needs.
        {"vulkan software", offering(8, 37, 15, 64), 8, 32, 13, 10},
        // llvmpipe (OpenGL ES): too few sampled textures, the rest granted.
        {"gl software", offering(8, 16, 15, 16), 8, 16, 13, 10},
        // An adapter with less than the fixed envelope is never asked for less.
        {"small", offering(4, 8, 8, 4), 7, 16, 12, 8},
    };
    for (const Case& c : cases) {
        const gpu::Limits raised = raise_binding_limits(deterministic_limits(), c.offered);
        EXPECT_EQ(raised.max_bind_groups, c.groups) << c.adapter;
        EXPECT_EQ(raised.max_sampled_textures_per_shader_stage, c.sampled) << c.adapter;
        EXPECT_EQ(raised.max_uniform_buffers_per_shader_stage, c.uniforms) << c.adapter;
        EXPECT_EQ(raised.max_storage_buffers_per_shader_stage, c.storage) << c.adapter;
        // The texture size is no binding limit and has to come through unraised.
        EXPECT_EQ(raised.max_texture_dimension_2d, deterministic_limits().max_texture_dimension_2d) << c.adapter;
    }
}

TEST(BindingLimitsTest, StorageTexturesPerStageAreRaisedToEightWhereOffered) {
    // offered -> requested, from the deterministic default of 4.
    const std::pair<std::uint32_t, std::uint32_t> cases[] = {{4, 4}, {6, 6}, {8, 8}, {16, 8}, {2, 4}};
    // An offer of 6 lies between the fixed 4 and the ceiling 8 and is taken as it is; 16 stops at
    // 8, and 2 leaves the 4.
    for (const auto& [offered_count, expected] : cases) {
        gpu::Limits offered = offering(8, 37, 15, 64);
        offered.max_storage_textures_per_shader_stage = offered_count;
        const gpu::Limits raised = raise_binding_limits(deterministic_limits(), offered);
        EXPECT_EQ(raised.max_storage_textures_per_shader_stage, expected) << offered_count;
    }
}

}  // namespace
}  // namespace qv::gpu::context
