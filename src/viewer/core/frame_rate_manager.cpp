// Frames counted over whole seconds of the steady (or manual) clock.
#include "viewer/core/frame_rate_manager.hpp"

namespace qv::viewer {

// Restarts the window without touching the frame count or the last rate.
void FrameRateManager::start(std::string title) {
    window_start_ = now();
    title_ = std::move(title);
}

void FrameRateManager::use_manual_clock() {
    manual_now_ = Clock::now();
    window_start_ = *manual_now_;
}

void FrameRateManager::advance_manual_clock(std::chrono::nanoseconds by) {
    // Does nothing until use_manual_clock has set a manual time.
    if (manual_now_) *manual_now_ += by;
}

FrameRateManager::Clock::time_point FrameRateManager::now() const {
    return manual_now_ ? *manual_now_ : Clock::now();
}

std::optional<float> FrameRateManager::count_frame() {
    ++frames_;
    const auto now_time = now();
    // With the clock behind the window start there is no rate, though the frame still counts.
    if (now_time < window_start_) return std::nullopt;
    const auto elapsed = now_time - window_start_;
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(elapsed);
    if (seconds.count() < 1) return std::nullopt;
    const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed - seconds);
    // Divides by the time really elapsed, not by one second: 90 frames over 1 s and 500,000,000 ns
    // give 90 / 1.5 = 60.
    fps_ = static_cast<float>(frames_) /
           (static_cast<float>(seconds.count()) + static_cast<float>(nanos.count()) / 1e9f);
    frames_ = 0;
    window_start_ = now_time;
    return fps_;
}

}  // namespace qv::viewer
