/*
 * Turns a list of tasks into command buffers by recording each on a pool worker, then submits them
 * together. record_parallel() queues one job per task; each job creates its encoder, lets the task
 * record, finishes it under the shared lock and sends either a buffer or an error through a
 * channel. The calling thread collects from that channel until it has one buffer per task, an
 * error arrives or time runs out. The caller then gives the buffers to submit_buffers(), which
 * consumes them.
 */
#include "gpu/work/mt_recorder.hpp"

#include <chrono>

#include "gpu/webgpu/commands.hpp"
#include "gpu/work/channel.hpp"
#include "gpu/work/exclusive_finish.hpp"

namespace qv::gpu::work {

namespace {

using Clock = std::chrono::steady_clock;
using JobResult = Result<ThreadCommandBuffer>;

// Rounds down, so 1.9 ms counts as 1; a negative span gives 0 rather than wrapping to a huge
// unsigned value.
std::uint64_t whole_ms_since(Clock::time_point start) {
    const auto elapsed = Clock::now() - start;
    if (elapsed.count() < 0) return 0;
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

void record_job(const Sender<JobResult>& results, const gpu::Device& device, const std::string& label,
                std::size_t index, bool profiling, const RecordingTask& task) {
    const std::uint64_t thread_id = current_thread_number();
    const Clock::time_point start = Clock::now();
    // For label "mt_demo", task 0 and thread number 3 this gives "mt_demo_0_thread_ThreadId(3)".
    const std::string encoder_label =
        label + "_" + std::to_string(index) + "_thread_" + thread_id_text(thread_id);
    const gpu::CommandEncoder encoder = gpu::create_command_encoder(device, encoder_label);

    auto recorded = task.record(encoder);
    if (!recorded.ok()) {
        // Errors travel through the same channel as buffers, so the collector learns of a failed
        // task without waiting on its ticket.
        results.send(unexpected(std::move(recorded).error()));
        return;
    }
    // Only this step takes turns between workers. The time spent waiting for the turn is part of
    // recording_ms, since the clock started before recording.
    auto commands = finish_exclusively(device, encoder);
    if (!commands.ok()) {
        results.send(unexpected(std::move(commands).error()));
        return;
    }
    ThreadCommandBuffer buffer;
    buffer.commands = std::move(commands).value();
    buffer.label = encoder_label;
    buffer.thread_id = thread_id;
    buffer.task_index = index;
    buffer.recording_ms = profiling ? static_cast<float>(whole_ms_since(start)) : 0.0f;
    // A collector that gave up no longer receives; the buffer is dropped.
    results.send(std::move(buffer));
}

}  // namespace

CopyTask::CopyTask(std::string name, std::shared_ptr<gpu::resources::TrackedBuffer> source,
                   std::shared_ptr<gpu::resources::TrackedBuffer> destination, std::uint64_t size)
    : name_(std::move(name)), source_(std::move(source)), destination_(std::move(destination)), size_(size) {}

// Reports success unconditionally; WebGPU defers encoder validation errors, so an invalid copy
// shows up when the encoder is finished.
Result<void> CopyTask::record(const gpu::CommandEncoder& encoder) const {
    gpu::copy_buffer_to_buffer(encoder, source_->buffer(), 0, destination_->buffer(), 0, size_);
    return {};
}

std::string completion_line(std::uint64_t elapsed_ms, std::size_t tasks) {
    return "Multi-thread recording completed in " + std::to_string(elapsed_ms) + "ms with " +
           std::to_string(tasks) + " tasks";
}

// pool_ is declared last and therefore destroyed first, which joins the workers while the other
// members still exist.
MultiThreadRecorder::MultiThreadRecorder(gpu::Device device, gpu::Queue queue, MultiThreadConfig config,
                                         std::unique_ptr<ThreadPool> pool)
    : config_(std::move(config)), device_(std::move(device)), queue_(std::move(queue)), pool_(std::move(pool)) {}

Result<MultiThreadRecorder> MultiThreadRecorder::create(gpu::Device device, gpu::Queue queue,
                                                        MultiThreadConfig config) {
    auto pool = ThreadPool::create(config.thread_count);
    if (!pool.ok()) return unexpected(std::move(pool).error());
    return MultiThreadRecorder(std::move(device), std::move(queue), std::move(config), std::move(pool).value());
}

Result<ParallelRecording> MultiThreadRecorder::record_parallel(
    const std::vector<std::shared_ptr<const RecordingTask>>& tasks) const {
    const Clock::time_point start = Clock::now();
    // Held in an optional so that this function can give up its own sender at a chosen moment,
    // before it starts collecting.
    std::optional<Sender<JobResult>> sender;
    auto [own_sender, receiver] = make_channel<JobResult>();
    sender.emplace(std::move(own_sender));

    std::vector<JobTicket> tickets;
    for (std::size_t index = 0; index < tasks.size(); ++index) {
        // Captures everything by value, because a job may still be running after record_parallel()
        // has returned early with an error or a time-out.
        ThreadPool::Job job = [results = *sender, device = device_, label = config_.label, index,
                               profiling = config_.enable_profiling, task = tasks[index]] {
            record_job(results, device, label, index, profiling, *task);
        };
        auto ticket = pool_->execute(std::move(job));
        QV_TRY(ticket);
        tickets.push_back(std::move(ticket).value());
    }
    // Only the jobs' senders remain: the channel closes when the last ends.
    sender.reset();

    ParallelRecording recording;
    const auto timeout = std::chrono::milliseconds(config_.timeout_ms);
    const Clock::time_point collection_start = Clock::now();
    // An empty task list skips the loop and yields an empty recording.
    while (recording.buffers.size() < tasks.size()) {
        // Each receive gets the full time-out again. With 2000 ms and a first result at 1500 ms,
        // the second may arrive as late as 3500 ms.
        auto [status, value] = receiver.recv_timeout(timeout);
        if (status == RecvStatus::Closed) {
            // Every job has ended; one that sent nothing failed on its
            // worker, and its failure is the recording's.
            for (const JobTicket& ticket : tickets) QV_TRY(ticket.wait());
            break;
        }
        if (status == RecvStatus::Timeout) {
            // Measured from the start of collection, not from the last result; a receive that
            // expires just at the limit goes round once more.
            if (Clock::now() - collection_start > timeout)
                return unexpected(Error::render("Timeout waiting for multi-threaded command recording"));
            continue;
        }
        // The first error to arrive ends the collection, whatever its task index; jobs still
        // queued run on regardless.
        if (!value->ok()) return unexpected(std::move(*value).error());
        recording.buffers.push_back(std::move(*value).value());
    }
    if (config_.enable_profiling) recording.elapsed_ms = whole_ms_since(start);
    return recording;
}

gpu::SubmissionIndex MultiThreadRecorder::submit_buffers(std::vector<ThreadCommandBuffer> buffers) const {
    std::vector<gpu::CommandBuffer> commands;
    commands.reserve(buffers.size());
    // Only the command buffers go to the queue; labels, thread numbers and timings end here.
    for (ThreadCommandBuffer& buffer : buffers) commands.push_back(std::move(buffer.commands));
    return gpu::submit(queue_, commands);
}

}  // namespace qv::gpu::work
