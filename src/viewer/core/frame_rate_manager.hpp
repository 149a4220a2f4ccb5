// The viewer's frame rate over whole seconds and the window title that
// shows it, on the steady clock or, for tests, a manual one.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace qv::viewer {

class FrameRateManager {
public:
    using Clock = std::chrono::steady_clock;

    // The first window starts now, under the configured title.
    void start(std::string title);
    // Tests replace the clock with a manual one (frame rate, title).
    void use_manual_clock();
    void advance_manual_clock(std::chrono::nanoseconds by);

    // One more frame; once a whole second has passed since the window
    // began, the rate over it (and a new window begins), else none.
    std::optional<float> count_frame();

    float fps() const { return fps_; }
    const std::string& title() const { return title_; }
    void set_title(std::string title) { title_ = std::move(title); }

private:
    Clock::time_point now() const;

    std::optional<Clock::time_point> manual_now_;
    Clock::time_point window_start_;
    std::uint32_t frames_ = 0;
    float fps_ = 0.0f;
    std::string title_;
};

}  // namespace qv::viewer
