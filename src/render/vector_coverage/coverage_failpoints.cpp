/*
 * Holds the armed faults in two file-wide atomics, written by arm and read back by armed as one
 * value.
 */
#include "render/vector_coverage/coverage_failpoints.hpp"

#ifdef QUARVEX_COVERAGE_FAILPOINTS
#include <atomic>

namespace qv::render::vector_coverage::failpoints {
namespace {
std::atomic<bool> drop_first_bin_armed{false};
std::atomic<std::uint32_t> drop_raster_armed{0};
}  // namespace

// Arming replaces both values, so passing {} disarms everything.
void arm(CoverageFaults faults) {
    drop_first_bin_armed.store(faults.drop_first_bin_dispatch);
    drop_raster_armed.store(faults.drop_raster_dispatches);
}

CoverageFaults armed() { return {drop_first_bin_armed.load(), drop_raster_armed.load()}; }

}  // namespace qv::render::vector_coverage::failpoints
#endif
