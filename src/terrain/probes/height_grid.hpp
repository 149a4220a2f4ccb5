// The heights a probe bake reads: row-major samples, x fastest, covering a
// square of side `span` centred on the origin.
#pragma once

#include <cstdint>
#include <span>

namespace qv::terrain::probes {

struct HeightGrid {
    std::span<const float> samples;
    std::uint32_t width = 0;
    std::uint32_t height = 0;

    // Samples are read only when both sides are non-zero and the span holds
    // all width x height of them; a shorter span counts as no heights rather
    // than being read past its end.
    bool present() const noexcept {
        return width != 0 && height != 0 &&
               samples.size() / width >= height;
    }
};

}  // namespace qv::terrain::probes
