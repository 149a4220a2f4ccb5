/*
 * Sorts raster cells into classes by explicit edges and checks ids, counts, labels and the output
 * type. Cell values first pass through stats, which marks the valid cells, and classify then works
 * from that result. Id 0 is kept for invalid cells, so n edges give ids 1 to n + 1 and n + 2
 * counts. The edge, label and type checks are exercised apart from classify, with their exact
 * messages.
 */
#include "geo/thematic/explicit_bins.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace qv::geo::thematic {
namespace bins_test {

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Lays the values out band after band in a single row, so their number must be a multiple of
// bands. A cell of -1 is nodata in each band.
Stats stats_of(std::vector<double> values, std::size_t bands = 1) {
    const std::size_t width = values.size() / bands;
    auto array = gis::RasterArray::create(gis::RasterData(std::move(values)), bands, 1, width);
    EXPECT_TRUE(array.ok());
    auto result = stats(*array, gis::NodataPerBand(bands, -1.0), std::nullopt, std::nullopt);
    EXPECT_TRUE(result.ok());
    return std::move(result).value();
}

TEST(ExplicitBins, ClassesClosedOnTheLeftOrTheRight) {
    // 10 and 20 lie exactly on the edges, the only values whose class depends on the closed side;
    // -1 and NaN are invalid.
    const Stats s = stats_of({5, 10, 15, 20, 25, -1, kNan});
    const struct {
        bool right;
        std::vector<std::uint32_t> ids;
        // Indexed by class id, with the invalid cells counted at index 0.
        std::vector<std::uint64_t> counts;
    } cases[] = {
        {false, {1, 2, 2, 3, 3, 0, 0}, {2, 1, 2, 2}},
        {true, {1, 1, 2, 2, 3, 0, 0}, {2, 2, 2, 1}},
    };
    for (const auto& c : cases) {
        // With right false an edge value belongs to the class above it, so 10 gets id 2 and 20
        // gets id 3; with right true they get 1 and 2.
        const Classes classes = classify(s, {10, 20}, c.right);
        EXPECT_EQ(classes.ids, c.ids) << c.right;
        EXPECT_EQ(classes.counts, c.counts) << c.right;
    }
}

TEST(ExplicitBins, EveryBandUsesTheSameEdgesAndOneCount) {
    // Three bands of two cells, {0, 3}, {3, 9} and {1, 5}, share the edges 2 and 4. The counts are
    // summed over the bands, not kept per band.
    const Classes classes = classify(stats_of({0, 3, 3, 9, 1, 5}, 3), {2, 4}, false);
    EXPECT_EQ(classes.ids, (std::vector<std::uint32_t>{1, 2, 2, 3, 1, 3}));
    EXPECT_EQ(classes.counts, (std::vector<std::uint64_t>{0, 2, 2, 2}));
}

TEST(ExplicitBins, EdgeChecks) {
    // A single edge is enough, since it already parts the values into two classes.
    for (const auto& edges : {std::vector<double>{0}, std::vector<double>{-1, 0.5, 7}}) {
        EXPECT_TRUE(check_bin_edges(edges).ok());
    }
    // In turn: no edge, a repeated edge, a falling pair, an infinite edge and a NaN edge. All get
    // the same message.
    for (const auto& edges : {std::vector<double>{}, std::vector<double>{1, 1}, std::vector<double>{2, 1},
                              std::vector<double>{0, kInf}, std::vector<double>{kNan, 1}}) {
        const auto checked = check_bin_edges(edges);
        ASSERT_FALSE(checked.ok()) << edges.size();
        EXPECT_EQ(checked.error().kind(), gis::GisError::Kind::InvalidArgument);
        EXPECT_EQ(checked.error().message(), "invalid_argument: bins must be a finite strictly increasing sequence");
    }
}

TEST(ExplicitBins, LabelsDefaultOrMustMatchTheClassCount) {
    // Default names start at class_1, in step with the ids, because id 0 is no class.
    EXPECT_EQ(class_labels(std::nullopt, 3).value(), (std::vector<std::string>{"class_1", "class_2", "class_3"}));
    EXPECT_EQ(class_labels(std::vector<std::string>{"a", "b"}, 2).value(), (std::vector<std::string>{"a", "b"}));
    const auto wrong = class_labels(std::vector<std::string>{"low", "high"}, 3);
    ASSERT_FALSE(wrong.ok());
    EXPECT_EQ(wrong.error().message(), "invalid_argument: labels length 2 does not match class count 3");
}

TEST(ExplicitBins, OutputTypeNamesAndCapacity) {
    // Pairs the largest id a type can hold with the next one up, for example 255 and 256 for
    // uint8. Letter case in the name is ignored, but a trailing space is not. int8 is refused by
    // name even though it could hold id 2.
    const struct {
        const char* name;
        // 64 bits wide so that 4294967296, one past uint32, can be asked for.
        std::uint64_t largest;
        std::optional<gis::DType> dtype;
        const char* message;
    } cases[] = {
        {"UINT8", 255, gis::DType::UInt8, nullptr},
        {"uint8", 256, std::nullopt, "unsupported_dtype: dtype uint8 cannot store class id 256"},
        {"Int16", 32767, gis::DType::Int16, nullptr},
        {"int16", 32768, std::nullopt, "unsupported_dtype: dtype int16 cannot store class id 32768"},
        {"uint16", 65535, gis::DType::UInt16, nullptr},
        {"int32", 2147483648ull, std::nullopt, "unsupported_dtype: dtype int32 cannot store class id 2147483648"},
        {"uint32", 4294967295ull, gis::DType::UInt32, nullptr},
        {"uint32", 4294967296ull, std::nullopt, "unsupported_dtype: dtype uint32 cannot store class id 4294967296"},
        {"int8", 2, std::nullopt,
         "unsupported_dtype: classify_raster dtype must be uint8, uint16, int16, uint32, or int32"},
        {"float32", 2, std::nullopt,
         "unsupported_dtype: classify_raster dtype must be uint8, uint16, int16, uint32, or int32"},
        {"uint8 ", 2, std::nullopt,
         "unsupported_dtype: classify_raster dtype must be uint8, uint16, int16, uint32, or int32"},
    };
    for (const auto& c : cases) {
        const auto dtype = class_dtype(c.name, c.largest);
        // A row without a dtype must carry a message, as the refusal branch compares against it.
        if (c.dtype) {
            ASSERT_TRUE(dtype.ok()) << c.name << " " << dtype.error().display();
            EXPECT_EQ(*dtype, *c.dtype) << c.name;
        } else {
            ASSERT_FALSE(dtype.ok()) << c.name;
            EXPECT_EQ(dtype.error().kind(), gis::GisError::Kind::UnsupportedDType);
            EXPECT_EQ(dtype.error().message(), c.message);
        }
    }
}

TEST(ExplicitBins, ClassArrayInTheChosenType) {
    // The ids run band by band: 0, 1, 2 fill band 0 and 3, 4, 5 fill band 1.
    const auto array = class_array(gis::DType::Int16, {0, 1, 2, 3, 4, 5}, 2, 1, 3);
    ASSERT_TRUE(array.ok());
    EXPECT_EQ(array->bands(), 2u);
    EXPECT_EQ(array->width(), 3u);
    EXPECT_EQ(*array->data().get<std::int16_t>(), (std::vector<std::int16_t>{0, 1, 2, 3, 4, 5}));
}

}  // namespace bins_test
}  // namespace qv::geo::thematic
