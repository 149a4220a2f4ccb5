#include "terrain/offline/hdr_upload.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "foundation/util/half_float.hpp"

namespace {

using namespace qv::terrain::offline;

std::string refusal(std::vector<std::int64_t> shape, std::uint32_t width, std::uint32_t height) {
    const auto result = check_hdr_upload_shape(shape, width, height);
    if (result) return "";
    EXPECT_EQ(result.error().kind(), qv::ErrorKind::InvalidArgument);
    return result.error().message();
}

TEST(HdrUpload, ShapeChecksInOrder) {
    EXPECT_EQ(refusal({480, 640, 3}, 640, 480), "");
    EXPECT_EQ(refusal({480, 640, 3}, 480, 640), "size (480, 640) does not match data shape (640, 480)");
    EXPECT_EQ(refusal({480, 640}, 640, 480), "data must be a 3D float32 array");
    EXPECT_EQ(refusal({2, 2, 5}, 2, 2), "data must have 3 or 4 channels");
    EXPECT_EQ(refusal({2, 2, 5}, 3, 2), "size (3, 2) does not match data shape (2, 2)");
    EXPECT_EQ(refusal({2, 2, 1}, 2, 2), "data must have 3 or 4 channels");
}

TEST(HdrUpload, RgbGetsOpaqueAlpha) {
    const std::vector<float> rgb{1, 2, 3, 4, 5, 6};
    EXPECT_EQ(hdr_rgba_texels(rgb, 1, 2, 3), (std::vector<float>{1, 2, 3, 1, 4, 5, 6, 1}));
    const std::vector<float> rgba{1, 2, 3, 0.5f};
    EXPECT_EQ(hdr_rgba_texels(rgba, 1, 1, 4), rgba);
}

TEST(HdrUpload, HalfFloatsRoundAndOverflowToInfinity) {
    const std::vector<float> values{70000.0f, -70000.0f, 1.0f, std::numeric_limits<float>::quiet_NaN(),
                                    1.0f + 0x1p-11f};
    const std::vector<std::uint8_t> bytes = half_float_bytes(values);
    ASSERT_EQ(bytes.size(), 10u);
    const auto half = [&](std::size_t i) { return static_cast<std::uint16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8)); };
    EXPECT_EQ(half(0), 0x7C00);
    EXPECT_EQ(half(1), 0xFC00);
    EXPECT_EQ(half(2), 0x3C00);
    EXPECT_TRUE(std::isnan(qv::foundation::util::half_to_float(half(3))));
    EXPECT_EQ(half(4), 0x3C00);  // a tie rounds to the even neighbour
}

}  // namespace
