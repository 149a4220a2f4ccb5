#include "foundation/util/log.hpp"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "foundation/util/logger_name.hpp"

namespace qv::foundation::util::log {

namespace {

struct SinkState {
    std::mutex mutex;
    std::shared_ptr<const Sink> sink;
    std::atomic<int> max_enabled_level{0};  // 0: no sink, every level off
    std::atomic<TargetFilter> filter{nullptr};
};

// Never destroyed: worker threads may still log while the process exits.
SinkState& state() {
    static SinkState* const instance = new SinkState();
    return *instance;
}

bool below_ceiling(const SinkState& s, Level level) {
    return static_cast<int>(level) <= s.max_enabled_level.load(std::memory_order_acquire);
}

struct HeldRecord {
    Level level;
    std::string target;
    std::string message;
};

// The records of a thread that holds an engine lock.
struct HeldBack {
    std::uint32_t depth = 0;  // live LockHeldMarks
    std::vector<HeldRecord> records;
    std::uint64_t dropped = 0;
};

HeldBack& held_back() {
    thread_local HeldBack held;
    return held;
}

void hand_to_sink(SinkState& s, Level level, std::string_view target, std::string_view message) {
    std::shared_ptr<const Sink> sink;
    {
        std::lock_guard lock(s.mutex);
        sink = s.sink;
    }
    // The sink runs outside the lock so that it may log or replace itself.
    if (sink) (*sink)(level, target, message);
}

}  // namespace

void set_sink(Sink sink, Level max_level, TargetFilter filter) {
    SinkState& s = state();
    std::lock_guard lock(s.mutex);
    if (sink) {
        s.sink = std::make_shared<const Sink>(std::move(sink));
        s.filter.store(filter, std::memory_order_release);
        s.max_enabled_level.store(static_cast<int>(max_level), std::memory_order_release);
    } else {
        s.max_enabled_level.store(0, std::memory_order_release);
        s.filter.store(nullptr, std::memory_order_release);
        s.sink.reset();
    }
}

bool enabled(Level level, std::string_view target) {
    const SinkState& s = state();
    if (!below_ceiling(s, level)) return false;
    const TargetFilter filter = s.filter.load(std::memory_order_acquire);
    return filter == nullptr || filter(level, target);
}

void write(Level level, std::string_view target, std::string_view message) {
    SinkState& s = state();
    if (!below_ceiling(s, level)) return;
    HeldBack& held = held_back();
    if (held.depth == 0) {
        hand_to_sink(s, level, target, message);
        return;
    }
    if (held.records.size() >= kHeldBackRecordLimit) {
        ++held.dropped;
        return;
    }
    held.records.push_back({level, std::string(target), std::string(message)});
}

LockHeldMark::LockHeldMark() noexcept { ++held_back().depth; }

LockHeldMark::~LockHeldMark() {
    HeldBack& held = held_back();
    if (--held.depth > 0) return;
    if (held.records.empty() && held.dropped == 0) return;
    const std::vector<HeldRecord> records = std::exchange(held.records, {});
    const std::uint64_t dropped = std::exchange(held.dropped, 0);
    try {
        // Through write(): a sink removed or narrowed meanwhile is respected.
        for (const HeldRecord& r : records) write(r.level, r.target, r.message);
        if (dropped != 0) {
            write(Level::Warn, foundation::util::kRootLoggerName,
                  std::to_string(dropped) +
                      " log records written while an engine lock was held were dropped: too many were waiting");
        }
    } catch (...) {
        // A sink that throws loses the rest of them; this runs as a lock is
        // released and must not throw.
    }
}

bool lock_held_on_this_thread() noexcept { return held_back().depth > 0; }

}  // namespace qv::foundation::util::log
