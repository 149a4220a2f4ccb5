// The render capture: what one certified render did (passes, inputs, models,
// shader modules, degradations, GPU memory, evidence records of
// repro/certificate/evidence.hpp), collected on the rendering thread. Captures
// nest: an inner capture joins the outermost one, whose finish alone turns
// the record into the render certificate.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::repro::certificate {

struct PassRecord {
    std::string label;
    double gpu_ms = 0.0;
    std::uint32_t draw_calls = 0;
    bool operator==(const PassRecord&) const = default;
};

// The caller's handle on one open capture. Finishing the outermost guard
// makes the certificate, which becomes the thread's last; destroying an
// unfinished guard abandons the capture. Guards belong to the thread that
// opened them.
class RenderCaptureGuard {
public:
    RenderCaptureGuard(RenderCaptureGuard&& other) noexcept;
    RenderCaptureGuard& operator=(RenderCaptureGuard&& other) noexcept;
    RenderCaptureGuard(const RenderCaptureGuard&) = delete;
    RenderCaptureGuard& operator=(const RenderCaptureGuard&) = delete;
    ~RenderCaptureGuard();

    bool outermost() const noexcept { return outermost_; }
    bool active() const noexcept { return active_; }
    // The JSON of the certificate this finish made: this render's own, which
    // no other thread's render can replace. Nothing for an inner guard (its
    // work joins the outermost capture) or one already finished.
    std::optional<std::string> finish() &&;

private:
    friend RenderCaptureGuard begin_render_capture_with_resources(std::string_view, const std::vector<std::uint64_t>&);
    RenderCaptureGuard(bool outermost) noexcept : active_(true), outermost_(outermost) {}
    void abandon() noexcept;
    bool active_ = false;
    bool outermost_ = false;
};

// Opens a capture on this thread. `owners` names at most one allocation
// owner whose live GPU resources count towards the capture's memory.
RenderCaptureGuard begin_render_capture_with_resources(std::string_view label,
                                                       const std::vector<std::uint64_t>& owners = {});

// Appends a pass to this thread's pass list (callers pass 0.0 ms for passes
// that were not timed).
void record_pass(std::string_view label, double gpu_ms, std::uint32_t draw_calls);
// Named inputs and models of the open capture; nothing happens without one.
void record_input(std::string_view key, std::string_view value);
void record_model(std::string_view name, std::string_view value);

// Whether the capture in progress ran on the GPU (process-wide; a capture
// driven from Python clears it right after it begins).
void set_capture_uses_gpu(bool uses_gpu);

// How many captures are open on this thread.
std::uint64_t capture_depth();
// This thread's pass list, as recorded so far.
std::vector<PassRecord> recorded_passes();

}  // namespace qv::repro::certificate
