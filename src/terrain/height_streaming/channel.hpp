// A multi-producer, multi-consumer queue between threads, bounded or not,
// that knows when one side is gone: a receiver learns that no sender is left
// once the queue is empty, and a sender learns that nobody will ever receive.
// The tile loaders rely on exactly that to let worker threads end on their
// own after the loader that fed them has been dropped. A queue can also be
// shut from outside (Shutter), for the process's exit: both sides then see
// it closed at once, whatever it still held.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace qv::terrain::height_streaming {

enum class SendStatus { Sent, Full, Closed };
enum class ReceiveStatus { Received, Empty, TimedOut, Closed };

namespace channel_detail {

template <class T>
struct State {
    explicit State(std::size_t cap) : capacity(cap) {}

    std::mutex mutex;
    std::condition_variable readable;
    std::condition_variable writable;
    std::deque<T> items;
    // 0: unbounded.
    std::size_t capacity;
    std::size_t senders = 1;
    std::size_t receivers = 1;
    bool shut = false;

    bool full() const { return capacity != 0 && items.size() >= capacity; }
};

}  // namespace channel_detail

// Shuts a queue without being one of its ends: holding it neither keeps the
// queue open nor keeps it alive. Once shut, receivers get nothing more
// (what was queued is dropped), senders are refused, and everyone waiting
// wakes.
template <class T>
class Shutter {
public:
    Shutter() = default;
    explicit Shutter(std::weak_ptr<channel_detail::State<T>> state) : state_(std::move(state)) {}

    void shut() const {
        const auto state = state_.lock();
        if (!state) return;
        std::deque<T> dropped;
        {
            std::lock_guard lock(state->mutex);
            state->shut = true;
            dropped.swap(state->items);
        }
        state->readable.notify_all();
        state->writable.notify_all();
        // `dropped` frees its items here, outside the lock.
    }

private:
    std::weak_ptr<channel_detail::State<T>> state_;
};

template <class T>
class Sender {
public:
    Sender() = default;
    explicit Sender(std::shared_ptr<channel_detail::State<T>> state) : state_(std::move(state)) {}
    Sender(const Sender& other) : state_(other.state_) {
        if (state_) {
            std::lock_guard lock(state_->mutex);
            ++state_->senders;
        }
    }
    Sender(Sender&& other) noexcept : state_(std::move(other.state_)) {}
    Sender& operator=(Sender other) noexcept {
        std::swap(state_, other.state_);
        return *this;
    }
    ~Sender() { reset(); }

    // Never waits: a full queue or a queue nobody reads refuses the item.
    SendStatus try_send(T item) {
        if (!state_) return SendStatus::Closed;
        {
            std::lock_guard lock(state_->mutex);
            if (state_->receivers == 0 || state_->shut) return SendStatus::Closed;
            if (state_->full()) return SendStatus::Full;
            state_->items.push_back(std::move(item));
        }
        state_->readable.notify_one();
        return SendStatus::Sent;
    }

    // Waits for room in a bounded queue; false when no receiver is left
    // (the item is dropped).
    bool send(T item) {
        if (!state_) return false;
        {
            std::unique_lock lock(state_->mutex);
            state_->writable.wait(lock,
                                  [&] { return state_->receivers == 0 || state_->shut || !state_->full(); });
            if (state_->receivers == 0 || state_->shut) return false;
            state_->items.push_back(std::move(item));
        }
        state_->readable.notify_one();
        return true;
    }

    Shutter<T> shutter() const { return Shutter<T>(state_); }

    // Gives up this handle; the last one going closes the queue for its
    // receivers once they have taken what is left.
    void reset() {
        if (!state_) return;
        bool last = false;
        {
            std::lock_guard lock(state_->mutex);
            last = --state_->senders == 0;
        }
        if (last) state_->readable.notify_all();
        state_.reset();
    }

private:
    std::shared_ptr<channel_detail::State<T>> state_;
};

template <class T>
class Receiver {
public:
    Receiver() = default;
    explicit Receiver(std::shared_ptr<channel_detail::State<T>> state) : state_(std::move(state)) {}
    Receiver(const Receiver& other) : state_(other.state_) {
        if (state_) {
            std::lock_guard lock(state_->mutex);
            ++state_->receivers;
        }
    }
    Receiver(Receiver&& other) noexcept : state_(std::move(other.state_)) {}
    Receiver& operator=(Receiver other) noexcept {
        std::swap(state_, other.state_);
        return *this;
    }
    ~Receiver() { reset(); }

    // Waits for an item; none once the queue is empty and every sender gone.
    std::optional<T> recv() {
        if (!state_) return std::nullopt;
        std::optional<T> item;
        {
            std::unique_lock lock(state_->mutex);
            state_->readable.wait(lock,
                                  [&] { return !state_->items.empty() || state_->senders == 0 || state_->shut; });
            if (state_->items.empty() || state_->shut) return std::nullopt;
            item.emplace(std::move(state_->items.front()));
            state_->items.pop_front();
        }
        state_->writable.notify_one();
        return item;
    }

    // Never waits.
    ReceiveStatus try_recv(std::optional<T>& out) { return take(out, std::chrono::steady_clock::time_point::min()); }

    ReceiveStatus recv_until(std::optional<T>& out, std::chrono::steady_clock::time_point deadline) {
        return take(out, deadline);
    }

    Shutter<T> shutter() const { return Shutter<T>(state_); }

    // The items queued now; another thread may change it the moment after.
    std::size_t queued() const {
        if (!state_) return 0;
        std::lock_guard lock(state_->mutex);
        return state_->items.size();
    }

    // Gives up this handle; once the last receiver is gone, queued items are
    // released and every waiting sender is told the queue is closed.
    void reset() {
        if (!state_) return;
        std::deque<T> abandoned;
        {
            std::lock_guard lock(state_->mutex);
            if (--state_->receivers == 0) abandoned.swap(state_->items);
        }
        state_->writable.notify_all();
        state_.reset();
        // `abandoned` frees its items here, outside the lock.
    }

private:
    ReceiveStatus take(std::optional<T>& out, std::chrono::steady_clock::time_point deadline) {
        out.reset();
        if (!state_) return ReceiveStatus::Closed;
        {
            std::unique_lock lock(state_->mutex);
            auto ready = [&] { return !state_->items.empty() || state_->senders == 0 || state_->shut; };
            if (!ready()) {
                if (deadline == std::chrono::steady_clock::time_point::min()) return ReceiveStatus::Empty;
                if (!state_->readable.wait_until(lock, deadline, ready)) return ReceiveStatus::TimedOut;
            }
            if (state_->items.empty() || state_->shut) return ReceiveStatus::Closed;
            out.emplace(std::move(state_->items.front()));
            state_->items.pop_front();
        }
        state_->writable.notify_one();
        return ReceiveStatus::Received;
    }

    std::shared_ptr<channel_detail::State<T>> state_;
};

// capacity 0 makes an unbounded queue.
template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel(std::size_t capacity) {
    auto state = std::make_shared<channel_detail::State<T>>(capacity);
    return {Sender<T>(state), Receiver<T>(state)};
}

}  // namespace qv::terrain::height_streaming
