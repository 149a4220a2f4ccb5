// The failure points a test run arms through the environment: how a value
// names its point and call, and (in a process of its own, since the count
// of matching calls is process-wide and never reset) which call fails.
#include <gtest/gtest.h>

#include "support/scoped_env.hpp"
#include "viewer/scene_review/injected_failure.hpp"

namespace qv::viewer::scene_review {
namespace {

using qv::testing::ScopedEnv;

TEST(FailurePointValue, NameAndCallOfEachForm) {
    struct Case {
        const char* value;
        const char* name;
        std::uint64_t call;
    };
    const Case cases[] = {
        {"after_label_staging", "after_label_staging", 1},
        {"after_label_staging:2", "after_label_staging", 2},
        {"after_label_staging:0", "after_label_staging", 0},
        {"after_label_staging:+3", "after_label_staging", 3},
        {"after_label_staging:007", "after_label_staging", 7},
        {"after_label_staging:18446744073709551615", "after_label_staging", 18446744073709551615ull},
        // No count after the last colon: the whole value is the name.
        {"after_label_staging:", "after_label_staging:", 1},
        {"after_label_staging:ab", "after_label_staging:ab", 1},
        {"after_label_staging:+", "after_label_staging:+", 1},
        {"after_label_staging:-1", "after_label_staging:-1", 1},
        {"after_label_staging:2x", "after_label_staging:2x", 1},
        {"after_label_staging: 2", "after_label_staging: 2", 1},
        {"after_label_staging:18446744073709551616", "after_label_staging:18446744073709551616", 1},
        // Only the last colon splits.
        {"a:b:4", "a:b", 4},
        {":5", "", 5},
        {"", "", 1},
    };
    for (const Case& c : cases) {
        const FailurePointSelection got = parse_failure_point(c.value);
        EXPECT_EQ(got.name, c.name) << c.value;
        EXPECT_EQ(got.call, c.call) << c.value;
    }
}

TEST(FailurePointFreshProcess, OnlyTheChosenMatchingCallFailsAndOnlyUnderTheCiSwitch) {
    const auto fails = [](const char* point) { return !scene_review_injected_failure(point).ok(); };
    ScopedEnv value("QUARVEX_M06_SCENE_REVIEW_FAILPOINT", "after_label_staging:2");
    // Without the switch set to exactly "1" nothing fires and nothing counts.
    for (const std::optional<std::string>& ci : {std::optional<std::string>{}, {"0"}, {"true"}, {"1 "}, {""}}) {
        ScopedEnv off("RUN_M06_VIEWER_CI", ci);
        EXPECT_FALSE(fails("after_label_staging"));
        EXPECT_FALSE(fails("after_label_staging"));
    }

    ScopedEnv on("RUN_M06_VIEWER_CI", "1");
    {
        // A count of 0 never fires and counts nothing.
        ScopedEnv never("QUARVEX_M06_SCENE_REVIEW_FAILPOINT", "after_label_staging:0");
        EXPECT_FALSE(fails("after_label_staging"));
        EXPECT_FALSE(fails("after_label_staging"));
    }
    {
        ScopedEnv unset("QUARVEX_M06_SCENE_REVIEW_FAILPOINT", std::nullopt);
        EXPECT_FALSE(fails("after_label_staging"));
    }
    // Other points neither fail nor count.
    EXPECT_FALSE(fails("after_raster_composite"));
    EXPECT_FALSE(fails("after_label_staging"));
    const auto second = scene_review_injected_failure("after_label_staging");
    ASSERT_FALSE(second.ok());
    EXPECT_EQ(second.error(), "injected scene-review failure: point=after_label_staging matching_call=2");
    EXPECT_FALSE(fails("after_label_staging"));
    EXPECT_FALSE(fails("after_vector_allocation"));

    // A value whose suffix is not a count names the point by the whole
    // value with call 1; the count is process-wide, so its matching call is
    // the fourth and does not fire.
    ScopedEnv bare("QUARVEX_M06_SCENE_REVIEW_FAILPOINT", "after_label_staging:");
    EXPECT_FALSE(fails("after_label_staging"));
    EXPECT_FALSE(fails("after_label_staging:"));
    ScopedEnv plus_five("QUARVEX_M06_SCENE_REVIEW_FAILPOINT", "after_vector_allocation:+5");
    EXPECT_FALSE(fails("after_raster_composite"));
    const auto fifth = scene_review_injected_failure("after_vector_allocation");
    ASSERT_FALSE(fifth.ok());
    EXPECT_EQ(fifth.error(), "injected scene-review failure: point=after_vector_allocation matching_call=5");
}

}  // namespace
}  // namespace qv::viewer::scene_review
