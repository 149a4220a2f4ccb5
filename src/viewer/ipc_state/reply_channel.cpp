/*
 * Carries one answer from a sender to a waiting receiver through a shared slot: sending fills it,
 * closing marks the sender gone, and both wake the receiver.
 */
#include "viewer/ipc_state/reply_channel.hpp"

namespace qv::viewer::ipc_state {

ReplySender& ReplySender::operator=(ReplySender&& other) noexcept {
    // Without this test a self-move would close the sender's own channel.
    if (this != &other) {
        close();
        slot_ = std::move(other.slot_);
    }
    return *this;
}

ReplySender::~ReplySender() { close(); }

void ReplySender::close() noexcept {
    if (!slot_) return;
    {
        std::lock_guard lock(slot_->mutex);
        slot_->sender_gone = true;
    }
    slot_->changed.notify_all();
    slot_.reset();
}

bool ReplySender::send(CommandReply reply) {
    if (!slot_) return false;
    {
        std::lock_guard lock(slot_->mutex);
        if (slot_->reply) return false;
        // The outer optional becomes engaged even for a success, whose inner optional is empty;
        // that is how the receiver tells success from no answer yet.
        slot_->reply = std::move(reply);
    }
    slot_->changed.notify_all();
    return true;
}

ReplyWait ReplyReceiver::wait_for(std::chrono::milliseconds timeout) {
    std::unique_lock lock(slot_->mutex);
    // The predicate is tested before sleeping, so a reply sent ahead of the wait is not missed.
    const bool settled =
        slot_->changed.wait_for(lock, timeout, [&] { return slot_->reply.has_value() || slot_->sender_gone; });
    // An answer given before the sender went away still counts.
    if (slot_->reply) return *slot_->reply;
    if (settled) return ReplyClosed{};
    return ReplyTimedOut{};
}

ReplyChannel make_reply_channel() {
    auto slot = std::make_shared<detail::ReplySlot>();
    return ReplyChannel{ReplySender(slot), ReplyReceiver(slot)};
}

}  // namespace qv::viewer::ipc_state
