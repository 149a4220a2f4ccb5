#include "formats/tiff/strip_compression.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "foundation/core/interruption.hpp"

namespace qv::formats::tiff {
namespace {

std::atomic<int> strips_before_stop{0};
std::atomic<int> probe_calls{0};
std::atomic<std::thread::id> calling_thread{};

// Says stop once it has been asked more times than strips_before_stop, and
// only on the thread that made the call, as the host's probe answers only
// on its own thread: an answer latches on the thread that got it until the
// host takes the stop there, which it does on its own thread alone.
bool stopping_probe() noexcept {
    if (std::this_thread::get_id() != calling_thread.load()) return false;
    return probe_calls.fetch_add(1) >= strips_before_stop.load();
}

class StripCompressionStop : public ::testing::Test {
protected:
    void SetUp() override {
        probe_calls = 0;
        // Noise: deflate works for its output, as on real samples.
        std::uint32_t state = 12345;
        bytes_.resize(std::size_t{1} << 16);
        for (auto& b : bytes_) {
            state = state * 1664525u + 1013904223u;
            b = static_cast<std::uint8_t>(state >> 24);
        }
        strips_.assign(48, std::span<const std::uint8_t>(bytes_));
    }
    void TearDown() override {
        set_interrupt_probe(nullptr);
        acknowledge_interrupt();
    }
    std::vector<std::uint8_t> bytes_;
    std::vector<std::span<const std::uint8_t>> strips_;
};

// A stop asked while a batch is compressed ends the batch at the next strip
// on the calling thread, and the strips left on other threads with it; the
// error says it was an interrupt. Each case on a fresh thread: the probe is
// asked at most once an interval on each thread, the first time at once.
TEST_F(StripCompressionStop, AStopEndsTheBatchBeforeItsOtherStrips) {
    for (const unsigned threads : {1u, 4u}) {
        SCOPED_TRACE("threads " + std::to_string(threads));
        probe_calls = 0;
        strips_before_stop = 0;
        set_interrupt_probe(&stopping_probe);
        std::thread([&] {
            calling_thread = std::this_thread::get_id();
            const auto stored = compress_strips(StripCompression::Deflate, strips_, threads);
            ASSERT_FALSE(static_cast<bool>(stored));
            EXPECT_NE(stored.error().message().find("interrupted: stopped the compression of strip"), std::string::npos)
                << stored.error().message();
            acknowledge_interrupt();
        }).join();
        set_interrupt_probe(nullptr);
    }
}

TEST_F(StripCompressionStop, WithoutAStopEveryStripIsCompressed) {
    strips_before_stop = 1 << 30;
    set_interrupt_probe(&stopping_probe);
    std::thread([&] {
        calling_thread = std::this_thread::get_id();
        const auto stored = compress_strips(StripCompression::Deflate, strips_, 4);
        ASSERT_TRUE(static_cast<bool>(stored)) << stored.error().message();
        ASSERT_EQ(stored->size(), strips_.size());
        const auto one = compress_strip(StripCompression::Deflate, strips_[0]);
        ASSERT_TRUE(static_cast<bool>(one));
        for (const auto& strip : *stored) EXPECT_EQ(strip, *one);
    }).join();
}

}  // namespace
}  // namespace qv::formats::tiff
