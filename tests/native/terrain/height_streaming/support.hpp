// Shared by the height streaming tests: a gate that holds tile reads until
// the test opens it and records what was read, and helpers to wait for the
// worker threads without sleeping blindly.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "terrain/height_streaming/request_scheduler.hpp"
#include "geo/height_tiles/tile_id.hpp"

namespace qv::terrain::height_streaming::test {

// The little-endian 32-bit word at `offset` of upload bytes.
inline std::uint32_t le_word_at(const std::vector<std::uint8_t>& bytes, std::size_t offset) {
    return std::uint32_t{bytes[offset]} | std::uint32_t{bytes[offset + 1]} << 8 | std::uint32_t{bytes[offset + 2]} << 16 |
           std::uint32_t{bytes[offset + 3]} << 24;
}

using geo::height_tiles::TileId;
using Clock = std::chrono::steady_clock;

// A request queue with both ends, for driving a lifecycle by hand.
struct Queue {
    Sender<RequestTicket> tx;
    Receiver<RequestTicket> rx;
    explicit Queue(std::size_t capacity) {
        auto channel = make_channel<RequestTicket>(capacity);
        tx = std::move(channel.first);
        rx = std::move(channel.second);
    }
};

// Reads pass through `enter`, which counts them and waits while the gate is
// closed. Shared (by shared_ptr) with the worker threads, so it outlives a
// dropped loader's last read.
class ReadGate {
public:
    explicit ReadGate(bool open = true) : open_(open) {}

    void enter(const TileId& tile) {
        std::unique_lock lock(mutex_);
        ++reads_[tile];
        order_.push_back(tile);
        ++in_read_;
        max_in_read_ = std::max(max_in_read_, in_read_);
        changed_.notify_all();
        changed_.wait(lock, [&] { return open_; });
        --in_read_;
        changed_.notify_all();
    }

    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    void close() {
        std::lock_guard lock(mutex_);
        open_ = false;
    }

    // Waits (at most `timeout`) until `count` reads are held at the gate.
    bool wait_in_read(int count, std::chrono::milliseconds timeout = std::chrono::milliseconds(2000)) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return in_read_ >= count; });
    }

    int in_read() const {
        std::lock_guard lock(mutex_);
        return in_read_;
    }
    int max_in_read() const {
        std::lock_guard lock(mutex_);
        return max_in_read_;
    }
    int reads(const TileId& tile) const {
        std::lock_guard lock(mutex_);
        const auto it = reads_.find(tile);
        return it == reads_.end() ? 0 : it->second;
    }
    int total_reads() const {
        std::lock_guard lock(mutex_);
        int total = 0;
        for (const auto& [tile, count] : reads_) total += count;
        return total;
    }
    std::vector<TileId> read_order() const {
        std::lock_guard lock(mutex_);
        return order_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool open_;
    int in_read_ = 0;
    int max_in_read_ = 0;
    std::map<TileId, int> reads_;
    std::vector<TileId> order_;
};

// Polls `done` until it holds or `timeout` passes.
inline bool eventually(const std::function<bool()>& done,
                       std::chrono::milliseconds timeout = std::chrono::milliseconds(2000)) {
    const auto deadline = Clock::now() + timeout;
    while (!done()) {
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Drains until `count` terminals were handed out or `timeout` passes.
template <class Scheduler>
auto drain_at_least(Scheduler& scheduler, std::size_t count,
                    std::chrono::milliseconds timeout = std::chrono::milliseconds(2000)) {
    decltype(scheduler.drain_events(1)) all;
    eventually([&] {
        for (auto& terminal : scheduler.drain_events(64)) all.push_back(std::move(terminal));
        return all.size() >= count;
    }, timeout);
    return all;
}

}  // namespace qv::terrain::height_streaming::test
