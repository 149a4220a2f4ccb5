#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "simulation/smoke/records.hpp"
#include "simulation/smoke/volume.hpp"

namespace qv::simulation::smoke {
namespace {

std::string refusal(const Result<void>& r) { return r.ok() ? std::string("ok") : r.error().message(); }

TEST(SmokeDomainConfigTest, TheLimitIsInclusiveAndOverflowingProductsAreRefused) {
    struct Case {
        Dims dims;
        std::string expected;
    };
    const std::uint64_t huge = std::uint64_t{1} << 63;
    const Case cases[] = {
        {{2, 2, 2}, "ok"},
        {{256, 256, 256}, "ok"},
        {{256, 256, 257}, "smoke domain has 16842752 voxels, exceeding CPU reference limit 16777216"},
        // 2^63 · 2^63 · 4 wraps to 0 in 64 bits.
        {{huge, huge, 4}, "smoke domain has 340282366920938463463374607431768211456 voxels, exceeding CPU reference "
                          "limit 16777216"},
        {{~std::uint64_t{0}, ~std::uint64_t{0}, ~std::uint64_t{0}},
         "smoke domain has 6277101735386680762814942322444851025767571854389858533375 voxels, exceeding CPU "
         "reference limit 16777216"},
        {{5, 5, 1}, "dims[2] must be >= 2"},
    };
    for (const auto& c : cases) {
        SmokeDomainConfig config;
        config.dims = c.dims;
        EXPECT_EQ(refusal(config.validate()), c.expected);
    }
}

TEST(SmokeDomainConfigTest, ThresholdAndVoxelEdges) {
    SmokeDomainConfig config;
    config.dims = {2, 2, 2};
    config.sparse_threshold = -0.0f;
    EXPECT_EQ(refusal(config.validate()), "ok");
    config.sparse_threshold = std::numeric_limits<float>::infinity();
    EXPECT_EQ(refusal(config.validate()), "sparse_threshold must be finite and >= 0");
    config.sparse_threshold = 0.0f;
    config.voxel_size = {1.0f, std::numeric_limits<float>::denorm_min(), 1.0f};
    EXPECT_EQ(refusal(config.validate()), "ok");
    config.voxel_size = {-1.0f, 1.0f, 1.0f};
    EXPECT_EQ(refusal(config.validate()), "voxel_size[0] must be finite and > 0");
}

TEST(SmokeVolumeTest, ANewVolumeIsEmptyWithAgesMinusOne) {
    SmokeDomainConfig config;
    config.dims = {3, 4, 5};
    auto volume = SmokeVolume::create(config);
    ASSERT_TRUE(volume.ok());
    EXPECT_EQ(volume->voxel_count(), 60u);
    EXPECT_EQ(volume->velocity.size(), 180u);
    for (float a : volume->particle_age) EXPECT_EQ(a, -1.0f);
    config.dims = {3, 1, 5};
    EXPECT_FALSE(SmokeVolume::create(config).ok());
}

TEST(SmokeVolumeTest, SetDensityRefusesAWrongLengthAndKeepsTheGrid) {
    SmokeDomainConfig config;
    config.dims = {2, 2, 2};
    auto volume = SmokeVolume::create(config).value();
    EXPECT_EQ(refusal(volume.set_density(std::vector<float>(7, 1.0f))), "density length 7 does not match voxel_count 8");
    for (float d : volume.density) EXPECT_EQ(d, 0.0f);
}

}  // namespace
}  // namespace qv::simulation::smoke
