// The one constructor of pixel arrays: shapes of two and three entries,
// the refusals in their order, and copies that share nothing.
#include <gtest/gtest.h>

#include "geo/gis/raster_array.hpp"

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "geo/gis/nodata_values.hpp"

namespace qv::geo::gis {
namespace {

// Each sample equals its own flat index, so a value read back tells directly which position it
// came from. The cast wraps above 65535, far beyond the sizes used here.
std::vector<std::uint16_t> iota(std::size_t n) {
    std::vector<std::uint16_t> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint16_t>(i);
    return v;
}

TEST(RasterArrayTest, TwoEntriesMeanOneBandAndThreeAreBandsFirst) {
    const std::size_t flat[] = {2, 3}, banded[] = {1, 2, 3};
    auto a = RasterArray::create(iota(6), flat);
    auto b = RasterArray::create(iota(6), banded);
    ASSERT_TRUE(a) << a.error().display();
    ASSERT_TRUE(b) << b.error().display();
    EXPECT_EQ(a->bands(), 1u);
    EXPECT_EQ(a->height(), 2u);
    EXPECT_EQ(a->width(), 3u);
    // Equality looks at the resolved shape, so an array made from {2, 3} equals one made from {1,
    // 2, 3} over the same samples.
    EXPECT_EQ(*a, *b);
    EXPECT_EQ(a->dtype(), DType::UInt16);
    EXPECT_EQ(a->data().dtype_name(), "uint16");

    // Bands lie one after another, each row by row. The position is band * height * width + row *
    // width + column, so band 1, row 0, column 2 is 6 + 0 + 2 = 8, and iota makes the sample 8
    // too.
    auto four = RasterArray::create(iota(24), 4, 2, 3);
    ASSERT_TRUE(four);
    EXPECT_EQ(four->bands(), 4u);
    // band 1, row 0, column 2
    EXPECT_EQ((*four->data().get<std::uint16_t>())[1 * 2 * 3 + 0 * 3 + 2], 8);
}

TEST(RasterArrayTest, RefusesShapesInTheirOrder) {
    const std::string bad_shape = "InvalidShape: expected shape (height, width) or (bands, height, width)";
    // The first three have the wrong number of entries and the last two a zero extent. None of
    // them describes six samples, so the length check would fail as well; getting the shape
    // message shows that the shape is judged first.
    const std::vector<std::vector<std::size_t>> shapes = {{5}, {1, 2, 3, 4}, {}, {0, 5}, {3, 0, 7}};
    for (const auto& shape : shapes) {
        auto array = RasterArray::create(iota(6), shape);
        ASSERT_FALSE(array);
        EXPECT_EQ(array.error().kind(), GisError::Kind::InvalidShape);
        EXPECT_EQ(array.error().display(), bad_shape);
    }
    const std::size_t short_shape[] = {2, 3};
    auto mismatch = RasterArray::create(iota(5), short_shape);
    ASSERT_FALSE(mismatch);
    EXPECT_EQ(mismatch.error().message(), "array length 5 does not match shape [2, 3]");

    const std::size_t huge = std::size_t{1} << 40;
    // 2^40 * 2^40 * 2 is 2^81, which wraps to 0 in 64 bits. Unless the product is checked for
    // overflow, this would be reported as a length mismatch instead.
    auto overflow = RasterArray::create(iota(6), huge, huge, 2);
    ASSERT_FALSE(overflow);
    EXPECT_EQ(overflow.error().message(), "array shape is too large");
}

TEST(RasterArrayTest, CopiesShareNothing) {
    // The sample type comes from the kind of vector held, not from its contents, so an empty
    // buffer still has a type and a clone must keep it.
    RasterData empty{std::vector<float>{}};
    EXPECT_EQ(empty.clone().dtype(), DType::Float32);
    EXPECT_EQ(empty.clone().size(), 0u);

    RasterData source{std::vector<std::int32_t>{1, 2, 3}};
    RasterData copy = source.clone();
    (*copy.get<std::int32_t>())[0] = 99;
    EXPECT_EQ((*source.get<std::int32_t>())[0], 1);
    // A clone reserves room for its three samples and no more, so spare capacity isn't carried
    // into copies.
    EXPECT_EQ(copy.get<std::int32_t>()->capacity(), 3u);
}

TEST(RasterArrayTest, DTypeNamesAndSizesFollowTheVariantOrder) {
    const char* names[] = {"uint8", "int16", "uint16", "int32", "uint32", "float32", "float64"};
    const std::size_t sizes[] = {1, 2, 2, 4, 4, 4, 8};
    // The number is cast straight to DType, so the enum's order is part of what is tested.
    // Reordering it without the names, the sizes and the variant's alternatives breaks one of the
    // three checks; zeros() ties the enum to the type really stored.
    for (int d = 0; d < 7; ++d) {
        const auto dtype = static_cast<DType>(d);
        EXPECT_EQ(dtype_name(dtype), names[d]);
        EXPECT_EQ(dtype_size(dtype), sizes[d]);
        EXPECT_EQ(RasterData::zeros(dtype, 3).dtype(), dtype);
    }
}

// Returns the display text of the expected refusal. If create() succeeds, the test is marked as
// failed and an empty string returned, so error() isn't called on a result that has none.
std::string refusal(RasterData data, std::vector<std::size_t> shape) {
    auto result = RasterArray::create(std::move(data), shape);
    EXPECT_FALSE(result.ok());
    return result.ok() ? std::string() : result.error().display();
}

TEST(RasterArray, TwoDimensionsAreOneBandAndThreeAreBands) {
    auto one = RasterArray::create(std::vector<std::uint8_t>(6), std::vector<std::size_t>{2, 3});
    ASSERT_TRUE(one.ok());
    EXPECT_EQ(one->bands(), 1u);
    EXPECT_EQ(one->height(), 2u);
    EXPECT_EQ(one->width(), 3u);
    auto three = RasterArray::create(std::vector<float>(12), std::vector<std::size_t>{3, 2, 2});
    ASSERT_TRUE(three.ok());
    EXPECT_EQ(three->bands(), 3u);
    EXPECT_EQ(three->dtype(), DType::Float32);
}

TEST(RasterArray, RefusesOtherShapesZeroExtentsOverflowAndWrongLengths) {
    const std::string shape = "InvalidShape: expected shape (height, width) or (bands, height, width)";
    EXPECT_EQ(refusal(std::vector<double>(5), {5}), shape);
    EXPECT_EQ(refusal(std::vector<double>(1), {}), shape);
    EXPECT_EQ(refusal(std::vector<double>(1), {1, 1, 1, 1}), shape);
    // An empty buffer does match 0 * 5 = 0 samples, so here the zero extent alone causes the
    // refusal, not the length.
    EXPECT_EQ(refusal(std::vector<double>(), {0, 5}), shape);
    // Half the largest size_t times 4 can't fit, whatever the width of size_t, so this case needs
    // no fixed constant.
    const std::size_t huge = std::numeric_limits<std::size_t>::max() / 2;
    EXPECT_EQ(refusal(std::vector<double>(1), {huge, 4}), "InvalidShape: array shape is too large");
    EXPECT_EQ(refusal(std::vector<std::int16_t>(5), {2, 3, 4}),
              "InvalidShape: array length 5 does not match shape [2, 3, 4]");
}

TEST(RasterArray, DtypeNamesFollowTheVariantOrder) {
    const char* names[] = {"uint8", "int16", "uint16", "int32", "uint32", "float32", "float64"};
    for (std::size_t i = 0; i < 7; ++i) {
        EXPECT_EQ(dtype_name(static_cast<DType>(i)), names[i]);
        // The names must also lead back to the same type, so dtype_name and dtype_from_name stay
        // inverse to each other.
        EXPECT_EQ(dtype_from_name(names[i]).value(), static_cast<DType>(i));
    }
    auto refused = dtype_from_name("bool");
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().kind(), GisError::Kind::UnsupportedDType);
    EXPECT_EQ(refused.error().message(), "unsupported NumPy dtype \"bool\"");
}

TEST(NodataValues, PerBandListsMustMatchTheBandCount) {
    EXPECT_EQ(uniform_nodata(0.0, 3), (NodataPerBand{0.0, 0.0, 0.0}));
    // An empty entry counts toward the length and means that this band has no nodata value, which
    // differs from a nodata value of 0.
    EXPECT_EQ(per_band_nodata({0.0, std::nullopt}, 2).value(), (NodataPerBand{0.0, std::nullopt}));
    // A list that is too short is refused, not padded. A caller who wants one value for all bands
    // uses uniform_nodata.
    auto refused = per_band_nodata({0.0, 1.0}, 3);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().display(), "InvalidNodata: nodata length 2 does not match band count 3");
}

}  // namespace
}  // namespace qv::geo::gis
