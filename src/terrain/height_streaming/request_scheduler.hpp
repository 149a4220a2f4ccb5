// The worker pool that turns tile requests into tile data away from the
// render thread. The owner submits a request for one tile without waiting; a
// worker reads the tile and posts one terminal answer; once per frame the
// owner drains the answers without waiting. Generic over the payload, so
// height and colour-overlay loaders share it.
//
// Two layouts of threads:
// - Shared queue: every worker takes tickets from the one bounded request
//   queue and answers on a bounded result channel. A worker whose answer
//   finds the owner gone ends, so a dropped loader's workers each read at
//   most one more tile.
// - Dispatched: one dispatcher thread deals tickets round-robin to one queue
//   per worker; a worker keeps serving its queue after the owner is gone
//   and ends when the dispatcher has ended and its queue is empty.
//
// Dropping the scheduler never waits for a worker: it releases its ends of
// the queues and leaves the threads to their group (foundation/util/worker_group.hpp),
// which joins them once they end, and at the latest when the process exits,
// when it shuts every queue so that they end at once. Everything a thread
// touches (queues, lifecycle, reader) is shared with it, so nothing it uses
// is freed under it.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "foundation/core/error.hpp"
#include "foundation/core/result.hpp"
#include "terrain/height_streaming/channel.hpp"
#include "terrain/height_streaming/request_lifecycle.hpp"
#include "terrain/height_streaming/request_types.hpp"
#include "foundation/util/worker_group.hpp"

namespace qv::terrain::height_streaming {

// The most worker threads one scheduler starts.
inline constexpr std::uint64_t kMaxWorkers = 16;

enum class WorkerLayout : std::uint8_t { SharedQueue, Dispatched };

struct SchedulerConfig {
    LifecycleMode lifecycle = LifecycleMode::Tracked;
    CoalescePolicy policy = CoalescePolicy::Coarse;
    WorkerLayout layout = WorkerLayout::SharedQueue;
    // Admission limit and request queue size; 0 counts as 1.
    std::uint64_t max_in_flight = 1;
    // Clamped to 1..=kMaxWorkers.
    std::uint64_t workers = 1;
};

enum class WaitOutcome : std::uint8_t { Ready, TimedOut, Disconnected };

template <class Payload>
class TileRequestScheduler {
public:
    using Terminal = RequestTerminal<Payload>;
    // Reads one tile on a worker thread: the payload, or nothing when the
    // read failed (a reader's error text is not kept). Called concurrently
    // from every worker.
    using ReadTile = std::function<std::optional<Payload>(const TileId&)>;

    static Result<std::unique_ptr<TileRequestScheduler>> start(const SchedulerConfig& config, ReadTile read) {
        std::unique_ptr<TileRequestScheduler> scheduler(new TileRequestScheduler(config));
        if (auto started = scheduler->start_threads(config.layout, std::move(read)); !started.ok())
            return unexpected(std::move(started).error());
        return scheduler;
    }

    TileRequestScheduler(const TileRequestScheduler&) = delete;
    TileRequestScheduler& operator=(const TileRequestScheduler&) = delete;

    ~TileRequestScheduler() {
        // Receiving end first: a worker finishing a read now fails to post
        // and (shared queue) ends instead of taking another ticket.
        results_.reset();
        requests_.reset();
    }

    // Admission under the lifecycle, then a send that never waits.
    bool submit(const TileId& tile) { return lifecycle_->request(tile, requests_, policy_, counters_); }

    void cancel(std::span<const TileId> tiles) { lifecycle_->cancel(tiles, counters_); }

    // Takes the answers that are already there, never waiting: the held-back
    // one first, then the result channel in arrival order. Terminals the
    // lifecycle calls stale (superseded, withdrawn or cancelled) are dropped.
    // Stops after `limit` processed terminals, or with `completed_only` after
    // `limit` handed-out completions (failures and cancellations are then
    // dropped too). A limit of 0 counts as 1.
    std::vector<Terminal> drain_events(std::size_t limit, bool completed_only = false) {
        limit = std::max<std::size_t>(limit, 1);
        std::lock_guard slot_lock(held_back_mutex_);
        std::vector<Terminal> out;
        std::size_t processed = 0;
        for (;;) {
            std::optional<Terminal> terminal;
            if (held_back_) {
                terminal.swap(held_back_);
            } else if (results_.try_recv(terminal) != ReceiveStatus::Received) {
                break;
            }
            ++processed;
            if (lifecycle_->acknowledge(terminal->ticket)) {
                if (terminal->kind == TerminalKind::Completed) {
                    counters_.completed.fetch_add(1);
                    out.push_back(std::move(*terminal));
                } else if (!completed_only) {
                    out.push_back(std::move(*terminal));
                }
            }
            if ((completed_only ? out.size() : processed) >= limit) break;
        }
        return out;
    }

    // Waits until `deadline` for one answer and holds it back for the next
    // drain. Ready at once when an answer is already held back.
    WaitOutcome wait_for_terminal(std::chrono::steady_clock::time_point deadline) {
        std::lock_guard slot_lock(held_back_mutex_);
        if (held_back_) return WaitOutcome::Ready;
        switch (results_.recv_until(held_back_, deadline)) {
            case ReceiveStatus::Received: return WaitOutcome::Ready;
            case ReceiveStatus::Closed: return WaitOutcome::Disconnected;
            default: return WaitOutcome::TimedOut;
        }
    }

    // Answers posted and not drained yet (stale ones included): what the next
    // drain would look at. Lets a caller wait for the workers without
    // guessing how long their reads take.
    std::uint64_t answers_waiting() const {
        std::lock_guard slot_lock(held_back_mutex_);
        return (held_back_ ? 1 : 0) + results_.queued();
    }

    LoaderStats stats() const { return {lifecycle_->pending(), capacity_, worker_count_}; }
    std::uint64_t pending() const { return lifecycle_->pending(); }
    std::uint64_t capacity() const { return capacity_; }
    std::uint64_t worker_count() const { return worker_count_; }
    CoalescePolicy policy() const { return policy_; }
    RequestCounts counts() const { return snapshot(counters_); }
    RequestLifecycle& lifecycle() { return *lifecycle_; }

private:
    explicit TileRequestScheduler(const SchedulerConfig& config)
        : capacity_(std::max<std::uint64_t>(config.max_in_flight, 1)),
          worker_count_(std::clamp<std::uint64_t>(config.workers, 1, kMaxWorkers)),
          policy_(config.policy),
          lifecycle_(std::make_shared<RequestLifecycle>(config.lifecycle, capacity_)) {}

    // One worker: read every ticket its queue yields and post the answer.
    static void work(Receiver<RequestTicket> tickets, Sender<Terminal> answers,
                     std::shared_ptr<RequestLifecycle> lifecycle, std::shared_ptr<const ReadTile> read,
                     bool keep_going) {
        while (std::optional<RequestTicket> ticket = tickets.recv()) {
            std::optional<Payload> payload;
            if (lifecycle->begin_read(*ticket)) payload = read_guarded(*read, ticket->tile);
            const std::optional<TerminalKind> kind = lifecycle->finish(*ticket, payload.has_value());
            if (!kind) continue;
            Terminal terminal{*kind, *ticket, std::nullopt};
            if (*kind == TerminalKind::Completed) terminal.payload = std::move(payload);
            if (!answers.send(std::move(terminal)) && !keep_going) return;
        }
    }

    // A reader that throws fails its tile instead of ending the process.
    static std::optional<Payload> read_guarded(const ReadTile& read, const TileId& tile) {
        try {
            return read(tile);
        } catch (...) {
            return std::nullopt;
        }
    }

    static void dispatch(Receiver<RequestTicket> tickets, std::vector<Sender<RequestTicket>> workers) {
        std::size_t dealt = 0;
        while (std::optional<RequestTicket> ticket = tickets.recv()) {
            // A worker that is gone loses its ticket.
            (void)workers[dealt % workers.size()].send(*ticket);
            ++dealt;
        }
    }

    Result<void> spawn(std::function<void()> body) {
        try {
            workers_->spawn(std::move(body));
        } catch (const std::system_error& error) {
            return unexpected(Error::unsupported(std::string("cannot start a tile worker thread: ") + error.what()));
        }
        return {};
    }

    Result<void> start_threads(WorkerLayout layout, ReadTile read) {
        auto [request_sender, request_receiver] = make_channel<RequestTicket>(capacity_);
        // Tracked admission already keeps the answers within the capacity;
        // Coalescing cannot (a cancelled tile's ticket stays in flight while
        // a new tile is admitted), so there a worker facing a full channel
        // waits for the owner's next drain. Either way nothing grows without
        // bound.
        auto [answer_sender, answer_receiver] = make_channel<Terminal>(capacity_);
        requests_ = std::move(request_sender);
        results_ = std::move(answer_receiver);
        auto shared_read = std::make_shared<const ReadTile>(std::move(read));

        // Every queue a thread waits on, shut when the process stops its
        // workers: a worker blocked on a request or on a full answer queue,
        // and the dispatcher, wake and end.
        std::vector<Shutter<RequestTicket>> ticket_queues{requests_.shutter()};
        std::vector<std::pair<Sender<RequestTicket>, Receiver<RequestTicket>>> per_worker_queues;
        if (layout == WorkerLayout::Dispatched) {
            for (std::uint64_t i = 0; i < worker_count_; ++i) {
                per_worker_queues.push_back(make_channel<RequestTicket>(capacity_));
                ticket_queues.push_back(per_worker_queues.back().first.shutter());
            }
        }
        workers_ = std::make_unique<foundation::util::WorkerGroup>(
            [ticket_queues = std::move(ticket_queues), answers = results_.shutter()] {
                for (const auto& queue : ticket_queues) queue.shut();
                answers.shut();
            });

        if (layout == WorkerLayout::SharedQueue) {
            for (std::uint64_t i = 0; i < worker_count_; ++i) {
                auto started = spawn([tickets = request_receiver, answers = answer_sender, lifecycle = lifecycle_,
                                      shared_read]() mutable {
                    work(std::move(tickets), std::move(answers), std::move(lifecycle), std::move(shared_read), false);
                });
                if (!started.ok()) return started;
            }
            return {};
        }

        std::vector<Sender<RequestTicket>> per_worker;
        for (auto& [sender, receiver] : per_worker_queues) {
            per_worker.push_back(std::move(sender));
            auto started = spawn([tickets = std::move(receiver), answers = answer_sender, lifecycle = lifecycle_,
                                  shared_read]() mutable {
                work(std::move(tickets), std::move(answers), std::move(lifecycle), std::move(shared_read), true);
            });
            if (!started.ok()) return started;
        }
        return spawn([tickets = std::move(request_receiver), workers = std::move(per_worker)]() mutable {
            dispatch(std::move(tickets), std::move(workers));
        });
    }

    Sender<RequestTicket> requests_;
    Receiver<Terminal> results_;
    std::unique_ptr<foundation::util::WorkerGroup> workers_;
    std::uint64_t capacity_;
    std::uint64_t worker_count_;
    CoalescePolicy policy_;
    std::shared_ptr<RequestLifecycle> lifecycle_;
    RequestCounters counters_;
    // One answer taken by a blocking wait, handed out first by the next drain.
    mutable std::mutex held_back_mutex_;
    std::optional<Terminal> held_back_;
};

}  // namespace qv::terrain::height_streaming
