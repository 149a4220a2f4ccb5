/*
 * Negotiates optional features against adapters that have none, all or some of them, and checks
 * both the granted set and the degradation records left behind. negotiate() writes one record for
 * each wanted feature the adapter lacks, and a later downgrade withdraws what was granted and
 * records that too. The records go to a list shared by the process, so each test reads it through
 * a snapshot.
 */
#include "foundation/core/capabilities.hpp"

#include <gtest/gtest.h>

#include "foundation/core/degradation.hpp"

namespace qv {
namespace {

// Clearing on both sides keeps records of earlier tests out of the counts below and leaves none
// for later ones.
class CapabilitiesTest : public ::testing::Test {
protected:
    void SetUp() override { clear_degradations(); }
    void TearDown() override { clear_degradations(); }
};

std::vector<std::string_view> all_keys() {
    std::vector<std::string_view> keys;
    for (const auto& row : optional_feature_table()) keys.push_back(row.key);
    return keys;
}

TEST_F(CapabilitiesTest, AnAdapterWithoutFeaturesRecordsTenAbsencesInTableOrder) {
    const auto caps = CapabilitySet::negotiate(FeatureSet());
    EXPECT_TRUE(caps.granted.empty());
    EXPECT_TRUE(CapabilitySet::wanted_names(caps.granted).empty());
    EXPECT_EQ(CapabilitySet::wanted_names(caps.wanted), all_keys());
    const auto records = degradations_snapshot();
    ASSERT_EQ(records.size(), 10u);
    for (std::size_t i = 0; i < records.size(); ++i) {
        EXPECT_EQ(records[i].kind, "capability_absent");
        EXPECT_EQ(records[i].name, optional_feature_table()[i].key);
        EXPECT_EQ(records[i].consequence, optional_feature_table()[i].consequence);
    }
    EXPECT_EQ(records[0].consequence, "per-pass GPU timings unavailable; certificate passes[].gpu_ms will be 0");
}

TEST_F(CapabilitiesTest, AFailedRequestRecordsTheFailureThenEveryGrantedFeature) {
    auto caps = CapabilitySet::negotiate(FeatureSet::all());
    // Nothing is recorded while every feature is granted, so the 11 records below all come from
    // the downgrade: one for the failed request, then ten features at indexes 1 to 10.
    EXPECT_TRUE(degradations_snapshot().empty());
    caps.downgrade_after_request_failure("request refused");
    EXPECT_TRUE(caps.granted.empty());
    const auto records = degradations_snapshot();
    ASSERT_EQ(records.size(), 11u);
    EXPECT_EQ(records[0].kind, "capability_request_failed");
    EXPECT_EQ(records[0].name, "negotiated_features");
    EXPECT_EQ(records[0].consequence, "request refused");
    EXPECT_EQ(records[10].name, "multi_draw_indirect_count");
}

TEST_F(CapabilitiesTest, PartialAdaptersGrantWhatTheyHave) {
    FeatureSet adapter;
    adapter.insert(OptionalFeature::Float32Filterable);
    adapter.insert(OptionalFeature::TimestampQuery);
    const auto caps = CapabilitySet::negotiate(adapter);
    // The names follow the table's order, not the order of insertion above.
    EXPECT_EQ(CapabilitySet::wanted_names(caps.granted),
              (std::vector<std::string_view>{"timestamp_query", "float32_filterable"}));
    // Ten wanted features less the two granted leave eight absences.
    EXPECT_EQ(degradations_snapshot().size(), 8u);
}

}  // namespace
}  // namespace qv
