// Turns WebGPU's callback-once requests into synchronous calls; private to
// the GPU layer.
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

namespace qv::gpu {

// How long an adapter or device request may take before it counts as lost.
inline constexpr std::chrono::seconds kRequestTimeout{30};

// The slot a callback fills exactly once. The callback's userdata owns a
// reference, so a caller that gave up waiting leaves nothing dangling when
// the callback comes late.
template <class T>
class OneShot {
public:
    void* userdata() const { return new std::shared_ptr<State>(state_); }

    static void deliver(void* userdata, T value) {
        std::unique_ptr<std::shared_ptr<State>> owner(static_cast<std::shared_ptr<State>*>(userdata));
        std::lock_guard lock((*owner)->mutex);
        (*owner)->value = std::move(value);
    }

    bool ready() const {
        std::lock_guard lock(state_->mutex);
        return state_->value.has_value();
    }

    std::optional<T> take() {
        std::lock_guard lock(state_->mutex);
        return std::exchange(state_->value, std::nullopt);
    }

private:
    struct State {
        std::mutex mutex;
        std::optional<T> value;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

// Runs `step` (one non-blocking poll) until `done` holds or the time bound
// passes, yielding between rounds so worker threads get the cores.
template <class Step, class Done>
bool pump_until(Step&& step, Done&& done, std::chrono::nanoseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (done()) return true;
        step();
        if (done()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::yield();
    }
}

}  // namespace qv::gpu
