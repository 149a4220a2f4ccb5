/*
 * Exercises the CPU side of the SDF preview without rendering a pixel. One half feeds
 * preview_basis cameras whose direction has no length or runs along +y; the other checks the pixel
 * limit, both through check_preview_size and through the Result of render_sdf_preview.
 */
#include "mesh/sdf/sdf_preview.hpp"

#include <gtest/gtest.h>

namespace qv::mesh::sdf {
namespace {

void expect_vec(Vec3 got, Vec3 want) {
    EXPECT_FLOAT_EQ(got.x, want.x);
    EXPECT_FLOAT_EQ(got.y, want.y);
    EXPECT_FLOAT_EQ(got.z, want.z);
}

TEST(PreviewBasis, DegenerateCamerasFallBackToFixedAxes) {
    PreviewCamera same_point;
    same_point.origin = same_point.target = {1, 2, 3};
    const PreviewBasis down_z = preview_basis(same_point);
    expect_vec(down_z.forward, {0, 0, -1});
    expect_vec(down_z.right, {1, 0, 0});
    expect_vec(down_z.up, {0, 1, 0});

    PreviewCamera looking_up;
    looking_up.origin = {0, 0, 0};
    looking_up.target = {0, 5, 0};
    const PreviewBasis along_up = preview_basis(looking_up);
    expect_vec(along_up.forward, {0, 1, 0});
    expect_vec(along_up.right, {1, 0, 0});
    // right x forward = +z
    expect_vec(along_up.up, {0, 0, 1});
}

TEST(PreviewSize, ZeroAndOversizedImagesAreRefusedBeforeAnythingIsReserved) {
    for (auto [w, h] : {std::pair{0u, 8u}, std::pair{8u, 0u}}) {
        auto refused = check_preview_size(w, h);
        ASSERT_FALSE(refused.ok());
        EXPECT_EQ(refused.error().kind(), ErrorKind::InvalidArgument);
        EXPECT_EQ(refused.error().message(), "image dimensions must be positive");
    }
    // 16384 * 16384 is 268435456, exactly the limit, so the limit itself is allowed; one more row,
    // as in the last check, is refused.
    EXPECT_TRUE(check_preview_size(16384, 16384).ok());
    // In 32 bits this product would wrap to 1 and slip under the limit, so the pixel count has to
    // be formed in a wider type.
    auto huge = render_sdf_preview(SdfScene{}, PreviewCamera{}, 4294967295u, 4294967295u);
    ASSERT_FALSE(huge.ok());
    EXPECT_EQ(huge.error().message(),
              "image of 4294967295 x 4294967295 pixels is larger than the 268435456 pixels a preview may make");
    EXPECT_FALSE(check_preview_size(16384, 16385).ok());
}

}  // namespace
}  // namespace qv::mesh::sdf
