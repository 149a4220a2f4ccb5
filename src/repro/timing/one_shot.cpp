/*
 * Brackets GPU passes with timestamp scopes and turns the results into certificate passes. The
 * expected order is begin and end around each pass on one encoder, then submit with that encoder,
 * then record_into_certificate on the expiring timer. The label list grows in begin and is later
 * compared with the results by count, which ties the two ends together. Without a manager the same
 * calls still work: passes go untimed, submission takes a plain path, and the final step returns
 * false.
 */
#include "repro/timing/one_shot.hpp"

#include "repro/certificate/capture.hpp"
#include "gpu/context/gpu_context.hpp"
#include "foundation/core/degradation.hpp"
#include "gpu/webgpu/queries.hpp"

namespace qv::repro::timing {

namespace {

constexpr const char* kUnavailable = "timing_unavailable";

// Writes one degradation per label, so a single failure that spoils the whole readback is still
// explained for each pass by name.
void explain_every_label(const std::vector<std::string>& labels, std::string_view consequence) {
    for (const std::string& label : labels) record_degradation(kUnavailable, label, consequence);
}

}  // namespace

GpuTimingConfig one_shot_config() {
    GpuTimingConfig config;
    config.label_prefix = "quarvex";
    config.max_queries_per_frame = 32;
    config.enable_timestamps = true;
    config.enable_pipeline_stats = false;
    config.enable_debug_markers = false;
    return config;
}

OneShotTiming OneShotTiming::for_device(gpu::Device device, gpu::Queue queue) {
    OneShotTiming timer;
    // Stored before the feature check and before the device is moved into the manager, so that an
    // inactive timer can still finish and submit its commands.
    timer.device_ = device;
    if (!gpu::supports_timestamps(device)) return timer;
    auto manager = GpuTimingManager::create(std::move(device), std::move(queue), one_shot_config());
    if (manager.ok()) {
        // At most one of manager_ and construction_error_ is set. Both stay empty when the device
        // has no timestamp support, which is not treated as an error.
        timer.manager_.emplace(std::move(manager).value());
    } else {
        timer.construction_error_ = "timing manager construction failed: " + manager.error().display();
    }
    return timer;
}

OneShotTiming OneShotTiming::for_current_device() {
    if (const gpu::context::GpuContext* ctx = gpu::context::existing_ctx()) return for_device(ctx->device(), ctx->queue());
    return OneShotTiming();
}

std::optional<TimingScope> OneShotTiming::begin(const gpu::CommandEncoder& encoder, std::string_view label) {
    // The label is added before the manager check because a construction error must later be
    // explained for passes that were never timed.
    labels_.emplace_back(label);
    if (!manager_) return std::nullopt;
    return manager_->begin_scope(encoder, label);
}

void OneShotTiming::end(const gpu::CommandEncoder& encoder, std::optional<TimingScope> scope,
                        std::uint32_t draw_calls) {
    // The empty scope that begin returns without a manager can be passed straight back here.
    if (!manager_ || !scope) return;
    if (RecordedScope* recorded = manager_->recorded_scope(*scope)) recorded->draw_calls = draw_calls;
    manager_->end_scope_internal(encoder, *scope);
}

Result<gpu::SubmissionIndex> OneShotTiming::submit(const gpu::Queue& queue, gpu::CommandEncoder encoder) {
    if (manager_) return manager_->submit(std::move(encoder));
    // A timer made before the process context existed has no device of its
    // own; the encoder can only have come from the context made since.
    std::optional<gpu::Device> device = device_;
    if (!device) {
        if (const gpu::context::GpuContext* ctx = gpu::context::existing_ctx()) device = ctx->device();
    }
    // Reached when neither the timer nor the process context supplies a device; the encoder is
    // then dropped unsubmitted.
    if (!device) return unexpected(Error::device("no GPU device to submit the timed commands on"));
    auto commands = gpu::finish_commands(*device, encoder);
    QV_TRY(commands);
    return gpu::submit(queue, {&*commands});
}

bool OneShotTiming::record_into_certificate() && {
    // The construction error is tested first because the manager is empty in that case too, and
    // the plain check below would return false without giving the reason.
    if (construction_error_) {
        explain_every_label(labels_, *construction_error_);
        return false;
    }
    if (!manager_) return false;
    return record_timing_results(labels_, manager_->get_results_blocking());
}

bool record_timing_results(const std::vector<std::string>& labels,
                           const Result<std::vector<TimingResult>>& results) {
    if (!results.ok()) {
        explain_every_label(labels, "timestamp query readback failed: " + results.error().display());
        return false;
    }
    // Nothing is recorded unless the counts agree: with 3 labels and 2 results, all 3 labels are
    // explained and no pass is written, so the caller can record its own without doubling any.
    if (results->empty() || results->size() != labels.size()) {
        explain_every_label(labels, "timestamp query results did not cover every recorded pass");
        return false;
    }
    for (const TimingResult& result : *results) {
        double ms = 0.0;
        // One invalid interval does not spoil the others: that pass keeps its draw calls, is
        // written with 0 ms and gets its own degradation.
        if (result.timestamp_valid) {
            ms = result.gpu_time_ms;
        } else {
            record_degradation(kUnavailable, result.name,
                               "timestamp query returned an unwritten or non-monotonic interval");
        }
        repro::certificate::record_pass(result.name, ms, result.draw_calls);
    }
    return true;
}

}  // namespace qv::repro::timing
