/*
 * Fills observations with range, length and exclusion checks and follows them into the recorder.
 * Each check appends a binding and updates the observation's status, with a failure outranking an
 * exclusion. record_observation() acts only while a capture is open: passing observations join the
 * capture, failing ones are published as the last observations and their alarms returned.
 */
#include "foundation/core/runtime_contracts.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace qv {
namespace {

RuntimeContractObservation observation() {
    return RuntimeContractObservation("terrain.render_internal", "terrain_pbr_pom.pipeline", "terrain_pbr_pom",
                                      "src/shaders/terrain_pbr_pom.wgsl", "fs_main",
                                      "shaders/contracts/terrain_pbr_pom.toml");
}

class RuntimeContractsTest : public ::testing::Test {
protected:
    // The capture and the last observations outlive a test, so both are emptied first.
    void SetUp() override {
        (void)take_observation_capture();
        replace_last_observations({});
    }
};

TEST_F(RuntimeContractsTest, RangeChecksAreInclusiveAndNameTheBounds) {
    auto o = observation();
    // The observed range equals the allowed one, which passes. In the next check -2 lies below -1
    // and fails, and its binding has index 1 because passed checks are kept too.
    o.check_range("uniform", "u.height", 3, -2.0f, 5.0f, -2.0f, 5.0f);
    EXPECT_EQ(o.status, "passed");
    o.check_range("uniform", "u.height", 3, -2.0f, 5.0f, -1.0f, 10.0f);
    EXPECT_EQ(o.status, "failed");
    EXPECT_EQ(o.checked_bindings[1].alarm, "u.height observed range [-2, 5] outside [-1, 10]");
    // The allowed range is unbounded, so comparing bounds alone would let infinity through. The
    // check fails because an observed end is not finite.
    o.check_range("uniform", "u.scale", std::nullopt, 0.5f, std::numeric_limits<float>::infinity(),
                  -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity());
    EXPECT_EQ(o.checked_bindings[2].alarm, "u.scale observed non-finite range [0.5, inf]");
    EXPECT_EQ(o.checked_bindings[2].allowed_max, std::numeric_limits<float>::infinity());
}

TEST_F(RuntimeContractsTest, LengthChecksFailBelowTheMinimumOnly) {
    auto o = observation();
    o.check_length("texture_dimension", "height_tex.width", 1, 4, 4);
    EXPECT_EQ(o.status, "passed");
    o.check_length("texture_dimension", "height_tex.width", 1, 3, 4);
    EXPECT_EQ(o.checked_bindings[1].alarm, "height_tex.width length 3 is below minimum 4");
    EXPECT_EQ(o.checked_bindings[1].length, 3u);
    // A length check leaves the range fields empty, so its minimum appears only in the alarm.
    EXPECT_FALSE(o.checked_bindings[1].allowed_min.has_value());
}

TEST_F(RuntimeContractsTest, ExclusionsJoinTheirReasonsAndYieldToFailures) {
    auto o = observation();
    o.exclude_input("water", 9, "first", 1.0f);
    o.exclude_input("mask", 10, "second", 2.0f);
    EXPECT_EQ(o.status, "excluded");
    EXPECT_EQ(o.exclusion_reason, "first; second");
    // The observed 2 lies outside [0, 1], and this failure replaces the "excluded" status.
    o.check_range("uniform", "u", 0, 2.0f, 2.0f, 0.0f, 1.0f);
    EXPECT_EQ(o.status, "failed");
}

TEST_F(RuntimeContractsTest, RecordingKeepsPassesWithTheCaptureAndPublishesFailures) {
    auto failing = observation();
    failing.check_range("uniform", "a", 0, 2.0f, 2.0f, 0.0f, 1.0f);
    EXPECT_FALSE(record_observation(failing).has_value()) << "outside a capture nothing is recorded";
    EXPECT_TRUE(last_observations().empty());

    open_observation_capture();
    // A second alarm is added to the same observation, so the returned text joins both with "; "
    // in the order of the checks.
    failing.check_length("uniform", "b", 1, 0, 1);
    EXPECT_EQ(record_observation(failing), "a observed range [2, 2] outside [0, 1]; b length 0 is below minimum 1");
    EXPECT_EQ(last_observations().size(), 1u);
    // An observation without a single check counts as passed, so it yields no text.
    EXPECT_TRUE(record_observation(observation()) == std::nullopt);
    const auto captured = take_observation_capture();
    ASSERT_TRUE(captured.has_value());
    EXPECT_EQ(captured->size(), 1u) << "only the passing observation joins the capture";
}

TEST_F(RuntimeContractsTest, FailureLinesListOnlyAlarmedChecks) {
    auto o = observation();
    o.check_range("uniform", "bad", 0, 2.0f, 2.0f, 0.0f, 1.0f);
    o.check_range("uniform", "good", 0, 0.5f, 0.5f, 0.0f, 1.0f);
    o.exclude_input("skipped", 2, "why", 3.0f);
    // The line is made of the label, the entry point, the binding's name and its alarm. The passed
    // check and the exclusion add none.
    EXPECT_EQ(observation_failure_lines({o}),
              std::vector<std::string>{"terrain_pbr_pom::fs_main bad: bad observed range [2, 2] outside [0, 1]"});
}

TEST_F(RuntimeContractsTest, AFailedCheckWithoutAnAlarmStillGivesALine) {
    auto o = observation();
    // Pushing the binding directly bypasses the check methods, which would have written an alarm.
    // The failed binding must still be reported, with a stock text.
    o.checked_bindings.push_back({std::nullopt, "silent", "uniform", "failed", std::nullopt, 0u, 2.0f, 2.0f, 0.0f,
                                  1.0f});
    o.exclude_input("skipped", 2, "why", 3.0f);
    EXPECT_EQ(observation_failure_lines({o}),
              std::vector<std::string>{"terrain_pbr_pom::fs_main silent: check failed without an alarm text"});
}

}  // namespace
}  // namespace qv
