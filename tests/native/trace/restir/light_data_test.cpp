// The alias table and the light data built from the scene's directional
// light.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "trace/restir/alias_table.hpp"
#include "trace/restir/light_data.hpp"
#include "trace/trace_gpu_test.hpp"

namespace qv::trace::restir {
namespace {

// The probability of index i when a bin is drawn uniformly and then kept
// or replaced by its alias.
std::vector<double> implied_distribution(const std::vector<restir::AliasEntry>& entries) {
    // Each bin holds 1 / n of the probability and splits it between its own index and its alias.
    // Entries {0.5, alias 1} and {1, alias 0} give p[0] = 0.25 and p[1] = 0.5 + 0.25 = 0.75, the
    // distribution of weights 1 and 3.
    const double n = static_cast<double>(entries.size());
    std::vector<double> p(entries.size(), 0.0);
    for (std::size_t j = 0; j < entries.size(); ++j) {
        p[j] += entries[j].prob / n;
        p[entries[j].alias_idx] += (1.0 - entries[j].prob) / n;
    }
    return p;
}

TEST(AliasTable, ImpliesTheWeightsDistributionForSeededWeightVectors) {
    // The fixed seed makes a failing size and trial reproducible.
    std::mt19937 rng(20260);
    std::uniform_real_distribution<float> weight(0.0f, 10.0f);
    std::bernoulli_distribution zero(0.2);
    for (std::size_t n = 1; n <= 64; ++n) {
        for (int trial = 0; trial < 4; ++trial) {
            std::vector<float> weights(n);
            for (float& w : weights) w = zero(rng) ? 0.0f : weight(rng);
            // About one weight in five is drawn as zero, so a short vector can be all zeros. The
            // table would then be uniform, and dividing by the total below would give NaN.
            weights[n / 2] += 0.5f;  // a positive total
            double total = 0.0;
            for (float w : weights) total += w;
            const auto entries = alias_table(weights);
            ASSERT_EQ(entries.size(), n);
            const auto p = implied_distribution(entries);
            for (std::size_t i = 0; i < n; ++i) {
                // The entries store prob in single precision, so the implied probabilities match
                // the exact ratios only to within a small tolerance.
                EXPECT_NEAR(p[i], weights[i] / total, 1e-6) << "n " << n << " trial " << trial << " i " << i;
                EXPECT_LT(entries[i].alias_idx, n);
            }
        }
    }
}

// One negative or NaN weight spoils the whole vector, not just its own bin. With prob 1 a bin
// always keeps its own index, so the alias 0 is never followed, and three such bins give 1 / 3
// each.
TEST(AliasTable, AllZeroOrUnusableWeightsSampleUniformly) {
    for (const std::vector<float>& weights :
         {std::vector<float>{0.0f, 0.0f, 0.0f}, std::vector<float>{-1.0f, 0.5f}, std::vector<float>{NAN, 1.0f}}) {
        const auto entries = alias_table(weights);
        ASSERT_EQ(entries.size(), weights.size());
        for (const auto& e : entries) {
            EXPECT_EQ(e.prob, 1.0f);
            EXPECT_EQ(e.alias_idx, 0u);
        }
    }
    EXPECT_TRUE(alias_table({}).empty());
}

// The direction has unit length (0.36 + 0.64 = 1) and is the way the light travels, so samples are
// expected to hold its negation.
wavefront::DirectionalLight light_of(float intensity, std::array<float, 3> color, float importance = 0.0f) {
    wavefront::DirectionalLight light;
    light.direction[0] = 0.6f;
    light.direction[1] = -0.8f;
    light.direction[2] = 0.0f;
    light.intensity = intensity;
    for (int c = 0; c < 3; ++c) light.color[c] = color[c];
    light.importance = importance;
    return light;
}

TEST(LightTables, ABlackOrDarkLightSamplesUniformly) {
    for (const wavefront::DirectionalLight& light : {light_of(3.0f, {0, 0, 0}), light_of(0.0f, {1, 1, 1}), light_of(-2.0f, {1, 1, 1})}) {
        const LightTables tables = light_tables(light);
        ASSERT_EQ(tables.alias_entries.size(), 1u);
        EXPECT_EQ(tables.alias_entries[0].prob, 1.0f);
        EXPECT_EQ(tables.alias_entries[0].alias_idx, 0u);
        ASSERT_EQ(tables.probabilities.size(), 1u);
        EXPECT_EQ(tables.probabilities[0], 1.0f);  // 1 / n
        // The intensity is 0 for all three lights, including the one of intensity -2, so a
        // negative value never reaches the sample.
        EXPECT_EQ(tables.samples[0].intensity, 0.0f);
    }
}

TEST(LightTables, ALitLightPointsTowardItselfWithItsLuminousIntensity) {
    const struct {
        float intensity;
        std::array<float, 3> color;
        float importance;
    } cases[] = {{2.0f, {1.0f, 0.5f, 0.25f}, 0.0f}, {4.0f, {0.2f, 0.9f, 0.1f}, 3.0f}, {1.0f, {1, 1, 1}, -1.0f}};
    // Importance is 0, 3 and -1 across the cases while the expected values do not depend on it:
    // the tables are built from intensity and colour alone.
    for (const auto& c : cases) {
        const LightTables tables = light_tables(light_of(c.intensity, c.color, c.importance));
        ASSERT_EQ(tables.samples.size(), 1u);
        const restir::LightSample& s = tables.samples[0];
        EXPECT_EQ(s.light_type, 1u);
        EXPECT_EQ(s.light_index, 0u);
        // Negating a float is exact, so these components are compared without a tolerance. The
        // -0.0f below also accepts +0, since the two compare equal.
        EXPECT_EQ(s.direction[0], -0.6f);
        EXPECT_EQ(s.direction[1], 0.8f);
        EXPECT_EQ(s.direction[2], -0.0f);
        EXPECT_EQ(s.position[0], 0.0f);
        EXPECT_EQ(s.params[0] + s.params[1] + s.params[2], 0.0f);
        // Rec. 709 luminance weights. The first case gives 0.2126 + 0.3576 + 0.01805 = 0.58825,
        // and times its intensity of 2 that is 1.1765.
        const double luminance = 0.2126 * c.color[0] + 0.7152 * c.color[1] + 0.0722 * c.color[2];
        EXPECT_NEAR(s.intensity, c.intensity * luminance, 1e-6);
        EXPECT_EQ(tables.alias_entries[0].prob, 1.0f);
        EXPECT_EQ(tables.alias_entries[0].alias_idx, 0u);
        EXPECT_EQ(tables.probabilities[0], 1.0f);
    }
}

class LightBuffersTest : public testing::TraceGpuTest {};

// One light makes one record per table, hence 64, 8 and 4 bytes. The labels are the same as those
// of the 64-byte placeholder buffers, so the size is what tells the two apart.
TEST_P(LightBuffersTest, TheThreeBuffersHoldTheTablesUnderTheirLabels) {
    auto buffers = build_light_samples_and_alias(device(), light_of(2.0f, {1.0f, 1.0f, 1.0f}));
    ASSERT_TRUE(buffers.ok()) << buffers.error().display();
    EXPECT_EQ(testing::ledger_label(buffers->samples), "restir-light-samples-buffer");
    EXPECT_EQ(testing::ledger_label(buffers->alias_entries), "restir-alias-entries-buffer");
    EXPECT_EQ(testing::ledger_label(buffers->probabilities), "restir-light-probs-buffer");
    EXPECT_EQ(buffers->samples.size(), 64u);
    EXPECT_EQ(buffers->alias_entries.size(), 8u);
    EXPECT_EQ(buffers->probabilities.size(), 4u);
    for (const auto* b : {&buffers->samples, &buffers->alias_entries, &buffers->probabilities})
        EXPECT_EQ(b->usage(), WGPUBufferUsage_Storage | WGPUBufferUsage_CopyDst);
}

QV_GPU_TEST_ON_BACKENDS(LightBuffersTest);

}  // namespace
}  // namespace qv::trace::restir
