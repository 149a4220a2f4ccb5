#include "foundation/util/worker_group.hpp"

#include <atomic>
#include <condition_variable>
#include <list>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "foundation/util/early_exit.hpp"
#include "foundation/util/fork_safe_registry.hpp"

namespace qv::foundation::util {
namespace {

struct Tracked {
    std::thread thread;
    std::uint64_t group = 0;
    bool ended = false;
};

struct Group {
    std::function<void()> stop;
    std::size_t running = 0;
    bool owner_gone = false;
};

struct Registry {
    std::mutex mutex;
    std::condition_variable thread_ended;
    // A list, so that a running thread's own entry stays where it is while
    // others come and go.
    std::list<Tracked> threads;
    std::map<std::uint64_t, Group> groups;
    std::uint64_t next_group = 1;
    std::size_t running = 0;
    bool stopped = false;
};

// Never destroyed, and replaced by an empty one in a forked child, which has
// none of the parent's workers (foundation/util/fork_safe_registry.hpp).
Registry& registry() { return fork_safe_registry<Registry>(); }

// The native half of the stop, for a process that exits without the
// binding's exit hook (a native program): it runs before the process's
// statics are torn down (foundation/util/early_exit.hpp).
void stop_at_exit() { stop_worker_groups(std::chrono::seconds(5)); }

void run_tracked(Registry* r, std::list<Tracked>::iterator self, std::function<void()> body) {
    body();
    // What the body captured (queue ends among it) goes before the thread
    // counts as ended, so that nothing of it is left to free at exit.
    body = nullptr;
    std::lock_guard lock(r->mutex);
    self->ended = true;
    --r->running;
    if (auto group = r->groups.find(self->group); group != r->groups.end()) {
        if (--group->second.running == 0 && group->second.owner_gone) r->groups.erase(group);
    }
    r->thread_ended.notify_all();
}

// Under the lock: the threads that have ended, taken out of the list to be
// joined once the lock is released.
std::vector<std::thread> take_ended(Registry& r) {
    std::vector<std::thread> ended;
    for (auto it = r.threads.begin(); it != r.threads.end();) {
        if (it->ended) {
            ended.push_back(std::move(it->thread));
            it = r.threads.erase(it);
        } else {
            ++it;
        }
    }
    return ended;
}

std::size_t join_all(std::vector<std::thread>& threads) {
    std::size_t joined = 0;
    for (std::thread& thread : threads) {
        if (!thread.joinable()) continue;
        thread.join();
        ++joined;
    }
    return joined;
}

}  // namespace

WorkerGroup::WorkerGroup(std::function<void()> stop) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    id_ = r.next_group++;
    r.groups[id_].stop = std::move(stop);
}

WorkerGroup::~WorkerGroup() {
    Registry& r = registry();
    std::vector<std::thread> ended;
    {
        std::lock_guard lock(r.mutex);
        if (auto group = r.groups.find(id_); group != r.groups.end()) {
            group->second.owner_gone = true;
            if (group->second.running == 0) r.groups.erase(group);
        }
        ended = take_ended(r);
    }
    join_all(ended);
}

void WorkerGroup::spawn(std::function<void()> body) {
    run_early_at_exit(&stop_at_exit);
    Registry& r = registry();
    std::vector<std::thread> ended;
    {
        std::lock_guard lock(r.mutex);
        if (r.stopped)
            throw std::system_error(std::make_error_code(std::errc::operation_canceled),
                                    "the process is exiting");
        Group& group = r.groups[id_];
        const auto self = r.threads.emplace(r.threads.end(), Tracked{std::thread(), id_, false});
        // Counted before the thread exists: it cannot end before the lock
        // is released, but it must find itself counted when it does.
        ++r.running;
        ++group.running;
        try {
            self->thread = std::thread(run_tracked, &r, self, std::move(body));
        } catch (...) {
            --r.running;
            --group.running;
            r.threads.erase(self);
            throw;
        }
        ++started_;
        ended = take_ended(r);
    }
    join_all(ended);
}

WorkerStopOutcome stop_worker_groups(std::chrono::nanoseconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    Registry& r = registry();
    std::vector<std::function<void()>> stops;
    {
        std::lock_guard lock(r.mutex);
        r.stopped = true;
        for (auto& [id, group] : r.groups) {
            if (group.stop) stops.push_back(std::exchange(group.stop, nullptr));
        }
    }
    // Unlocked: a stop takes its queues' locks, and the threads it wakes
    // take the registry's to say they ended.
    for (const auto& stop : stops) stop();
    stops.clear();

    WorkerStopOutcome outcome;
    std::vector<std::thread> ended;
    {
        std::unique_lock lock(r.mutex);
        r.thread_ended.wait_until(lock, deadline, [&] { return r.running == 0; });
        ended = take_ended(r);
        // The rest stay listed (a thread object still running must not be
        // destroyed); a later stop may still join them.
        outcome.left_running = r.threads.size();
    }
    outcome.joined = join_all(ended);
    return outcome;
}

std::size_t unjoined_worker_count() {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    return r.threads.size();
}

}  // namespace qv::foundation::util
