// How frame saves judge a path's extension, and the conversions of float
// colour to 8-bit bytes.
#include "render/frames/frame_files.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace qv::render::frames {
namespace {

TEST(PathExtension, IsTheTextAfterTheLastDotOfAFileName) {
    struct Case {
        const char* path;
        std::optional<std::string> extension;
    };
    const Case cases[] = {
        {"out.png", "png"},
        {"dir.d/out.tar.EXR", "EXR"},
        {"out", std::nullopt},
        {"dir.d/out", std::nullopt},
        {"dir/.png", std::nullopt},  // a leading dot starts a hidden name
        {".exr", std::nullopt},
        {"out.", ""},
        {"...", ""},
        {"out.png/", "png"},        // a trailing slash ends no component
        {"out.png/.", "png"},       // nor does a "." after the first
        {"./out.png", "png"},
        {"a//b.jpg", "jpg"},
        {"dir/..", std::nullopt},   // not file names
        {".", std::nullopt},
        {"/", std::nullopt},
        {"", std::nullopt},
        {"caf\xC3\xA9.\xC3\xA9xr", "\xC3\xA9xr"},
        {"bad.\xFFng", std::nullopt},  // not UTF-8
    };
    for (const Case& c : cases) EXPECT_EQ(path_extension(c.path), c.extension) << '"' << c.path << '"';
}

TEST(PathExtension, ComparesAsciiLettersWithoutCase) {
    EXPECT_TRUE(same_extension("PNG", "png"));
    EXPECT_TRUE(same_extension("Exr", "exr"));
    EXPECT_FALSE(same_extension("pngx", "png"));
    EXPECT_FALSE(same_extension("", "png"));
}

TEST(DeterministicRgba8, KeepsOnlyOddColourCodesAndOpaqueAlpha) {
    const float inputs[] = {0.0f, 0.002f, 0.008f, 0.5f, 1.0f, 2.0f, -1.0f, NAN};
    const std::uint8_t expected[] = {0, 1, 1, 127, 255, 255, 0, 0};
    for (std::size_t i = 0; i < std::size(inputs); ++i) {
        const std::vector<std::uint8_t> out = deterministic_rgba8(std::vector<float>{inputs[i], 0.0f, 0.0f, 0.3f});
        ASSERT_EQ(out.size(), 4u);
        EXPECT_EQ(out[0], expected[i]) << inputs[i];
        EXPECT_EQ(out[3], 255) << "alpha is always opaque";
    }
    // Green and blue follow the same rule; a trailing partial group is dropped.
    EXPECT_EQ(deterministic_rgba8(std::vector<float>{0.1f, 254.0f / 255.0f, 2.0f / 255.0f, 0.0f, 1.0f, 1.0f, 1.0f}),
              (std::vector<std::uint8_t>{25, 253, 1, 255}));
    for (int code = 0; code < 256; ++code) {
        const std::uint8_t byte = deterministic_rgba8(std::vector<float>{code / 255.0f, 0, 0, 0})[0];
        EXPECT_TRUE(byte == 0 || byte % 2 == 1) << code;
    }
}

TEST(ByteConversions, RoundHalfAwayAndDecodeSrgb) {
    EXPECT_EQ(unit_to_byte(0.5f), 128);    // 127.5 rounds up
    EXPECT_EQ(unit_to_byte(0.25f), 64);    // 63.75
    EXPECT_EQ(unit_to_byte(5.0f), 255);
    EXPECT_EQ(unit_to_byte(-0.1f), 0);
    EXPECT_EQ(unit_to_byte(NAN), 0);
    EXPECT_EQ(srgb_byte_to_linear(0), 0.0f);
    EXPECT_EQ(srgb_byte_to_linear(255), 1.0f);
    EXPECT_NEAR(srgb_byte_to_linear(10), 10 / 255.0 / 12.92, 1e-7);  // the linear toe
    EXPECT_NEAR(srgb_byte_to_linear(188), 0.5029, 1e-4);
}

}  // namespace
}  // namespace qv::render::frames
