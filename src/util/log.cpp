#include "util/log.hpp"

#include <atomic>
#include <memory>
#include <mutex>

namespace qv::log {

namespace {

std::mutex sink_mutex;
std::shared_ptr<const Sink> current_sink;
std::atomic<int> max_enabled_level{0};  // 0: no sink, every level off

}  // namespace

void set_sink(Sink sink, Level max_level) {
    std::lock_guard lock(sink_mutex);
    if (sink) {
        current_sink = std::make_shared<const Sink>(std::move(sink));
        max_enabled_level.store(static_cast<int>(max_level));
    } else {
        current_sink.reset();
        max_enabled_level.store(0);
    }
}

bool enabled(Level level) { return static_cast<int>(level) <= max_enabled_level.load(std::memory_order_relaxed); }

void write(Level level, std::string_view target, std::string_view message) {
    std::shared_ptr<const Sink> sink;
    {
        std::lock_guard lock(sink_mutex);
        sink = current_sink;
    }
    // The sink runs outside the lock so that it may log or replace itself.
    if (sink && enabled(level)) (*sink)(level, target, message);
}

}  // namespace qv::log
