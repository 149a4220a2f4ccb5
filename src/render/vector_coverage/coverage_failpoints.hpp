// Faults a test build can force on the coverage render, so that the checks
// guarding against a device that skips work can be reached: the first bin
// dispatch left out (the retry then runs it), and raster submissions that
// leave out their pass. Release builds compile none of this.
#pragma once

#ifdef QUARVEX_COVERAGE_FAILPOINTS
#include <cstdint>

namespace qv::render::vector_coverage::failpoints {

struct CoverageFaults {
    bool drop_first_bin_dispatch = false;
    std::uint32_t drop_raster_dispatches = 0;  // the first n raster submissions record no pass
};

void arm(CoverageFaults faults);
CoverageFaults armed();

class ScopedCoverageFaults {
public:
    explicit ScopedCoverageFaults(CoverageFaults faults) { arm(faults); }
    ~ScopedCoverageFaults() { arm({}); }
    ScopedCoverageFaults(const ScopedCoverageFaults&) = delete;
    ScopedCoverageFaults& operator=(const ScopedCoverageFaults&) = delete;
};

}  // namespace qv::render::vector_coverage::failpoints
#endif
