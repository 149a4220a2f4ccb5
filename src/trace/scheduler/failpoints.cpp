/*
 * Keeps the forced faults in two process-wide atomic flags; arm overwrites both, so arming one
 * fault disarms the other unless it is set as well.
 */
#include "trace/scheduler/failpoints.hpp"

#ifdef QUARVEX_TRACE_FAILPOINTS
#include <atomic>

namespace qv::trace::scheduler::failpoints {

namespace {
std::atomic<bool> single_iteration_armed{false};
std::atomic<bool> skip_spatial_armed{false};
}  // namespace

void arm(FrameFaults faults) {
    single_iteration_armed.store(faults.single_iteration);
    skip_spatial_armed.store(faults.skip_spatial_pass);
}

FrameFaults armed() { return {single_iteration_armed.load(), skip_spatial_armed.load()}; }

}  // namespace qv::trace::scheduler::failpoints
#endif
