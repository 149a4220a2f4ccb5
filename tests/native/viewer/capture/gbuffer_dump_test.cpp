// The host side of the G-buffer dump: byte mappings, the levels shown and
// their places in the mosaic, the pass file's facts and the record.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "viewer/capture/gbuffer_dump.hpp"
#include "viewer/capture/report_meta.hpp"

namespace qv::viewer::capture {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

TEST(GbufferDump, NormalAndDepthBytes) {
    struct Case {
        float v;
        std::uint8_t normal;
    };
    for (const Case& c : {Case{0.0f, 127}, Case{1.0f, 255}, Case{-1.0f, 0}, Case{5.0f, 255}, Case{-5.0f, 0},
                          Case{0.5f, 191}, Case{kNaN, 0}})
        EXPECT_EQ(normal_component_byte(c.v), c.normal) << c.v;
    // A stored normal (0, 0, 1) is the picture's (127, 127, 255, 255).
    const std::vector<float> stored = {0.0f, 0.0f, 1.0f, 0.3f};
    EXPECT_EQ(normals_picture(stored, 1, 1), (std::vector<std::uint8_t>{127, 127, 255, 255}));

    struct DepthCase {
        float v, far;
        std::uint8_t grey;
    };
    for (const DepthCase& c : {DepthCase{100.0f, 100.0f, 255}, DepthCase{-1.0f, 100.0f, 0},
                               DepthCase{50.0f, 100.0f, 127}, DepthCase{500.0f, 100.0f, 255},
                               DepthCase{kNaN, 100.0f, 0}, DepthCase{1e-4f, 0.0f, 255}})
        EXPECT_EQ(depth_grey(c.v, c.far), c.grey) << c.v << " / " << c.far;
}

TEST(GbufferDump, FiveLevelsSideBySideTopAligned) {
    const std::vector<LevelSize> levels = dumped_levels(100, 60, 8);
    ASSERT_EQ(levels.size(), 5u);
    const std::vector<std::pair<std::uint32_t, std::uint32_t>> want = {{100, 60}, {50, 30}, {25, 15}, {12, 7}, {6, 3}};
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(levels[i].width, want[i].first) << i;
        EXPECT_EQ(levels[i].height, want[i].second) << i;
    }
    // A 1 x 1 level repeats; a pyramid of two levels shows two.
    const std::vector<LevelSize> tiny = dumped_levels(2, 1, 4);
    ASSERT_EQ(tiny.size(), 4u);
    EXPECT_EQ(tiny[1].width, 1u);
    EXPECT_EQ(tiny[3].width, 1u);
    EXPECT_EQ(tiny[3].height, 1u);
    EXPECT_EQ(dumped_levels(100, 60, 2).size(), 2u);

    DepthMosaic mosaic(levels);
    EXPECT_EQ(mosaic.image().width, 193u);
    EXPECT_EQ(mosaic.image().height, 60u);
    // Level 1 holds 0.5 x far except one NaN and one smaller depth.
    std::vector<float> level1(50 * 30, 50.0f);
    level1[0] = kNaN;
    level1[31 * 0 + 7] = 10.0f;
    EXPECT_EQ(mosaic.place_level(1, level1, 100.0f), 10.0f);
    const auto& px = mosaic.image().pixels;
    auto at = [&](std::uint32_t x, std::uint32_t y) { return &px[(std::size_t{y} * 193 + x) * 4]; };
    EXPECT_EQ(at(100, 0)[0], 0);    // the NaN: grey 0, but placed
    EXPECT_EQ(at(100, 0)[3], 255);
    EXPECT_EQ(at(107, 0)[0], 25);   // 10 / 100 x 255
    EXPECT_EQ(at(149, 29)[0], 127);  // the level's last pixel
    EXPECT_EQ(at(149, 30)[3], 0);    // below the level: uncovered
    EXPECT_EQ(at(99, 0)[3], 0);      // level 0 not placed yet
    // Only NaN: no minimum.
    std::vector<float> nans(25 * 15, kNaN);
    EXPECT_EQ(mosaic.place_level(2, nans, 100.0f), std::numeric_limits<float>::infinity());
}

TEST(GbufferDump, DepthMinimaMonotone) {
    struct Case {
        std::vector<float> minima;
        bool monotone;
    };
    const Case cases[] = {
        {{0.5f, 0.5000005f, 0.4f}, false},
        {{0.5000005f, 0.5f, 0.5f}, true},  // equal within 1e-6
        {{0.1f, 0.2f, 0.3f}, true},
        {{0.3f}, true},
        {{}, true},
    };
    for (const Case& c : cases) EXPECT_EQ(depth_min_monotone(c.minima), c.monotone) << c.minima.size();
}

TEST(GbufferDump, PassFileStatesComputedFacts) {
    // Two covered pixels: one unit normal (stored 0.5, 0.5, 1) and one of
    // length 0.8 (stored 0.5, 0.5, 0.9); a cleared pixel is not counted.
    const std::vector<float> normals = {0.5f, 0.5f, 1.0f, 0.0f, 0.5f, 0.5f, 0.9f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f};
    const std::optional<double> rms = normals_length_rms(normals);
    ASSERT_TRUE(rms.has_value());
    const double second = (2.0 * static_cast<double>(0.9f) - 1.0) - 1.0;  // length 0.8 - 1
    EXPECT_NEAR(*rms, std::sqrt(second * second / 2.0), 1e-12);
    EXPECT_EQ(normals_length_rms(std::vector<float>{0.0f, 0.0f, 0.0f, 1.0f}), std::nullopt);

    PassFacts facts;
    facts.depth_min_monotone = false;
    facts.normals_len_rms = 0.25;
    facts.baseline_bit_identical = true;
    EXPECT_EQ(pass_file_text(facts),
              "depth_min_monotone = false\nnormals_len_rms = 0.25\nbaseline_bit_identical = true\n");
    facts.depth_min_monotone = true;
    facts.normals_len_rms.reset();
    facts.baseline_bit_identical.reset();
    facts.baseline_unavailable = "IBL env view unavailable";
    EXPECT_EQ(pass_file_text(facts),
              "depth_min_monotone = true\nnormals_len_rms = n/a (no covered pixel)\n"
              "baseline_bit_identical = n/a (IBL env view unavailable)\n");
}

TEST(GbufferDump, RecordMembersAndShaderHashes) {
    ssr_report::Json record = {{"ssgi", ssr_report::Json::object()}};
    merge_gbuffer_record(record, GbufferRecord{"llvmpipe", 100, 60, 8, "Rgba8Unorm", "Rgba16Float"});
    EXPECT_TRUE(record.contains("ssgi"));
    EXPECT_EQ(record["hzb_mips"], 8);
    EXPECT_EQ(record["width"], 100);
    EXPECT_EQ(record["height"], 60);
    EXPECT_EQ(record["z_format"], "Depth32Float");
    EXPECT_EQ(record["hzb_format"], "R32Float");
    EXPECT_EQ(record["device_label"], "Viewer Device");
    EXPECT_EQ(record["adapter"], "llvmpipe");
    // Not a shader of this engine: null, never the digest of nothing.
    EXPECT_TRUE(record["shader_hash"]["gbuffer_common"].is_null());
    EXPECT_EQ(record["shader_hash"]["hzb_build"]["sha256"]["file"], report_shader_hash("hzb_build").value());
    EXPECT_NE(record["shader_hash"]["hzb_build"]["sha256"]["file"],
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

}  // namespace
}  // namespace qv::viewer::capture
