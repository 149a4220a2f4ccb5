// Whole arrays resized and resampled onto other grids: identity sizes, the
// proportional mapping of pixel centres, fill values, dtypes, the fill of a
// grid that cannot be inverted, and the budget on the output.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "geo/warp/grid_resample.hpp"

namespace qv::geo::warp {
namespace {

using gis::RasterArray;
using gis::ResamplingMethod;

RasterArray make(std::vector<float> values, std::size_t bands, std::size_t height, std::size_t width) {
    return *RasterArray::create(gis::RasterData(std::move(values)), bands, height, width);
}

gis::AffineTransform transform(double a, double b, double c, double d, double e, double f) {
    return *gis::AffineTransform::create(a, b, c, d, e, f);
}

TEST(GridResampleTest, SameSizeReproducesTheArrayWithBothMethods) {
    const RasterArray source = make({1, 2, 3, 4, 5, 6, 7, 8, 9}, 1, 3, 3);
    for (const auto method : {ResamplingMethod::Nearest, ResamplingMethod::Bilinear}) {
        auto out = resize_array(source, 3, 3, method, {});
        ASSERT_TRUE(out);
        EXPECT_EQ(*out, source);
    }
}

TEST(GridResampleTest, HalvingWithNearestPicksTheRoundedAwayColumns) {
    // x = 0.5 and 2.5 round away from zero: source columns 1 and 3.
    const RasterArray source = make({10, 11, 12, 13}, 1, 1, 4);
    auto out = resize_array(source, 2, 1, ResamplingMethod::Nearest, {});
    ASSERT_TRUE(out);
    EXPECT_EQ(*out->data().get<float>(), (std::vector<float>{11, 13}));
    EXPECT_EQ(out->dtype(), gis::DType::Float32);
}

TEST(GridResampleTest, PositionsWithoutASampleTakeTheBandsFill) {
    // Two bands of nodata; a list shorter than the band count leaves the
    // second band without one, filled with 0.
    const RasterArray source = make({-9999, -9999, 7, 7}, 2, 1, 2);
    auto out = resize_array(source, 2, 1, ResamplingMethod::Bilinear, {-9999.0});
    ASSERT_TRUE(out);
    EXPECT_EQ(*out->data().get<float>(), (std::vector<float>{-9999, -9999, 7, 7}));
    const RasterArray one_band = make({5, 5}, 1, 1, 2);
    auto filled = resize_array(one_band, 2, 1, ResamplingMethod::Nearest, {5.0});
    EXPECT_EQ(*filled->data().get<float>(), (std::vector<float>{5, 5}));
}

TEST(GridResampleTest, SampleToGridMapsCentresThroughTheWorld) {
    // Source 2 x 2 of 10-unit pixels; the target is the upper-right pixel
    // at 5-unit pixels: all four centres fall inside source pixel (0, 1).
    const RasterArray source = make({1, 2, 3, 4}, 1, 2, 2);
    const auto src = transform(10, 0, 0, 0, -10, 20);
    const auto dst = transform(5, 0, 10, 0, -5, 20);
    auto near = sample_to_grid(source, src, dst, 2, 2, ResamplingMethod::Nearest, {});
    ASSERT_TRUE(near);
    EXPECT_EQ(*near->data().get<float>(), (std::vector<float>{2, 2, 2, 2}));
    // The same grid reproduces the source with both methods.
    for (const auto method : {ResamplingMethod::Nearest, ResamplingMethod::Bilinear}) {
        EXPECT_EQ(*sample_to_grid(source, src, src, 2, 2, method, {}), source);
    }
    // A target reaching past the source: nodata there.
    const auto shifted = transform(10, 0, 10, 0, -10, 20);
    auto out = sample_to_grid(source, src, shifted, 2, 1, ResamplingMethod::Nearest, {-1.0});
    EXPECT_EQ(*out->data().get<float>(), (std::vector<float>{2, -1}));
}

TEST(GridResampleTest, ASingularSourceGridFillsEverythingWithoutAnError) {
    const RasterArray source = make({1, 2, 3, 4}, 1, 2, 2);
    const auto singular = transform(1, 2, 0, 2, 4, 0);
    auto out = sample_to_grid(source, singular, transform(1, 0, 0, 0, -1, 0), 2, 2, ResamplingMethod::Bilinear, {9.0});
    ASSERT_TRUE(out);
    EXPECT_EQ(*out->data().get<float>(), (std::vector<float>{9, 9, 9, 9}));
}

TEST(GridResampleTest, IntegerOutputRoundsTheInterpolatedValues) {
    const RasterArray source = *RasterArray::create(gis::RasterData(std::vector<std::uint8_t>{0, 3}), 1, 1, 2);
    auto out = resize_array(source, 1, 1, ResamplingMethod::Bilinear, {});
    EXPECT_EQ(*out->data().get<std::uint8_t>(), (std::vector<std::uint8_t>{2}));  // 1.5 rounds away
}

TEST(GridResampleTest, GridsPastTheBudgetAndZeroSizesAreRefused) {
    const RasterArray source = make({1, 2, 3, 4}, 1, 2, 2);
    auto huge = resize_array(source, 100000, 100000, ResamplingMethod::Nearest, {});
    ASSERT_FALSE(huge);
    const auto* budget = std::get_if<GridBudgetExceeded>(&huge.error());
    ASSERT_NE(budget, nullptr);
    EXPECT_EQ(budget->message(),
              "output grid of 1 x 100000 x 100000 samples needs 80000000000 bytes as 64-bit floats, beyond the "
              "budget of 2147483648 bytes");
    const auto src = transform(1, 0, 0, 0, -1, 0);
    EXPECT_FALSE(sample_to_grid(source, src, src, 4294967295u, 4294967295u, ResamplingMethod::Nearest, {}));
    auto empty = resize_array(source, 0, 2, ResamplingMethod::Nearest, {});
    ASSERT_FALSE(empty);
    EXPECT_EQ(std::get<gis::GisError>(empty.error()).message(),
              "expected shape (height, width) or (bands, height, width)");
}

TEST(GridBudgetTest, TheBudgetIsTwoGibibytesOfDoubles) {
    EXPECT_FALSE(check_grid_budget(1, 16384, 16384));  // exactly 2 GiB
    EXPECT_TRUE(check_grid_budget(1, 16384, 16385));
    const auto wrapped = check_grid_budget(1ull << 32, 1ull << 32, 4);
    ASSERT_TRUE(wrapped);
    EXPECT_NE(wrapped->message().find("more than 18446744073709551615 bytes"), std::string::npos);
}

TEST(GridResampleTest, OneThreadAndSeveralGiveTheSameBytes) {
    // Steep gradients and nodata holes in two bands, resized and resampled
    // onto a rotated grid, each on one thread and on several.
    constexpr std::size_t kBands = 2, kHeight = 150, kWidth = 200;
    std::vector<float> values(kBands * kHeight * kWidth);
    for (std::size_t i = 0; i < values.size(); ++i) {
        values[i] = i % 31 == 0 ? -9999.0f : static_cast<float>((i * 7919) % 17) * 250.0f + std::sin(0.3f * i);
    }
    const RasterArray source = make(values, kBands, kHeight, kWidth);
    const auto src = transform(10, 0, 0, 0, -10, 1500);
    const auto dst = transform(7, 1.5, -20, 0.5, -6, 1510);
    const auto bytes_of = [](const RasterArray& a) {
        const auto& v = *a.data().get<float>();
        return std::vector<unsigned char>(reinterpret_cast<const unsigned char*>(v.data()),
                                          reinterpret_cast<const unsigned char*>(v.data() + v.size()));
    };
    for (const auto method : {ResamplingMethod::Nearest, ResamplingMethod::Bilinear}) {
        const auto resized_one = resize_array(source, 310, 170, method, {-9999.0}, 1);
        const auto sampled_one = sample_to_grid(source, src, dst, 260, 230, method, {-9999.0}, 1);
        ASSERT_TRUE(resized_one && sampled_one);
        for (const unsigned threads : {2u, 5u}) {
            const auto resized = resize_array(source, 310, 170, method, {-9999.0}, threads);
            const auto sampled = sample_to_grid(source, src, dst, 260, 230, method, {-9999.0}, threads);
            ASSERT_TRUE(resized && sampled);
            EXPECT_EQ(bytes_of(*resized), bytes_of(*resized_one)) << threads;
            EXPECT_EQ(bytes_of(*sampled), bytes_of(*sampled_one)) << threads;
        }
    }
}

}  // namespace
}  // namespace qv::geo::warp
