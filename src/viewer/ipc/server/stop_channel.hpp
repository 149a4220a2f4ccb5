// The one-way stop signal from the IPC-mode run to its server thread. It
// carries unit values: the run signals it when its window loop has ended; the
// server thread checks it before every accept. Releasing the sender without
// signalling is also seen, so a thread never outlives a run it cannot hear.
#pragma once

#include <atomic>
#include <memory>

namespace qv::viewer::ipc::server {

namespace detail {
struct StopState {
    std::atomic<bool> stopped{false};
    std::atomic<bool> sender_gone{false};
};
}  // namespace detail

class StopSender {
public:
    explicit StopSender(std::shared_ptr<detail::StopState> state) : state_(std::move(state)) {}
    StopSender(StopSender&&) noexcept = default;
    StopSender& operator=(StopSender&&) noexcept = default;
    StopSender(const StopSender&) = delete;
    StopSender& operator=(const StopSender&) = delete;
    ~StopSender();

    void signal() noexcept;

private:
    std::shared_ptr<detail::StopState> state_;
};

class StopReceiver {
public:
    explicit StopReceiver(std::shared_ptr<detail::StopState> state) : state_(std::move(state)) {}

    // True once a stop value was sent.
    bool stop_signalled() const noexcept;
    // True once the sending side is gone, with or without a stop value.
    bool sender_gone() const noexcept;

private:
    std::shared_ptr<detail::StopState> state_;
};

struct StopChannel {
    StopSender sender;
    StopReceiver receiver;
};
StopChannel make_stop_channel();

}  // namespace qv::viewer::ipc::server
