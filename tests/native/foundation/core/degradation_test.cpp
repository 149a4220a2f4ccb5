/*
 * Records degradations and checks the two places they go: a list for the whole process and a
 * capture that belongs to one thread. Each drops repeats of a kind and name on its own, so a
 * record can be old to one and new to the other. A capture runs from open_degradation_capture() to
 * take_degradation_capture().
 */
#include "foundation/core/degradation.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace qv {
namespace {

class DegradationTest : public ::testing::Test {
protected:
    // Taking the capture also closes one that a failed test left open on this thread.
    void SetUp() override {
        clear_degradations();
        (void)take_degradation_capture();
    }
    void TearDown() override { SetUp(); }
};

TEST_F(DegradationTest, SameKindAndNameKeepsTheFirstConsequence) {
    record_degradation("capability_absent", "timestamp_query", "A");
    record_degradation("capability_absent", "timestamp_query", "B");
    record_degradation("capability_absent", "float32_filterable", "C");
    record_degradation("device_lost", "timestamp_query", "D");
    const auto list = degradations_snapshot();
    // Only "B" repeats both kind and name. "C" and "D" each differ in one of them and are kept.
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].consequence, "A");
    EXPECT_EQ(list[1].name, "float32_filterable");
    EXPECT_EQ(list[2].kind, "device_lost");
}

TEST_F(DegradationTest, CaptureGetsRecordsAlreadyKnownToTheProcess) {
    record_degradation("k", "n", "before");
    open_degradation_capture();
    record_degradation("k", "n", "during");
    record_degradation("k", "n", "again");
    const auto captured = take_degradation_capture();
    ASSERT_TRUE(captured.has_value());
    ASSERT_EQ(captured->size(), 1u);
    // "during" is a repeat for the process list but the first record this capture sees; "again" is
    // a repeat for both.
    EXPECT_EQ((*captured)[0].consequence, "during");
    EXPECT_EQ(degradations_snapshot().size(), 1u);
    EXPECT_FALSE(take_degradation_capture().has_value()) << "taking closes the capture";
}

TEST_F(DegradationTest, OtherThreadsDoNotReachThisThreadsCapture) {
    open_degradation_capture();
    std::thread([] { record_degradation("k", "elsewhere", "c"); }).join();
    EXPECT_TRUE(take_degradation_capture()->empty());
    EXPECT_EQ(degradations_snapshot().size(), 1u);
}

TEST_F(DegradationTest, ClearingEmptiesTheListAndLaterRecordsReturn) {
    record_degradation("k", "n", "c");
    clear_degradations();
    EXPECT_TRUE(degradations_snapshot().empty());
    // Clearing also forgets which pairs were seen, otherwise "c2" would be dropped as a repeat.
    record_degradation("k", "n", "c2");
    EXPECT_EQ(degradations_snapshot().at(0).consequence, "c2");
}

}  // namespace
}  // namespace qv
