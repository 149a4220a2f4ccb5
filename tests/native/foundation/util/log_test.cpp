// Records written while the thread holds an engine lock wait until it holds
// none, then reach the sink in their order; other threads are not held up.
#include "foundation/util/log.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "support/log_capture.hpp"

namespace qv::foundation::util::log {
namespace {

using testing::LogCapture;
using testing::LogRecord;

void info(const std::string& message) {
    record(Level::Info, "quarvex::test::held", [&] { return message; });
}

// Keeps only the texts, in the order the capture holds them, for checks where level and target do
// not matter.
std::vector<std::string> messages(LogCapture& capture) {
    std::vector<std::string> out;
    for (const LogRecord& r : capture.records()) out.push_back(r.message);
    return out;
}

// Marks nest: the inner mark's end must leave the thread marked and release nothing, and the outer
// mark's end lets the three waiting records out in the order they were written.
TEST(HeldBackRecords, WaitForTheOutermostMarkAndKeepTheirOrder) {
    LogCapture capture;
    EXPECT_FALSE(lock_held_on_this_thread());
    info("before");
    {
        LockHeldMark outer;
        EXPECT_TRUE(lock_held_on_this_thread());
        info("outer 1");
        {
            LockHeldMark inner;
            info("inner");
        }
        EXPECT_TRUE(lock_held_on_this_thread()) << "the outer mark still lives";
        EXPECT_EQ(messages(capture), (std::vector<std::string>{"before"})) << "nothing went out at the inner end";
        // write() takes finished text where record() takes a builder; both must share one waiting
        // order, so this record comes out last.
        write(Level::Warn, "terrain.water", "outer 2");
    }
    EXPECT_FALSE(lock_held_on_this_thread());
    const std::vector<LogRecord> expected = {
        {Level::Info, "quarvex::test::held", "before"},
        {Level::Info, "quarvex::test::held", "outer 1"},
        {Level::Info, "quarvex::test::held", "inner"},
        {Level::Warn, "terrain.water", "outer 2"},
    };
    EXPECT_EQ(capture.records(), expected);
    info("after");
    EXPECT_EQ(messages(capture).back(), "after") << "records flow directly again";
}

TEST(HeldBackRecords, AnotherThreadsRecordsAreNotHeldBack) {
    // Declared before the mark and so destroyed after it: "holder" is still waiting at the check
    // below and goes out while the capture exists.
    LogCapture capture;
    LockHeldMark mark;
    info("holder");
    std::thread([] {
        EXPECT_FALSE(lock_held_on_this_thread());
        info("worker");
    }).join();
    EXPECT_EQ(messages(capture), (std::vector<std::string>{"worker"}));
}

TEST(HeldBackRecords, RecordsAboveTheSinksLevelAreNeitherKeptNorBuilt) {
    LogCapture capture(Level::Info);
    int built = 0;
    {
        LockHeldMark mark;
        // The builder would raise the counter, so zero after the mark's end shows it ran neither
        // at the call nor at the release.
        record(Level::Debug, "quarvex::test::held", [&] { return std::to_string(++built); });
    }
    EXPECT_EQ(built, 0);
    EXPECT_TRUE(capture.records().empty());
}

TEST(HeldBackRecords, RecordsBeyondTheLimitAreCountedAndReportedAtTheRelease) {
    LogCapture capture;
    {
        LockHeldMark mark;
        // The earliest records are kept; the last seven, numbered from kHeldBackRecordLimit on,
        // are dropped.
        for (std::size_t i = 0; i < kHeldBackRecordLimit + 7; ++i) info("r" + std::to_string(i));
        EXPECT_TRUE(capture.records().empty());
    }
    const std::vector<LogRecord> got = capture.records();
    // The kept records plus one report of the loss. ASSERT stops the test on a wrong size, since
    // the indexing below relies on it.
    ASSERT_EQ(got.size(), kHeldBackRecordLimit + 1);
    EXPECT_EQ(got.front().message, "r0");
    EXPECT_EQ(got[kHeldBackRecordLimit - 1].message, "r" + std::to_string(kHeldBackRecordLimit - 1));
    EXPECT_EQ(got.back(), (LogRecord{Level::Warn, "quarvex",
                                     "7 log records written while an engine lock was held were dropped: too many "
                                     "were waiting"}));
    // The count starts again with the next mark.
    {
        LockHeldMark mark;
        info("next");
    }
    EXPECT_EQ(messages(capture).back(), "next");
    // One more than before: the second release adds "next" and no further report of drops.
    EXPECT_EQ(capture.records().size(), kHeldBackRecordLimit + 2);
}

}  // namespace
}  // namespace qv::foundation::util::log
