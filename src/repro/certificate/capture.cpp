/*
 * Opens, nests and ends render captures through a state kept per thread. The begin that finds
 * depth 0 opens the ledger, shader, observation and degradation captures and returns the outermost
 * guard; a deeper begin just raises the depth. Finishing the outermost guard passes the collected
 * state to detail::finish_render_capture, while destroying it unfinished ends the same captures
 * and drops their results. The recording functions need no lock because they write to the calling
 * thread's state; the GPU flag is shared by the whole process.
 */
#include "repro/certificate/capture.hpp"

#include <algorithm>
#include <atomic>
#include <limits>
#include <map>

#include "repro/certificate/finish.hpp"
#include "repro/certificate/python_sink.hpp"
#include "foundation/core/degradation.hpp"
#include "foundation/core/runtime_contracts.hpp"
#include "foundation/memory/ledger.hpp"
#include "gpu/resources/shader_registry.hpp"
#include "foundation/util/log.hpp"

namespace qv::repro::certificate {

namespace {

constexpr const char* kLogTarget = "quarvex::core::certificate";

std::atomic<bool> capture_uses_gpu{true};

}  // namespace

namespace detail {

ThreadCapture& thread_capture() {
    thread_local ThreadCapture state;
    return state;
}

bool uses_gpu() { return capture_uses_gpu.load(std::memory_order_relaxed); }

// Leaves the pass list and the depth alone; begin and abandon handle those themselves.
void reset_thread_records(ThreadCapture& t) {
    t.evidence.clear();
    t.inputs.clear();
    t.models.clear();
}

}  // namespace detail

using detail::thread_capture;

// The source guard turns inactive, so one capture is never ended twice.
RenderCaptureGuard::RenderCaptureGuard(RenderCaptureGuard&& other) noexcept
    : active_(std::exchange(other.active_, false)), outermost_(other.outermost_) {}

RenderCaptureGuard& RenderCaptureGuard::operator=(RenderCaptureGuard&& other) noexcept {
    // Without this test, assigning a guard to itself would abandon its own capture.
    if (this != &other) {
        abandon();
        active_ = std::exchange(other.active_, false);
        outermost_ = other.outermost_;
    }
    return *this;
}

RenderCaptureGuard::~RenderCaptureGuard() { abandon(); }

std::optional<std::string> RenderCaptureGuard::finish() && {
    if (!active_) return std::nullopt;
    // Cleared first so that the destructor, which still runs on this guard, does not abandon a
    // finished capture.
    active_ = false;
    if (outermost_) return detail::finish_render_capture();
    auto& t = thread_capture();
    // Ending the outermost guard sets the depth to 0, so an inner guard that ends later must not
    // subtract again.
    if (t.depth > 0) t.depth -= 1;
    return std::nullopt;
}

void RenderCaptureGuard::abandon() noexcept {
    if (!active_) return;
    active_ = false;
    auto& t = thread_capture();
    if (!outermost_) {
        if (t.depth > 0) t.depth -= 1;
        return;
    }
    foundation::memory::abort_ledger_capture();
    (void)gpu::resources::shader_registry::take_shader_capture();
    (void)take_observation_capture();
    (void)take_degradation_capture();
    notify_python_degradation_capture("abort_capture");
    t.passes.clear();
    detail::reset_thread_records(t);
    t.depth = 0;
}

RenderCaptureGuard begin_render_capture_with_resources(std::string_view label,
                                                       const std::vector<std::uint64_t>& owners) {
    // A nested begin turns the flag on too, so a caller that clears it has to do so after its
    // begin.
    capture_uses_gpu.store(true, std::memory_order_relaxed);
    auto& t = thread_capture();
    const std::uint64_t depth = t.depth;
    // The first begin reads 0, leaves 1 and is outermost; a second reads 1, leaves 2 and joins it.
    t.depth = depth + 1;
    const std::optional<std::uint64_t> owner =
        owners.empty() ? std::nullopt : std::optional<std::uint64_t>(owners.front());
    if (depth > 0) {
        if (owner) foundation::memory::extend_ledger_capture(owner);
        foundation::util::log::record(foundation::util::log::Level::Debug, kLogTarget,
                    [&] { return "nested render capture join: " + std::string(label); });
        return RenderCaptureGuard(false);
    }
    foundation::memory::begin_ledger_capture(owner);
    gpu::resources::shader_registry::open_shader_capture();
    open_observation_capture();
    open_degradation_capture();
    detail::reset_thread_records(t);
    notify_python_degradation_capture("begin_capture");
    // The pass list belongs to this thread: another thread's capture keeps
    // the passes it recorded.
    t.passes.clear();
    foundation::util::log::record(foundation::util::log::Level::Debug, kLogTarget, [&] { return "render capture begin: " + std::string(label); });
    return RenderCaptureGuard(true);
}

// Unlike inputs and models, passes are kept without an open capture too, until the next outermost
// begin on this thread clears the list.
void record_pass(std::string_view label, double gpu_ms, std::uint32_t draw_calls) {
    thread_capture().passes.push_back({std::string(label), gpu_ms, draw_calls});
}

void record_input(std::string_view key, std::string_view value) {
    auto& t = thread_capture();
    if (t.depth > 0) t.inputs[std::string(key)] = std::string(value);
}

void record_model(std::string_view name, std::string_view value) {
    auto& t = thread_capture();
    if (t.depth > 0) t.models[std::string(name)] = std::string(value);
}

void set_capture_uses_gpu(bool uses_gpu) { capture_uses_gpu.store(uses_gpu, std::memory_order_relaxed); }

std::uint64_t capture_depth() { return thread_capture().depth; }

std::vector<PassRecord> recorded_passes() { return thread_capture().passes; }

}  // namespace qv::repro::certificate
