// A GPU timing scope around one step of a terrain frame.
#pragma once

#include <optional>
#include <string_view>
#include <utility>

#include "repro/certificate/capture.hpp"
#include "foundation/core/error.hpp"
#include "gpu/webgpu/commands.hpp"
#include "repro/timing/gpu_timing.hpp"

namespace qv::terrain::renderer {

// Runs `body` inside the GPU timing scope `name` when the frame is timed
// (the scope records the draw calls `body` returns); an untimed frame
// records the pass in the render capture without a time.
template <class Body>
Result<void> run_timed_scope(std::optional<repro::timing::GpuTimingManager>& timing, const gpu::CommandEncoder& encoder,
                             std::string_view name, Body&& body) {
    std::optional<repro::timing::TimingScope> scope;
    if (timing) scope = timing->begin_scope(encoder, name);
    auto draws = body();
    if (!draws) return unexpected(std::move(draws).error());
    if (scope) {
        if (repro::timing::RecordedScope* recorded = timing->recorded_scope(*scope)) recorded->draw_calls = *draws;
        timing->end_scope_internal(encoder, *scope);
    } else {
        repro::certificate::record_pass(name, 0.0, *draws);
    }
    return {};
}

}  // namespace qv::terrain::renderer
