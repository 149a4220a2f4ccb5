// The one-slot reply of a queued remote command: the window loop answers it
// once (success or an error text), or drops the sender unanswered, which the
// waiting server thread learns at once instead of at its time-out.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

namespace qv::viewer::ipc_state {

// The outcome of a command: nothing on success, the refusal text otherwise.
using CommandReply = std::optional<std::string>;

namespace detail {
struct ReplySlot {
    std::mutex mutex;
    std::condition_variable changed;
    std::optional<CommandReply> reply;
    bool sender_gone = false;
};
}  // namespace detail

class ReplySender {
public:
    ReplySender() = default;
    explicit ReplySender(std::shared_ptr<detail::ReplySlot> slot) : slot_(std::move(slot)) {}
    ReplySender(ReplySender&&) noexcept = default;
    ReplySender& operator=(ReplySender&& other) noexcept;
    ReplySender(const ReplySender&) = delete;
    ReplySender& operator=(const ReplySender&) = delete;
    // Dropping an unanswered sender closes the channel.
    ~ReplySender();

    // Answers once; false when already answered (the reply is then dropped).
    bool send(CommandReply reply);

private:
    void close() noexcept;
    std::shared_ptr<detail::ReplySlot> slot_;
};

struct ReplyClosed {};  // the sender was dropped without an answer
struct ReplyTimedOut {};
using ReplyWait = std::variant<CommandReply, ReplyClosed, ReplyTimedOut>;

class ReplyReceiver {
public:
    explicit ReplyReceiver(std::shared_ptr<detail::ReplySlot> slot) : slot_(std::move(slot)) {}
    // Waits up to `timeout` for the answer or the channel's closing.
    ReplyWait wait_for(std::chrono::milliseconds timeout);

private:
    std::shared_ptr<detail::ReplySlot> slot_;
};

struct ReplyChannel {
    ReplySender sender;
    ReplyReceiver receiver;
};
ReplyChannel make_reply_channel();

}  // namespace qv::viewer::ipc_state
