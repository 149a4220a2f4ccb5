/*
 * Keeps compute passes in a table and moves each from Queued through Executing to Completed or
 * Failed. Both execute methods first claim a pass, which copies what encoding needs out of the
 * table, then run it without holding the lock and record the outcome under the lock again. One
 * mutex guards the table and the id counter, and a condition variable wakes waiters when a status
 * changes. Finished passes stay in the table, where status and stats read them.
 */
#include "gpu/work/async_compute.hpp"

#include <algorithm>

#include "gpu/webgpu/sync.hpp"
#include "gpu/webgpu/commands.hpp"
#include "gpu/work/exclusive_finish.hpp"

namespace qv::gpu::work {

namespace {

using Clock = std::chrono::steady_clock;

// Unfinished in both senses used here: such a pass counts towards the submission limit and keeps
// wait_for_completion waiting.
bool active(const ComputePassStatus& status) {
    return status.state == ComputePassState::Queued || status.state == ComputePassState::Executing;
}

Error not_found() { return Error::render("Compute pass not found"); }

}  // namespace

AsyncComputeScheduler::AsyncComputeScheduler(gpu::Device device, gpu::Queue queue, AsyncComputeConfig config)
    : config_(std::move(config)), device_(std::move(device)), queue_(std::move(queue)) {}

Result<ComputePassId> AsyncComputeScheduler::submit_pass(ComputePassDescriptor descriptor) {
    std::lock_guard lock(mutex_);
    const ComputePassId id = next_id_++;
    const auto unfinished = std::count_if(passes_.begin(), passes_.end(),
                                          [](const auto& entry) { return active(entry.second.status); });
    // With a limit of 4, three queued passes and one executing refuse the next; a limit of 0
    // refuses every submission.
    if (static_cast<std::size_t>(unfinished) >= config_.max_concurrent_passes)
        return unexpected(Error::render("Too many concurrent compute passes"));
    ComputePassInfo info;
    info.descriptor = std::move(descriptor);
    passes_.emplace(id, std::move(info));
    return id;
}

// The lock covers only the copying, so the list is a snapshot and a pass in it may be claimed
// elsewhere before the caller reaches it.
std::vector<std::pair<ComputePassId, std::uint32_t>> AsyncComputeScheduler::collect_queued_passes_by_priority()
    const {
    std::vector<std::pair<ComputePassId, std::uint32_t>> queued;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [id, info] : passes_)
            if (info.status.state == ComputePassState::Queued) queued.emplace_back(id, info.descriptor.priority);
    }
    // The map yields ascending ids and the stable sort keeps them for equal priorities: ids 0, 1,
    // 2 with priorities 1, 5, 5 come out as 1, 2, 0.
    std::stable_sort(queued.begin(), queued.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    return queued;
}

// Works through one snapshot, so passes submitted meanwhile wait for the next call. A failing pass
// does not stop the rest; it is left out of the result and its error stays in its status.
std::vector<ComputePassId> AsyncComputeScheduler::execute_queued_passes() {
    std::vector<ComputePassId> completed;
    for (const auto& [id, priority] : collect_queued_passes_by_priority()) {
        Work work;
        const Claim claimed = claim(id, true, work);
        if (claimed == Claim::Taken || claimed == Claim::Missing) continue;
        if (run(id, work).ok()) completed.push_back(id);
    }
    return completed;
}

Result<void> AsyncComputeScheduler::execute_pass(ComputePassId id) {
    Work work;
    // Without only_queued the state is not examined, so Missing is the only refusal possible and a
    // finished pass would be run again.
    if (claim(id, false, work) != Claim::Claimed) return unexpected(not_found());
    return run(id, work);
}

// Check and change happen under one lock, so of two threads claiming with only_queued just one
// gets the pass. The copies in work let run proceed unlocked.
AsyncComputeScheduler::Claim AsyncComputeScheduler::claim(ComputePassId id, bool only_queued, Work& work) {
    std::lock_guard lock(mutex_);
    auto it = passes_.find(id);
    if (it == passes_.end()) return Claim::Missing;
    ComputePassInfo& info = it->second;
    if (only_queued && info.status.state != ComputePassState::Queued) return Claim::Taken;
    info.status = ComputePassStatus{ComputePassState::Executing, {}};
    info.started = Clock::now();
    work.label = info.descriptor.label;
    work.pipeline = info.descriptor.pipeline;
    work.bind_groups = info.descriptor.bind_groups;
    work.x = info.descriptor.workgroups_x;
    work.y = info.descriptor.workgroups_y;
    work.z = info.descriptor.workgroups_z;
    changed_.notify_all();
    return Claim::Claimed;
}

// Must be called without mutex_ held: fail and the closing block lock it themselves, and a
// std::mutex cannot be locked twice by one thread.
Result<void> AsyncComputeScheduler::run(ComputePassId id, const Work& work) {
    if (!work.pipeline) {
        const Error error = Error::render("Compute pass has no pipeline");
        fail(id, error);
        return unexpected(error);
    }
    const gpu::CommandEncoder encoder = gpu::create_command_encoder(device_, config_.label + "_" + work.label);
    {
        // The inner scope destroys the pass object before the encoder is finished; WebGPU does not
        // accept finishing an encoder with a pass still open.
        gpu::ComputePass pass = gpu::begin_compute_pass(encoder, work.label);
        pass.set_pipeline(work.pipeline);
        for (std::size_t group = 0; group < work.bind_groups.size(); ++group)
            pass.set_bind_group(static_cast<std::uint32_t>(group), work.bind_groups[group]);
        pass.dispatch(work.x, work.y, work.z);
    }

    // WebGPU reports encoding mistakes when the encoder is finished, so this is where a bad bind
    // group or dispatch turns into a Failed pass.
    auto commands = finish_exclusively(device_, encoder);
    if (!commands.ok()) {
        fail(id, commands.error());
        return unexpected(commands.error());
    }
    gpu::submit(queue_, {&*commands});

    // Completed means the commands were handed to the queue; nothing here waits for the GPU to
    // finish them. The move comes after submit, which still needs the handle.
    std::lock_guard lock(mutex_);
    auto it = passes_.find(id);
    if (it != passes_.end()) {
        it->second.command_buffer = std::move(commands).value();
        it->second.status = ComputePassStatus{ComputePassState::Completed, {}};
        it->second.ended = Clock::now();
        changed_.notify_all();
    }
    return {};
}

void AsyncComputeScheduler::fail(ComputePassId id, const Error& error) {
    std::lock_guard lock(mutex_);
    auto it = passes_.find(id);
    if (it == passes_.end()) return;
    it->second.status = ComputePassStatus{ComputePassState::Failed, error.display()};
    changed_.notify_all();
}

// Only waits and never executes, so another thread has to run a queued pass. The entry is looked
// up anew after each wake-up because the lock is released while sleeping, and the state is tested
// before the clock, so a pass that finishes at the last moment still counts as success.
Result<void> AsyncComputeScheduler::wait_for_completion(ComputePassId id) const {
    const Clock::time_point start = Clock::now();
    const auto timeout = std::chrono::milliseconds(config_.timeout_ms);
    std::unique_lock lock(mutex_);
    for (;;) {
        auto it = passes_.find(id);
        if (it == passes_.end()) return unexpected(not_found());
        if (!active(it->second.status)) return {};
        if (Clock::now() - start > timeout)
            return unexpected(Error::render("Timeout waiting for compute passes to complete"));
        // Woken by every status change; the extra millisecond makes the
        // last look come after the time-out has passed.
        changed_.wait_until(lock, start + timeout + std::chrono::milliseconds(1));
    }
}

// Queued and executing passes appear only in the total. Workgroups are the product of the three
// counts, so 8 x 8 x 2 adds 128.
AsyncComputeStats AsyncComputeScheduler::stats() const {
    std::lock_guard lock(mutex_);
    AsyncComputeStats stats;
    stats.total_passes = passes_.size();
    for (const auto& [id, info] : passes_) {
        if (info.status.state == ComputePassState::Failed) ++stats.failed_passes;
        if (info.status.state != ComputePassState::Completed) continue;
        ++stats.completed_passes;
        const ComputePassDescriptor& d = info.descriptor;
        stats.total_workgroups += d.workgroups_x * d.workgroups_y * d.workgroups_z;
    }
    return stats;
}

std::optional<ComputePassStatus> AsyncComputeScheduler::status(ComputePassId id) const {
    std::lock_guard lock(mutex_);
    auto it = passes_.find(id);
    if (it == passes_.end()) return std::nullopt;
    // Returns a copy, which stays valid after the lock is released.
    return it->second.status;
}

}  // namespace qv::gpu::work
