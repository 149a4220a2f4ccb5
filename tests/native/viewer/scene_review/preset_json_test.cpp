// The preset lookups: the first key holding the wanted kind wins, other
// kinds count as absent, a repeated member counts by its last value, and
// nothing is read from anything but an object.
#include <gtest/gtest.h>

#include <limits>

#include "viewer/scene_review/json_text.hpp"
#include "viewer/scene_review/preset_json.hpp"

namespace qv::viewer::scene_review {
namespace {

using testing::parsed;

// Each row tests the kind of the elements as well as the length; an array that fails either way is
// passed over in favour of the next key, not reported as a fault.
TEST(PresetLookup, FirstArray3TakesTheFirstKeyHoldingThreeNumbers) {
    struct Case {
        const char* object;
        std::optional<std::array<float, 3>> want;
    };
    // In the first row background has two elements, so the lookup moves on to background_color; in
    // the second both arrays fit and the earlier key is taken. A string among the elements, a
    // fourth element or a differently spelt key leaves nothing to return.
    const Case cases[] = {
        {R"({"background": [1, 2], "background_color": [0.1, 0.2, 0.3]})", std::array{0.1f, 0.2f, 0.3f}},
        {R"({"background": [1, -2, 3.5], "background_color": [0.1, 0.2, 0.3]})", std::array{1.0f, -2.0f, 3.5f}},
        {R"({"background": "red", "background_color": [0, 0, 1]})", std::array{0.0f, 0.0f, 1.0f}},
        {R"({"background": [1, 2, "3"]})", std::nullopt},
        {R"({"background": [1, 2, 3, 4]})", std::nullopt},
        {R"({"background_colour": [1, 2, 3]})", std::nullopt},
        {R"({})", std::nullopt},
    };
    for (const Case& c : cases) {
        const foundation::json::Value object = parsed(c.object);
        EXPECT_EQ(first_array3(&object, {"background", "background_color"}), c.want) << c.object;
    }
    // A null object pointer is an accepted argument and finds nothing, just as a root that is an
    // array does.
    EXPECT_EQ(first_array3(nullptr, {"background"}), std::nullopt);
    const foundation::json::Value array = parsed("[[1, 2, 3]]");
    EXPECT_EQ(first_array3(&array, {"background"}), std::nullopt);
}

TEST(PresetLookup, KindsOfEachLookup) {
    const foundation::json::Value o = parsed(R"({"s": "text", "i": 7, "n": -3, "f": 2.5, "b": true, "z": null,
                                     "big": 4294969344, "huge": 1e39, "a4": [1, 2, 3, 4]})");
    EXPECT_EQ(first_string(&o, {"i", "s"}), "text");
    EXPECT_EQ(first_string(&o, {"i", "z"}), std::nullopt);
    EXPECT_EQ(first_number(&o, {"s", "b", "i"}), 7.0f);
    EXPECT_EQ(first_number(&o, {"n"}), -3.0f);
    EXPECT_EQ(first_number(&o, {"f"}), 2.5f);
    // 1e39 is above the largest float, about 3.4e38, so narrowing is expected to give infinity
    // rather than no value.
    EXPECT_EQ(first_number(&o, {"huge"}), std::numeric_limits<float>::infinity());
    EXPECT_EQ(first_number(&o, {"z", "missing"}), std::nullopt);
    EXPECT_EQ(first_flag(&o, {"i", "b"}), true);
    EXPECT_EQ(first_flag(&o, {"s"}), std::nullopt);
    // Counts: non-negative integers by their low 32 bits.
    EXPECT_EQ(first_count(&o, {"n", "f", "i"}), 7u);
    // 4294969344 is 2^32 + 2048, so keeping the low 32 bits leaves 2048.
    EXPECT_EQ(first_count(&o, {"big"}), 2048u);
    EXPECT_EQ(first_count(&o, {"n", "f"}), std::nullopt);
    EXPECT_EQ(first_array4(&o, {"a4"}), (std::array{1.0f, 2.0f, 3.0f, 4.0f}));
    EXPECT_EQ(first_array3(&o, {"a4"}), std::nullopt);
}

TEST(PresetLookup, RepeatedMemberCountsByItsLastValue) {
    const foundation::json::Value o = parsed(R"({"phi": 1, "camera": 5, "phi": 2, "camera": {"theta": 3}})");
    EXPECT_EQ(first_number(&o, {"phi"}), 2.0f);
    const foundation::json::Value* camera = object_member(&o, "camera");
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(first_number(camera, {"theta"}), 3.0f);
    // Here the last camera is an array, so the result is null; the earlier object is not used as a
    // fallback.
    const foundation::json::Value other = parsed(R"({"camera": {"theta": 3}, "camera": [1, 2]})");
    EXPECT_EQ(object_member(&other, "camera"), nullptr);
}

}  // namespace
}  // namespace qv::viewer::scene_review
