// Faults a test build can force on every wavefront frame, so that the
// checks of the callers that guard against them can be reached: a frame
// that stops after its first iteration, and a frame that leaves out its
// spatial reuse pass. Release builds compile none of this.
#pragma once

#ifdef QUARVEX_TRACE_FAILPOINTS
namespace qv::trace::scheduler::failpoints {

struct FrameFaults {
    bool single_iteration = false;
    bool skip_spatial_pass = false;
};

// Process-wide; the frame reads them as it runs.
void arm(FrameFaults faults);
FrameFaults armed();

// Arms the faults for its lifetime and disarms them at the end.
class ScopedFrameFaults {
public:
    explicit ScopedFrameFaults(FrameFaults faults) { arm(faults); }
    ~ScopedFrameFaults() { arm({}); }
    ScopedFrameFaults(const ScopedFrameFaults&) = delete;
    ScopedFrameFaults& operator=(const ScopedFrameFaults&) = delete;
};

}  // namespace qv::trace::scheduler::failpoints
#endif
