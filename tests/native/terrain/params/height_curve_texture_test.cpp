// The height-curve table texture on a real device.
#include "terrain/params/gpu/height_curve_texture.hpp"

#include <vector>

#include "foundation/memory/ledger.hpp"
#include "support/gpu_fixture.hpp"

namespace qv::terrain::params {
namespace {

using gpu::testing::GpuTest;

class HeightCurveTextureTest : public GpuTest {};

TEST_P(HeightCurveTextureTest, OneRowOf256Floats) {
    std::vector<float> table(256);
    for (std::size_t i = 0; i < table.size(); ++i) table[i] = static_cast<float>(i) / 255.0f;
    const auto uploaded = upload_height_curve_lut(device(), queue(), table);
    ASSERT_TRUE(uploaded.ok()) << uploaded.error().message();
    const gpu::resources::TrackedTexture& texture = uploaded->texture;
    EXPECT_EQ(texture.size().width, 256u);
    EXPECT_EQ(texture.size().height, 1u);
    EXPECT_EQ(texture.format(), WGPUTextureFormat_R32Float);
    EXPECT_EQ(texture.usage(), WGPUTextureUsage_TextureBinding | WGPUTextureUsage_CopyDst);
    EXPECT_EQ(texture.mip_level_count(), 1u);
    EXPECT_TRUE(uploaded->view);
    EXPECT_EQ(texture.booking().size(), 1024u);
    EXPECT_EQ(foundation::memory::AllocationLedger::global().entry(texture.booking().id())->label, "terrain.height_curve_lut");
    run_commands([](const gpu::CommandEncoder&) {});
    EXPECT_TRUE(reports_.take_errors().empty()) << "the write is valid for the texture";
}

TEST_P(HeightCurveTextureTest, AnotherLengthMakesNothing) {
    const std::vector<float> short_table(255, 0.5f);
    const auto refused = upload_height_curve_lut(device(), queue(), short_table);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message(), "height_curve_lut must have length 256");
}

QV_GPU_TEST_ON_BACKENDS(HeightCurveTextureTest);

}  // namespace
}  // namespace qv::terrain::params
