// The production raster twin of the adjudication and the pair around it:
// its refusals of sizes, non-finite scenes and flat spheres, the key
// material that the render cache sees, and a pair whose path-traced side
// fails before the raster side runs. The images themselves are checked
// from Python against numpy (tests/py/path_tracing/test_adjudication_pair.py).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "repro/timing/one_shot.hpp"
#include "support/temp_dir.hpp"
#include "trace/adjudication/adjudication_pair.hpp"
#include "trace/adjudication/production_raster.hpp"
#include "trace/scheduler/failpoints.hpp"
#include "trace/trace_gpu_test.hpp"

namespace qv::trace::testing {
namespace {

namespace production = trace::adjudication::production_raster;
using adjudication::reference_scene::ReferenceSceneDesc;

class ProductionRasterTest : public TraceGpuTest {
protected:
    Result<production::RasterRender> render(const ReferenceSceneDesc& desc, std::uint32_t width, std::uint32_t height,
                                            repro::timing::OneShotTiming* timer = nullptr) {
        return production::render(device(), queue(), desc, width, height, timer, std::nullopt);
    }
};

TEST_P(ProductionRasterTest, SizesPastTheDeviceTextureContractAreRefusedBeforeAnyGpuWork) {
    auto limits = gpu::device_limits(device());
    ASSERT_TRUE(limits.ok());
    // Both sides are drawn at four times the requested size, so the smallest side that must fail
    // is a quarter of the limit plus one. With a limit of 8192 that is 2049, and 4 * 2049 = 8196
    // no longer fits.
    const std::uint32_t past_limit = limits->max_texture_dimension_2d / 4 + 1;
    // Four times 1 << 30 is 2^32, which wraps to 0 in 32 bits and would then pass a plain
    // comparison with the limit. Both large values are tried on each axis, and a width of zero has
    // to give the same error.
    const std::uint32_t sizes[][2] = {{1u << 30, 8}, {8, 1u << 30}, {past_limit, 8}, {8, past_limit}, {0, 8}};
    for (const auto& size : sizes) {
        // A new timer for each size, so that labels from one attempt can't be counted against the
        // next.
        auto timer = repro::timing::OneShotTiming::for_device(device(), queue());
        auto drawn = render(adjudication::reference_scene::adjudication_scene(), size[0], size[1], &timer);
        ASSERT_FALSE(drawn.ok()) << size[0] << " x " << size[1];
        EXPECT_EQ(drawn.error().kind(), ErrorKind::Render);
        EXPECT_EQ(drawn.error().message(), "adjudication size exceeds the device texture contract");
        EXPECT_TRUE(timer.labels().empty());  // no pass was recorded
    }
}

TEST_P(ProductionRasterTest, NonFiniteSceneValuesAreRefused) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Three copies of a scene that renders, each then spoilt in one field, so that a refusal can
    // be traced to that field. The index i in the failure text names it.
    std::vector<ReferenceSceneDesc> scenes(3, adjudication::reference_scene::adjudication_scene());
    scenes[0].sun_intensity = nan;
    scenes[1].sun_direction = {0.0f, 0.0f, 0.0f};  // its unit form is not finite
    scenes[2].cam_origin[2] = inf;
    for (std::size_t i = 0; i < scenes.size(); ++i) {
        auto drawn = render(scenes[i], 4, 3);
        ASSERT_FALSE(drawn.ok()) << i;
        EXPECT_EQ(drawn.error().kind(), ErrorKind::Render);
        EXPECT_EQ(drawn.error().message(), "adjudication scene values must be finite") << i;
    }
}

TEST_P(ProductionRasterTest, ASphereWithoutAPositiveRadiusIsRefusedInItsTurn) {
    ReferenceSceneDesc desc = adjudication::reference_scene::adjudication_scene();
    // Zero is finite, so the check for finite values lets it through and the radius check has to
    // catch it. Sphere 3 of the unchanged scene also has radius 0 and that scene still renders, so
    // the rule doesn't cover the whole array.
    desc.spheres[1].radius = 0.0f;
    auto drawn = render(desc, 2, 2);
    ASSERT_FALSE(drawn.ok());
    EXPECT_EQ(drawn.error().kind(), ErrorKind::Render);
    EXPECT_EQ(drawn.error().message(), "adjudication spheres require positive radii");
}

// The raster key hashes the sphere materials; the path tracer's sample
// count never reaches it.
TEST_P(ProductionRasterTest, ASphereRoughnessChangesTheUniformBytesAndNothingElse) {
    ReferenceSceneDesc rougher = adjudication::reference_scene::adjudication_scene();
    rougher.spheres[2].roughness = 0.5f;
    auto first = render(adjudication::reference_scene::adjudication_scene(), 2, 2);
    ASSERT_TRUE(first.ok()) << first.error().display();
    // A second render of the same scene shows that equal input gives equal key bytes. Without it,
    // the difference expected further down could come from something that varies from call to
    // call.
    auto again = render(adjudication::reference_scene::adjudication_scene(), 2, 2);
    ASSERT_TRUE(again.ok()) << again.error().display();
    auto changed = render(rougher, 2, 2);
    ASSERT_TRUE(changed.ok()) << changed.error().display();
    EXPECT_EQ(first->key_material.uniform_bytes, again->key_material.uniform_bytes);
    EXPECT_NE(first->key_material.uniform_bytes, changed->key_material.uniform_bytes);
    // The new roughness takes the place of the old one: both keys have 2 * 72 + 24 * 16 + 4 * 944
    // = 4304 uniform bytes, so the values differ but not the length.
    EXPECT_EQ(first->key_material.uniform_bytes.size(), changed->key_material.uniform_bytes.size());
    EXPECT_EQ(first->key_material.external_input_bytes, changed->key_material.external_input_bytes);
    EXPECT_EQ(first->key_material.pipeline_descriptor_bytes, changed->key_material.pipeline_descriptor_bytes);
    // 2 camera matrices, 24 parameters, then a material and a shadow record per mesh.
    EXPECT_EQ(first->key_material.uniform_bytes.size(), 2 * (8 + 64) + 24 * (8 + 8) + 4 * ((8 + 64) + (8 + 864)));
    // Stops the test before the alpha loop, which reads up to index 15 of these 16 floats.
    ASSERT_EQ(first->pixels.size(), 2u * 2u * 4u);
    EXPECT_EQ(first->supersampled.size(), 8u * 8u * 4u);
    for (std::size_t p = 0; p < 4; ++p) EXPECT_EQ(first->pixels[4 * p + 3], 1.0f);
}

TEST(ProductionRasterDescriptor, IsThePrefixAndSeventeenNonEmptySegments) {
    const std::vector<std::uint8_t> bytes = production::pipeline_descriptor_bytes();
    const std::string prefix = "quarvex.production-instanced-pbr/v1;rgba32float;depth32float;ccw;back;less_equal;sample_count=1";
    ASSERT_GT(bytes.size(), prefix.size());
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + prefix.size()), prefix);
    // After the prefix comes a run of segments, each an 8-byte length followed by that many bytes.
    // The walk jumps from one length to the next without looking at the contents.
    std::size_t at = prefix.size();
    std::size_t segments = 0;
    while (at < bytes.size()) {
        ASSERT_LE(at + 8, bytes.size());
        std::uint64_t count = 0;
        // The lowest byte comes first: 2C 01 and six zero bytes give 0x2C + (0x01 << 8) = 300. The
        // byte is widened before the shift, because shifting an int by 32 or more is undefined.
        for (int i = 0; i < 8; ++i) count |= std::uint64_t{bytes[at + i]} << (8 * i);
        EXPECT_GT(count, 0u) << "segment " << segments;
        at += 8 + count;
        ++segments;
    }
    // A last length that claims too much pushes the position past the end and stops the loop; this
    // check then reports it.
    EXPECT_EQ(at, bytes.size());
    EXPECT_EQ(segments, 17u);
    // The adapter's own code is in every key.
    EXPECT_NE(std::string(bytes.begin(), bytes.end()).find("namespace qv::trace::adjudication::production_raster"),
              std::string::npos);
}

TEST(ProductionRasterDownsample, EachPixelIsTheTentOfItsOwnBlock) {
    // 2 x 1 output: the left block holds a ramp, the right block a constant.
    std::vector<float> supersampled(8 * 4 * 4, 0.0f);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x) {
            float* px = &supersampled[(y * 8 + x) * 4];
            px[0] = x < 4 ? float(y * 4 + x) : 2.0f;
            px[1] = x < 4 ? 1.0f : 0.5f;
            px[3] = 0.25f;  // never read
        }
    // The weights of one axis add up to 2 and their products over a block to 4, hence the division
    // by 4 in the sum below. A constant block therefore keeps its value, as the green 1 and 0.5
    // and the red 2 show.
    const std::vector<float> out = production::tent_downsample(supersampled, 2, 1);
    ASSERT_EQ(out.size(), 8u);
    // Sum over w[y] w[x] (4y + x) / 4, w = (0.25, 0.75, 0.75, 0.25): 7.5.
    EXPECT_FLOAT_EQ(out[0], 7.5f);
    EXPECT_FLOAT_EQ(out[1], 1.0f);
    EXPECT_FLOAT_EQ(out[4], 2.0f);
    EXPECT_FLOAT_EQ(out[5], 0.5f);
    EXPECT_EQ(out[3], 1.0f);
    EXPECT_EQ(out[7], 1.0f);
}

#ifdef QUARVEX_TRACE_FAILPOINTS
TEST(AdjudicationPair, APathTracedFailureEndsThePairBeforeTheRasterSideTouchesTheStore) {
    qv::testing::TempDir dir("adjudication-pair");
    ASSERT_TRUE(dir.ok());
    adjudication::adjudication_pair::PairRequest request;
    request.width = 4;
    request.height = 3;
    request.spp = 2;
    request.cache = dir.path() / "store";
    // The fault is held by a named local so that it is still armed during the render call. An
    // unnamed temporary would be gone at the end of its own statement.
    scheduler::failpoints::ScopedFrameFaults armed({.single_iteration = true});
    auto pair = adjudication::adjudication_pair::render_adjudication_pair(request);
    ASSERT_FALSE(pair.ok());
    // The pair is given no device here, so it may meet one with too few storage buffers. It then
    // stops before the failure under test, and the test is skipped instead of failing on the text.
    if (pair.error().message().find("storage buffers") != std::string::npos) GTEST_SKIP() << pair.error().display();
    EXPECT_EQ(pair.error().display(),
              "Render error: adjudication PT frame 0 executed 1 wavefront iteration(s); a multi-bounce path-traced "
              "reference requires >= 2");
    // The request named a path that the test itself never creates, so a directory found here would
    // have been made by the pair.
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "store"));
}
#endif

QV_GPU_TEST_ON_BACKENDS(ProductionRasterTest);

}  // namespace
}  // namespace qv::trace::testing
