// What the ambient-occlusion captures put into the report record, applied
// to records in memory.
#include "viewer/capture/ao_report_sections.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace qv::viewer::capture {
namespace {

TEST(AoReportSections, TheSplitSetsItsVerdictAndKeepsTheRest) {
    // The update is a function applied to an existing record, so the record starts with an old
    // verdict to replace and an unrelated section that must survive.
    Json record{{"specular_preservation", "old"}, {"ssgi", {{"miss_ratio", 0.5}}}};
    specular_preservation_update("PASS (delta=0.0000)")(record);
    EXPECT_EQ(record["specular_preservation"], "PASS (delta=0.0000)");
    EXPECT_EQ(record["ssgi"]["miss_ratio"], 0.5);
}

TEST(AoReportSections, TheGridRecordsTheChainItsTimingsAndMeasures) {
    AoGridReport report;
    report.technique = 1;
    report.radius = 0.5f;
    report.intensity = 1.5f;
    report.bias = 0.025f;
    report.num_samples = 16;
    report.temporal_alpha = 0.2f;
    report.temporal_enabled = true;
    report.ao_ms = 0.1f;
    report.blur_ms = 0.2f;
    report.temporal_ms = 0.3f;
    report.measures = {0.75f, 0.25f, 1.0f};
    // The stale member shows that "params" is replaced whole. A merge would leave it in place and
    // break the comparison of the full object below.
    Json record{{"params", {{"stale", 1}}}, {"status", "x"}};
    ao_grid_update(report)(record);

    EXPECT_EQ(record["technique"], "GTAO");
    // 0.5 and 1.5 are exact in binary and can be written as plain doubles. 0.025f and 0.2f are
    // not, so the expected values are widened from float just as the record's are.
    EXPECT_EQ(record["params"], (Json{{"radius", 0.5},
                                      {"intensity", 1.5},
                                      {"bias", static_cast<double>(0.025f)},
                                      {"temporal_alpha", static_cast<double>(0.2f)},
                                      {"temporal_enabled", true},
                                      {"blur", true},
                                      {"samples", 16},
                                      {"directions", 4}}));
    const Json& timings = record["timings_ms"];
    EXPECT_EQ(timings["ao_ms"].get<double>(), static_cast<double>(0.1f));
    // Summed in single precision: 0.6000000238..., not the double sum
    // 0.6000000163... of the three widened values.
    EXPECT_EQ(timings["total_ms"].get<double>(), static_cast<double>(0.1f + 0.2f + 0.3f));
    // Makes sure the two ways of summing really differ for these inputs. Otherwise the check above
    // could not tell them apart.
    EXPECT_NE(timings["total_ms"].get<double>(),
              static_cast<double>(0.1f) + static_cast<double>(0.2f) + static_cast<double>(0.3f));
    EXPECT_EQ(record["center_ao_mean"], 0.75);
    EXPECT_EQ(record["corner_ao_mean"], 0.25);
    EXPECT_EQ(record["blur_gradient_reduction"], 1.0);
    EXPECT_EQ(record["status"], "x");

    // The second update goes over the same record, so each value checked below must overwrite the
    // first one. Directions become 0 although the sample count is still 16.
    report.technique = 0;
    report.measures.center_ao_mean = std::numeric_limits<float>::quiet_NaN();
    report.blur_ms = std::numeric_limits<float>::infinity();
    ao_grid_update(report)(record);
    EXPECT_EQ(record["technique"], "SSAO");
    EXPECT_EQ(record["params"]["directions"], 0);
    // Values that are not finite must be stored as null. The infinite blur time also makes the sum
    // infinite, so the total is null too.
    EXPECT_TRUE(record["center_ao_mean"].is_null());
    EXPECT_TRUE(record["timings_ms"]["blur_ms"].is_null());
    EXPECT_TRUE(record["timings_ms"]["total_ms"].is_null());
}

}  // namespace
}  // namespace qv::viewer::capture
