// AovFrames: one storage texture per listed kind, named and formatted by
// the kind, found again by kind.
#include <gtest/gtest.h>

#include <vector>

#include "foundation/memory/ledger.hpp"
#include "support/gpu_fixture.hpp"
#include "trace/aov/aov_frames.hpp"

namespace qv::trace::aov {
namespace {

class AovFramesTest : public gpu::testing::GpuTest {};

TEST_P(AovFramesTest, AllSevenKindsGetTheirNamedTexturesInTheirFormats) {
    // Width and height differ, so a swap of the two would show in the size checks below.
    auto frames = AovFrames::create(device(), 3, 2, kAllAovKinds);
    ASSERT_TRUE(frames.ok()) << frames.error().display();
    // One bit per kind, so seven kinds fill the low seven bits: 0x7F = 127.
    EXPECT_EQ(frames->mask(), 0x7Fu);
    EXPECT_EQ(frames->width(), 3u);
    EXPECT_EQ(frames->height(), 2u);
    const struct {
        AovKind kind;
        const char* label;
        WGPUTextureFormat format;
    } expected[] = {
        {AovKind::Albedo, "AOV_albedo", WGPUTextureFormat_RGBA16Float},
        {AovKind::Normal, "AOV_normal", WGPUTextureFormat_RGBA16Float},
        {AovKind::Depth, "AOV_depth", WGPUTextureFormat_R32Float},
        {AovKind::Direct, "AOV_direct", WGPUTextureFormat_RGBA16Float},
        {AovKind::Indirect, "AOV_indirect", WGPUTextureFormat_RGBA16Float},
        {AovKind::Emission, "AOV_emission", WGPUTextureFormat_RGBA16Float},
        {AovKind::Visibility, "AOV_visibility", WGPUTextureFormat_RGBA8Unorm},
    };
    for (const auto& e : expected) {
        // The returned pointer may be null for a kind that wasn't created, so it is asserted
        // before its first use.
        const gpu::resources::TrackedTexture* texture = frames->get_texture(e.kind);
        ASSERT_NE(texture, nullptr) << e.label;
        EXPECT_EQ(texture->spec().label, e.label);
        EXPECT_EQ(texture->format(), e.format) << e.label;
        EXPECT_EQ(texture->size().width, 3u);
        EXPECT_EQ(texture->size().height, 2u);
        EXPECT_EQ(texture->size().depth_or_layers, 1u);
        EXPECT_EQ(texture->mip_level_count(), 1u);
        EXPECT_EQ(texture->sample_count(), 1u);
        EXPECT_EQ(texture->dimension(), WGPUTextureDimension_2D);
        // Equality, not a test for two bits: the textures may be written as storage and copied
        // out, but without TextureBinding WebGPU refuses to bind them for sampling. A pass that
        // wants to sample one needs the usage added and this line changed.
        EXPECT_EQ(texture->usage(), WGPUTextureUsage_CopySrc | WGPUTextureUsage_StorageBinding) << e.label;
    }
}

TEST_P(AovFramesTest, ASingleTexelSetHasSevenSingleTexelTextures) {
    auto frames = AovFrames::create(device(), 1, 1, kAllAovKinds);
    ASSERT_TRUE(frames.ok()) << frames.error().display();
    for (AovKind kind : kAllAovKinds) {
        const gpu::resources::TrackedTexture* texture = frames->get_texture(kind);
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(texture->size().width, 1u);
        EXPECT_EQ(texture->size().height, 1u);
    }
}

TEST_P(AovFramesTest, AKindNotListedHasNoTexture) {
    const std::vector<AovKind> kinds = {AovKind::Albedo, AovKind::Visibility};
    auto frames = AovFrames::create(device(), 2, 2, kinds);
    ASSERT_TRUE(frames.ok()) << frames.error().display();
    // Albedo is bit 0 and Visibility bit 6, so the mask is 0x01 + 0x40 = 0x41. A kind keeps its
    // own bit whatever its place in the list.
    EXPECT_EQ(frames->mask(), 0x41u);
    EXPECT_EQ(frames->get_texture(AovKind::Depth), nullptr);
    EXPECT_NE(frames->get_texture(AovKind::Visibility), nullptr);
    // The lookup answers null for a value outside the enum, while create refuses a list that holds
    // one.
    EXPECT_EQ(frames->get_texture(static_cast<AovKind>(9)), nullptr);
}

TEST_P(AovFramesTest, ARepeatedKindReplacesAndReleasesTheEarlierTexture) {
    const auto& ledger = foundation::memory::AllocationLedger::global();
    // The ledger is shared by the whole process, so the test measures the growth since this point
    // and not the total. The frames are still alive when the growth is read.
    const std::uint64_t before = ledger.totals().live_device_local_bytes;
    const std::vector<AovKind> kinds = {AovKind::Depth, AovKind::Depth};
    auto frames = AovFrames::create(device(), 4, 4, kinds);
    ASSERT_TRUE(frames.ok()) << frames.error().display();
    // Both entries set the same bit, 1 << 2. The bytes below tell what the mask can't: 4 * 4
    // texels of 4 bytes are 64, while two textures kept alive would book 128.
    EXPECT_EQ(frames->mask(), 0x4u);
    // One R32Float 4 x 4 texture stays booked, not two.
    EXPECT_EQ(ledger.totals().live_device_local_bytes - before, 4u * 4u * 4u);
}

TEST_P(AovFramesTest, AValueOutsideTheKindsIsRefused) {
    // 7 is the first value past Visibility. The valid Albedo before it doesn't save the call: one
    // unknown entry fails the whole list.
    const std::vector<AovKind> kinds = {AovKind::Albedo, static_cast<AovKind>(7)};
    auto frames = AovFrames::create(device(), 2, 2, kinds);
    ASSERT_FALSE(frames.ok());
    EXPECT_EQ(frames.error().message(), "unknown AOV kind 7");
}

QV_GPU_TEST_ON_BACKENDS(AovFramesTest);

}  // namespace
}  // namespace qv::trace::aov
