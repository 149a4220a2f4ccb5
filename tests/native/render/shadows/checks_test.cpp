// The shadow size checks, the budget fitting with its log lines and the
// debug switch of the environment.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "render/shadows/checks.hpp"
#include "foundation/util/log.hpp"

namespace qv::render::shadows {
namespace {

// Rows with a null error must be accepted, the others must fail with exactly that text. The last
// row holds the lower size limit and the upper count limit together: 1 is itself a power of two,
// and 4 cascades are still allowed.
TEST(ShadowDimensions, PowerOfTwoAndOneToFourCascades) {
    const struct {
        std::uint32_t size, count;
        const char* error;
    } cases[] = {
        {0, 3, "shadow resolution must be a positive power of two, got 0"},
        {3000, 3, "shadow resolution must be a positive power of two, got 3000"},
        {2048, 0, "shadow cascade count must be within 1..=4, got 0"},
        {2048, 5, "shadow cascade count must be within 1..=4, got 5"},
        {1, 4, nullptr},
    };
    for (const auto& c : cases) {
        auto valid = validate_shadow_dimensions(c.size, c.count);
        if (!c.error) {
            EXPECT_TRUE(valid.ok()) << c.size << "x" << c.count;
            continue;
        }
        // The assertion has to stop the test here, since the next lines read error(), which only a
        // failed result holds.
        ASSERT_FALSE(valid.ok());
        EXPECT_EQ(valid.error().kind(), ErrorKind::Render);
        EXPECT_EQ(valid.error().message(), c.error);
    }
}

TEST(ShadowAllocationBudget, FixedCeilingOf512MiB) {
    // With moments each texel costs 20 bytes, 4 for depth and 16 more for moments: 4096 * 4096 * 4
    // cascades * 20 = 1280 MiB. Without them the same maps need 4 bytes per texel.
    auto moments = validate_shadow_allocation_budget(4096, 4, true);
    ASSERT_FALSE(moments.ok());
    EXPECT_EQ(moments.error().kind(), ErrorKind::Budget);
    EXPECT_EQ(moments.error().message(), "shadow resources require 1280.0 MiB, exceeding the 512 MiB shadow budget");
    EXPECT_TRUE(validate_shadow_allocation_budget(4096, 4, false).ok());  // 256 MiB
    // The ceiling is inclusive: 8192 * 8192 * 2 * 4 bytes lands on the limit and passes, while the
    // third cascade below adds another 256 MiB and fails.
    EXPECT_TRUE(validate_shadow_allocation_budget(8192, 2, false).ok());  // exactly 512 MiB
    auto over = validate_shadow_allocation_budget(8192, 3, false);
    ASSERT_FALSE(over.ok());
    EXPECT_EQ(over.error().message(), "shadow resources require 768.0 MiB, exceeding the 512 MiB shadow budget");
    // A side of 2^31 is a valid power of two, but 2^31 * 2^31 * 4 layers is 2^64 texels, one more
    // than 64 bits can hold. The overflow is reported as a Render error, not as a budget that was
    // merely exceeded.
    auto overflow = validate_shadow_allocation_budget(1u << 31, 4, true);
    ASSERT_FALSE(overflow.ok());
    EXPECT_EQ(overflow.error().kind(), ErrorKind::Render);
    EXPECT_EQ(overflow.error().message(), "shadow allocation size overflow");
}

class BudgetFitTest : public ::testing::Test {
protected:
    // Owns its strings because the sink is handed string views, which need not outlive the call.
    struct Line {
        foundation::util::log::Level level;
        std::string target, text;
    };
    void SetUp() override {
        // The sink captures this fixture, so it must not stay installed after the fixture is gone;
        // TearDown replaces it with an empty one.
        foundation::util::log::set_sink([this](foundation::util::log::Level level, std::string_view target, std::string_view text) {
            lines.push_back({level, std::string(target), std::string(text)});
        });
    }
    void TearDown() override { foundation::util::log::set_sink({}); }
    std::vector<Line> lines;
};

TEST_F(BudgetFitTest, FittingBudgetKeepsTheSize) {
    // The budget is 256 MiB and the estimate 2048 * 2048 * 3 * 4 bytes = 48 MiB, so no halving
    // happens and the single summary line stays at Debug level.
    auto fit = fit_shadow_budget(2048, 3, ShadowTechnique::PCF, 268435456);
    ASSERT_TRUE(fit.ok());
    EXPECT_EQ(fit->map_size, 2048u);
    EXPECT_EQ(fit->estimate_bytes, 48u << 20);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, foundation::util::log::Level::Debug);
    EXPECT_EQ(lines[0].target, "quarvex::shadows::manager::budget");
    EXPECT_EQ(lines[0].text,
              "Shadow atlas: using 2048px maps (48.00 MiB / 256.0 MiB budget, technique: \"pcf\", cascades: 3)");
}

// Halving the side quarters the cost: 2048 * 2048 * 4 * 20 bytes = 320 MiB is too much, 1024 gives
// 80 MiB and fits. The halving is logged at Debug, the changed final size at Info.
TEST_F(BudgetFitTest, MomentMapsOverBudgetHalveTheSize) {
    auto fit = fit_shadow_budget(2048, 4, ShadowTechnique::EVSM, 268435456);
    ASSERT_TRUE(fit.ok());
    EXPECT_EQ(fit->map_size, 1024u);
    EXPECT_EQ(fit->estimate_bytes, 80u << 20);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].level, foundation::util::log::Level::Debug);
    EXPECT_EQ(lines[0].text, "Shadow budget exceeded (320.00 MiB > 256.0 MiB); downscaling 2048px -> 1024px");
    EXPECT_EQ(lines[1].level, foundation::util::log::Level::Info);
    EXPECT_EQ(lines[1].target, "quarvex::shadows::manager::budget");
    EXPECT_EQ(lines[1].text,
              "Shadow atlas: downscaled from 2048px to 1024px to fit 256.0 MiB budget (using 80.00 MiB, "
              "technique: \"evsm\", cascades: 4)");
}

// Even one texel per cascade needs 3 * 4 = 12 bytes, which exceeds zero and prints as 0.00 MiB.
// The failure is returned as an error and adds no summary line to the halving lines.
TEST_F(BudgetFitTest, ZeroBudgetFailsAtOneTexel) {
    auto fit = fit_shadow_budget(2048, 3, ShadowTechnique::PCF, 0);
    ASSERT_FALSE(fit.ok());
    EXPECT_EQ(fit.error().kind(), ErrorKind::Budget);
    EXPECT_EQ(fit.error().message(),
              "shadow atlas exceeds 0.0 MiB budget at minimum resolution (1px, 0.00 MiB, technique: \"pcf\", "
              "cascades: 3)");
    EXPECT_EQ(lines.size(), 11u);  // one line per halving, 2048 down to 1
}

TEST(ShadowDebugEnvironment, ExactTextsOnly) {
    // Matching is case-sensitive and does not trim blanks. Unknown numbers and a byte that is not
    // valid UTF-8 fall back to mode 0 as an unset variable does.
    const struct {
        const char* value;  // nullptr: unset
        std::uint32_t mode;
    } cases[] = {{nullptr, 0}, {"1", 1}, {"cascades", 1}, {"Cascades", 0}, {"2", 2},
                 {"raw", 2},   {" raw", 0}, {"3", 0},   {"\xff", 0}};
    // The variable belongs to the whole process, so each row overwrites or removes what the
    // previous one left, and it is removed again after the loop. The parser has to read the
    // environment on each call for the rows to differ.
    for (const auto& c : cases) {
        if (c.value) {
            ::setenv("QUARVEX_TERRAIN_SHADOW_DEBUG", c.value, 1);
        } else {
            ::unsetenv("QUARVEX_TERRAIN_SHADOW_DEBUG");
        }
        EXPECT_EQ(parse_shadow_debug_env(), c.mode) << (c.value ? c.value : "(unset)");
    }
    ::unsetenv("QUARVEX_TERRAIN_SHADOW_DEBUG");
}

}  // namespace
}  // namespace qv::render::shadows
