/*
 * Two flags in one shared state: the sender sets them, the receiver polls them, and neither is
 * ever cleared. Shared ownership keeps them readable after the sender is destroyed.
 */
#include "viewer/ipc/server/stop_channel.hpp"

namespace qv::viewer::ipc::server {

StopSender::~StopSender() {
    // A moved-from sender holds no state, so destroying it reports nothing.
    if (state_) state_->sender_gone.store(true, std::memory_order_release);
}

void StopSender::signal() noexcept {
    if (state_) state_->stopped.store(true, std::memory_order_release);
}

bool StopReceiver::stop_signalled() const noexcept { return state_->stopped.load(std::memory_order_acquire); }

bool StopReceiver::sender_gone() const noexcept { return state_->sender_gone.load(std::memory_order_acquire); }

StopChannel make_stop_channel() {
    auto state = std::make_shared<detail::StopState>();
    return StopChannel{StopSender(state), StopReceiver(state)};
}

}  // namespace qv::viewer::ipc::server
