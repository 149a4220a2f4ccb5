// The weights of a separable resampling filter along one axis: for each
// target sample, the run of source samples it reads and how much of each.
// Pixel centres sit at half-integers on both sides. When shrinking, the
// kernel is widened by the reduction factor so that every source sample
// contributes; at the borders the window is cut to the image and its weights
// renormalised. An unchanged axis gets one tap of weight 1 per sample.
#pragma once

#include <cstdint>
#include <vector>

namespace qv::formats::image {

struct FilterTaps {
    std::uint32_t first = 0;     // first source sample read
    std::vector<float> weights;  // for source samples first, first + 1, ...
};

// `kernel` gives a weight for a distance in (widened) source samples and is
// zero at and beyond `radius`.
std::vector<FilterTaps> filter_taps(std::uint32_t source_size, std::uint32_t target_size, double radius,
                                    double (*kernel)(double));

}  // namespace qv::formats::image
