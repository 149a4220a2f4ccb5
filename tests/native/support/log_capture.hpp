// Collects the engine's log records while alive (the engine has no sink of
// its own, so a test installs one).
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "foundation/util/log.hpp"

namespace qv::testing {

struct LogRecord {
    foundation::util::log::Level level;
    std::string target;
    std::string message;
    bool operator==(const LogRecord&) const = default;
};

class LogCapture {
public:
    explicit LogCapture(foundation::util::log::Level max_level = foundation::util::log::Level::Debug) {
        foundation::util::log::set_sink(
            [this](foundation::util::log::Level level, std::string_view target, std::string_view message) {
                std::lock_guard lock(mutex_);
                records_.push_back({level, std::string(target), std::string(message)});
            },
            max_level);
    }
    ~LogCapture() { foundation::util::log::set_sink({}); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<LogRecord> records() {
        std::lock_guard lock(mutex_);
        return records_;
    }

private:
    std::mutex mutex_;
    std::vector<LogRecord> records_;
};

}  // namespace qv::testing
