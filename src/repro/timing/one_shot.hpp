// Timing the few GPU passes of one render for its certificate: a GPU timer
// with the engine's standard settings that remembers every pass label, reads
// the timestamps back at the end and records one certificate pass per label.
// It never fails the render: a missing measurement becomes a
// "timing_unavailable" degradation and a pass of 0 ms.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/core/error.hpp"
#include "gpu/webgpu/handles.hpp"
#include "gpu/webgpu/sync.hpp"
#include "repro/timing/gpu_timing.hpp"

namespace qv::repro::timing {

// The configuration of one-shot timers: prefix "quarvex", 32 scopes,
// timestamps on, pipeline statistics and debug markers off.
GpuTimingConfig one_shot_config();

class OneShotTiming {
public:
    // Without the device's timestamp-query feature the timer is inactive; a
    // manager that cannot be built leaves the reason for the certificate.
    static OneShotTiming for_device(gpu::Device device, gpu::Queue queue);
    // For the process GPU context if it exists; never creates it.
    static OneShotTiming for_current_device();

    // Remembers the label whether or not the pass can be timed.
    std::optional<TimingScope> begin(const gpu::CommandEncoder& encoder, std::string_view label);
    void end(const gpu::CommandEncoder& encoder, std::optional<TimingScope> scope, std::uint32_t draw_calls);
    // Submits through the manager (which resolves the queries), or plainly
    // on the queue without one. A recording that does not finish cleanly is
    // not submitted.
    Result<gpu::SubmissionIndex> submit(const gpu::Queue& queue, gpu::CommandEncoder encoder);
    // True when every pass went into the certificate with a measured or an
    // explained time; false when the caller must record its passes itself.
    bool record_into_certificate() &&;

    bool active() const noexcept { return manager_.has_value(); }
    const std::vector<std::string>& labels() const noexcept { return labels_; }
    const std::optional<std::string>& construction_error() const noexcept { return construction_error_; }
    GpuTimingManager* manager() noexcept { return manager_ ? &*manager_ : nullptr; }

private:
    OneShotTiming() = default;

    std::optional<gpu::Device> device_;
    std::optional<GpuTimingManager> manager_;
    std::vector<std::string> labels_;
    std::optional<std::string> construction_error_;
};

// The certificate step once results were read (or failed to be): records a
// pass per result when they cover every label, explaining each invalid time
// with a degradation, and returns true; otherwise explains every label and
// returns false.
bool record_timing_results(const std::vector<std::string>& labels,
                           const Result<std::vector<TimingResult>>& results);

}  // namespace qv::repro::timing
