/*
 * Carries log records from any thread to a single delivery thread through one batch guarded by
 * mutex_. push fills the batch and wakes run, which calls deliver_ as long as records or a drop
 * count wait. take_for_delivery and handed_over bracket a hand-over that other threads can wait
 * out. close_and_join comes last and lets run drain the rest.
 */
#include "py/log_record_queue.hpp"

#include <system_error>
#include <utility>

namespace qv::py {

LogRecordQueue::LogRecordQueue(Deliver deliver, std::size_t capacity) : deliver_(deliver), capacity_(capacity) {}

LogRecordQueue::~LogRecordQueue() {
    // Only a joined (or never started) thread may be destroyed with its
    // object; anything else would end the process.
    if (delivery_thread_.joinable()) delivery_thread_.detach();
}

bool LogRecordQueue::push(QueuedLogRecord record) {
    std::unique_lock lock(mutex_);
    if (closed_) return false;
    maybe_waiting_.store(true, std::memory_order_release);
    // False is kept for a closed queue. With a capacity of 2, a third waiting record only raises
    // dropped to 1 and still returns true.
    if (waiting_.records.size() >= capacity_) {
        ++waiting_.dropped;
        return true;
    }
    waiting_.records.push_back(std::move(record));
    if (!delivery_thread_.joinable()) {
        try {
            delivery_thread_ = std::thread(&LogRecordQueue::run, this);
        } catch (const std::system_error&) {
            // No thread to be had: the records wait for a thread that holds
            // the interpreter lock and delivers them itself.
        }
    }
    lock.unlock();
    wake_.notify_one();
    return true;
}

LogRecordBatch LogRecordQueue::take_all() {
    std::lock_guard lock(mutex_);
    maybe_waiting_.store(false, std::memory_order_release);
    return std::exchange(waiting_, LogRecordBatch{});
}

LogRecordBatch LogRecordQueue::take_for_delivery() {
    std::lock_guard lock(mutex_);
    maybe_waiting_.store(false, std::memory_order_release);
    handing_over_.store(true, std::memory_order_release);
    return std::exchange(waiting_, LogRecordBatch{});
}

void LogRecordQueue::handed_over() {
    {
        // Clearing the flag under the mutex keeps a waiter from missing the notification between
        // its test and its sleep.
        std::lock_guard lock(mutex_);
        handing_over_.store(false, std::memory_order_release);
    }
    handed_over_.notify_all();
}

bool LogRecordQueue::handing_over_elsewhere() {
    if (!handing_over_.load(std::memory_order_acquire)) return false;
    std::lock_guard lock(mutex_);
    // push assigns delivery_thread_ under the same mutex, so its id is read under it too.
    return handing_over_.load(std::memory_order_relaxed) && std::this_thread::get_id() != delivery_thread_.get_id();
}

void LogRecordQueue::wait_until_handed_over() {
    std::unique_lock lock(mutex_);
    handed_over_.wait(lock, [&] { return !handing_over_.load(std::memory_order_relaxed); });
}

void LogRecordQueue::close_and_join() {
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
    }
    wake_.notify_one();
    if (delivery_thread_.joinable()) delivery_thread_.join();
}

void LogRecordQueue::run() {
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [&] { return closed_ || !waiting_.records.empty() || waiting_.dropped != 0; });
            if (waiting_.records.empty() && waiting_.dropped == 0) return;  // closed and delivered
        }
        // Called with mutex_ released, since taking the batch locks it again.
        deliver_(*this);
    }
}

}  // namespace qv::py
