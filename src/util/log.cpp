#include "util/log.hpp"

#include <atomic>
#include <memory>
#include <mutex>

namespace qv::log {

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
    std::shared_ptr<const Sink> sink;
    {
        std::lock_guard lock(s.mutex);
        sink = s.sink;
    }
    // The sink runs outside the lock so that it may log or replace itself.
    if (sink) (*sink)(level, target, message);
}

}  // namespace qv::log
