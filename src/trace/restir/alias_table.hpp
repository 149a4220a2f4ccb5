// An alias table (Vose's method) over light selection weights: sampling a
// uniform bin and then the bin or its alias picks index i with probability
// w_i / total.
#pragma once

#include <span>
#include <vector>

#include "trace/restir/types.hpp"

namespace qv::trace::restir {

// One entry per weight. A total that is not positive (every weight zero,
// or none finite and positive) gives every entry (1, 0): uniform sampling.
// Weights are taken as given; callers clamp them at 0.
std::vector<restir::AliasEntry> alias_table(std::span<const float> weights);

}  // namespace qv::trace::restir
