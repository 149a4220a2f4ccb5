// Turns WebGPU's callback-once requests into synchronous calls; private to
// the GPU layer.
#pragma once

#include <chrono>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>

namespace qv::gpu {

// How long an adapter or device request may take before it counts as lost.
inline constexpr std::chrono::seconds kRequestTimeout{30};

// The slot a callback fills exactly once. The callback's userdata owns a
// reference, so a caller that gave up waiting leaves nothing dangling when
// the callback comes late. A callback that could not make all of its answer
// (out of memory copying a message) delivers what it has with the failure,
// which the waiting caller turns into its error (gpu/webgpu/callback_failures.hpp).
template <class T>
class OneShot {
public:
    void* userdata() const { return new std::shared_ptr<State>(state_); }

    // For the callback, from wgpu-native's frames: never throws. T's move
    // must not throw either.
    static void deliver(void* userdata, T value, std::exception_ptr failure = nullptr) noexcept {
        static_assert(std::is_nothrow_move_assignable_v<T>);
        std::unique_ptr<std::shared_ptr<State>> owner(static_cast<std::shared_ptr<State>*>(userdata));
        State& state = **owner;
        // Locking a mutex throws only when the system refuses it; the answer
        // is then lost and the waiting caller times out, an error value too.
        try {
            std::lock_guard lock(state.mutex);
            state.value = std::move(value);
            state.failure = std::move(failure);
        } catch (...) {
        }
    }

    bool ready() const {
        std::lock_guard lock(state_->mutex);
        return state_->value.has_value();
    }

    std::optional<T> take() {
        std::lock_guard lock(state_->mutex);
        return std::exchange(state_->value, std::nullopt);
    }

    // What the callback could not do, delivered with the answer; null if
    // nothing failed.
    std::exception_ptr failure() const {
        std::lock_guard lock(state_->mutex);
        return state_->failure;
    }

private:
    struct State {
        std::mutex mutex;
        std::optional<T> value;
        std::exception_ptr failure;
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
