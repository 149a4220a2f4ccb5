// Log records from threads that may not call Python right now (they do not
// hold the interpreter lock, and waiting for it could deadlock against a
// thread that holds it while it waits for them), kept until a thread that can
// deliver them does. A delivery thread, started at the first record it
// holds, waits for the lock on their behalf, so records from busy workers
// still show while they work.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/util/log.hpp"

namespace qv::py {

struct QueuedLogRecord {
    foundation::util::log::Level level;
    std::string target;
    std::string message;
};

struct LogRecordBatch {
    std::vector<QueuedLogRecord> records;
    // Records refused because the queue was full, since the last batch.
    std::uint64_t dropped = 0;
};

class LogRecordQueue {
public:
    // Runs on the delivery thread when records wait. It takes the
    // interpreter lock first and only then the records (take_all), so that a
    // thread holding the lock meanwhile could take them, and deliver them,
    // ahead of its own next record.
    using Deliver = void (*)(LogRecordQueue& queue);

    LogRecordQueue(Deliver deliver, std::size_t capacity);
    LogRecordQueue(const LogRecordQueue&) = delete;
    LogRecordQueue& operator=(const LogRecordQueue&) = delete;
    // The delivery thread must have been joined (close_and_join) or never
    // started.
    ~LogRecordQueue();

    // Keeps the record for delivery; false once closed. A full queue drops
    // it and counts it.
    bool push(QueuedLogRecord record);

    // Whatever waits, for a thread that delivers it itself.
    LogRecordBatch take_all();
    // The delivery thread's take (with the interpreter lock held): like
    // take_all, and the batch counts as being handed over until
    // handed_over(). Python's logging may let other threads take the lock
    // halfway through a batch.
    LogRecordBatch take_for_delivery();
    void handed_over();
    // Whether a batch the delivery thread took is still being handed over,
    // on any thread but the delivery thread itself (where a logging handler
    // that calls the engine would otherwise wait for its own batch).
    bool handing_over_elsewhere();
    // Waits until no batch the delivery thread took is being handed over.
    // The caller must not hold the interpreter lock.
    void wait_until_handed_over();
    // A lock-free hint: false means nothing waited a moment ago.
    bool maybe_waiting() const noexcept { return maybe_waiting_.load(std::memory_order_acquire); }

    // Refuses further records, lets the delivery thread hand over what it
    // holds and waits for it to end. The caller must not hold what the
    // delivery thread needs to finish (the interpreter lock).
    void close_and_join();

private:
    void run();

    const Deliver deliver_;
    const std::size_t capacity_;
    std::mutex mutex_;
    std::condition_variable wake_;
    LogRecordBatch waiting_;
    bool closed_ = false;
    std::atomic<bool> maybe_waiting_{false};
    std::atomic<bool> handing_over_{false};
    std::condition_variable handed_over_;
    std::thread delivery_thread_;
};

}  // namespace qv::py
