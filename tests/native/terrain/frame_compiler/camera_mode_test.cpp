#include <gtest/gtest.h>

#include <string>

#include "terrain/frame_compiler/camera_mode.hpp"

namespace qv::terrain::frame_compiler {
namespace {

TEST(CameraModeText, ModeNamesAndOptions) {
    EXPECT_TRUE(is_mesh_camera_mode(" mesh :zup"));
    EXPECT_FALSE(is_mesh_camera_mode("meshes"));
    EXPECT_FALSE(is_mesh_camera_mode(""));
    EXPECT_TRUE(is_clipmap_camera_mode("Clipmap:4"));
    EXPECT_FALSE(is_clipmap_camera_mode("mesh:clipmap"));

    EXPECT_TRUE(is_zup_camera_mode("clipmap:zup"));
    EXPECT_FALSE(is_zup_camera_mode("zup")) << "the first piece is the mode name";
    EXPECT_TRUE(is_north_up_camera_mode("clipmap:ZUP:north"));
    EXPECT_TRUE(is_north_up_camera_mode("mesh:north: zup "));
    EXPECT_FALSE(is_north_up_camera_mode("clipmap:north"));
}

TEST(CameraModeText, ClipmapConfiguration) {
    EXPECT_FALSE(clipmap_camera_config("mesh:4:64").has_value());
    EXPECT_EQ(clipmap_camera_config("clipmap"), (ClipmapConfig{4, 64, 64, 10.0f, 0.3f}));
    EXPECT_EQ(clipmap_camera_config("clipmap:0:2:1000:-3:7"), (ClipmapConfig{1, 4, 256, 0.0f, 1.0f}));
    EXPECT_EQ(clipmap_camera_config("clipmap:12")->ring_count, 8u);
    EXPECT_EQ(clipmap_camera_config("clipmap: 6")->ring_count, 4u) << "numbers are not trimmed";
    EXPECT_EQ(clipmap_camera_config("clipmap:+6")->ring_count, 6u);
    EXPECT_EQ(clipmap_camera_config("clipmap:-1")->ring_count, 4u);
    EXPECT_EQ(clipmap_camera_config("clipmap:4:32")->center_resolution, 32u);
    const auto small = clipmap_camera_config("clipmap:4:2");
    EXPECT_EQ(small->ring_resolution, 4u);
    EXPECT_EQ(small->center_resolution, 4u);
    EXPECT_EQ(clipmap_camera_config("clipmap:4:64:32:2.5:0.5:extra"), (ClipmapConfig{4, 64, 32, 2.5f, 0.5f}));
    EXPECT_EQ(clipmap_camera_config("clipmap:::::")->skirt_depth, 10.0f) << "empty pieces keep their defaults";
    EXPECT_EQ(clipmap_camera_config("clipmap:zup:64")->ring_count, 4u);
    // Only the five leading options are read, however many the text holds.
    std::string long_mode = "clipmap:4:64:32:2.5:0.5";
    for (int i = 0; i < 200000; ++i) long_mode += ":9";
    EXPECT_EQ(clipmap_camera_config(long_mode), (ClipmapConfig{4, 64, 32, 2.5f, 0.5f}));
    EXPECT_EQ(clipmap_camera_config("clipmap" + std::string(400000, ':')), (ClipmapConfig{4, 64, 64, 10.0f, 0.3f}));
}

}  // namespace
}  // namespace qv::terrain::frame_compiler
