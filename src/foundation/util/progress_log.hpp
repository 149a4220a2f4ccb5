// Progress of a long native call through the log (which the Python module
// hands to `logging`): at most one line every kProgressLogInterval, the
// first after that long, so that a call of a few seconds logs nothing and a
// call of minutes shows that it is moving and how far it got.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <utility>

#include "foundation/util/log.hpp"

namespace qv::foundation::util {

inline constexpr std::chrono::seconds kProgressLogInterval{5};

class ProgressLog {
public:
    explicit ProgressLog(std::string_view target) : target_(target), next_(Clock::now() + kProgressLogInterval) {}

    // Logs make_text() at Info when the interval has passed since the last
    // line (or the start); otherwise does nothing and builds no text.
    template <class MakeText>
    void report(MakeText&& make_text) {
        const Clock::time_point now = Clock::now();
        if (now < next_) return;
        next_ = now + kProgressLogInterval;
        log::record(log::Level::Info, target_, std::forward<MakeText>(make_text));
    }

private:
    using Clock = std::chrono::steady_clock;
    std::string target_;
    Clock::time_point next_;
};

}  // namespace qv::foundation::util
