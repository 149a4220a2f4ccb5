#include "foundation/core/interruption.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace qv {
namespace {

std::atomic<int> probe_calls{0};
std::atomic<bool> probe_answer{false};

bool counting_probe() noexcept {
    probe_calls.fetch_add(1);
    return probe_answer.load();
}

// Each case runs on a thread of its own: the interval is kept per thread.
template <class Body>
void on_fresh_thread(Body body) {
    std::thread thread(body);
    thread.join();
}

class InterruptionTest : public ::testing::Test {
protected:
    void SetUp() override {
        probe_calls = 0;
        probe_answer = false;
    }
    void TearDown() override { set_interrupt_probe(nullptr); }
};

TEST_F(InterruptionTest, WithoutAProbeNothingIsEverInterrupted) {
    set_interrupt_probe(nullptr);
    on_fresh_thread([] {
        for (int i = 0; i < 1000; ++i) EXPECT_FALSE(interrupt_requested());
    });
}

TEST_F(InterruptionTest, TheProbesAnswerIsTheLoopsAnswer) {
    set_interrupt_probe(&counting_probe);
    on_fresh_thread([] { EXPECT_FALSE(interrupt_requested()); });
    probe_answer = true;
    on_fresh_thread([] { EXPECT_TRUE(interrupt_requested()); });
    EXPECT_EQ(probe_calls.load(), 2);
}

TEST_F(InterruptionTest, ATightLoopReachesTheProbeOncePerInterval) {
    set_interrupt_probe(&counting_probe);
    std::chrono::steady_clock::duration spent{};
    on_fresh_thread([&] {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < 100000; ++i) (void)interrupt_requested();
        spent = std::chrono::steady_clock::now() - start;
    });
    // The first call asks; later ones only once an interval has passed.
    EXPECT_GE(probe_calls.load(), 1);
    EXPECT_LE(probe_calls.load(), 1 + spent / kInterruptPollInterval);
    probe_calls = 0;
    on_fresh_thread([] {
        (void)interrupt_requested();
        std::this_thread::sleep_for(kInterruptPollInterval + std::chrono::milliseconds(5));
        (void)interrupt_requested();
    });
    EXPECT_EQ(probe_calls.load(), 2);
}

TEST_F(InterruptionTest, AYesHoldsOnItsThreadUntilTheHostTakesTheStop) {
    set_interrupt_probe(&counting_probe);
    probe_answer = true;
    on_fresh_thread([] {
        EXPECT_TRUE(interrupt_requested());
        // The signal is taken; a fallback after the stopped work, asking
        // within the interval, still hears yes, without a second probe.
        probe_answer = false;
        EXPECT_TRUE(interrupt_requested());
        EXPECT_TRUE(interrupt_requested());
        EXPECT_EQ(probe_calls.load(), 1);
        acknowledge_interrupt();
        EXPECT_FALSE(interrupt_requested());
    });
    // Another thread's answer is its own.
    on_fresh_thread([] { EXPECT_FALSE(interrupt_requested()); });
}

TEST_F(InterruptionTest, TheStopErrorNamesTheWork) {
    const Error error = interrupted_error("the render after 3 frames");
    EXPECT_NE(error.message().find("interrupted"), std::string::npos);
    EXPECT_NE(error.message().find("the render after 3 frames"), std::string::npos);
}

}  // namespace
}  // namespace qv
