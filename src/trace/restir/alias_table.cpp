#include "trace/restir/alias_table.hpp"

#include <cstdint>

namespace qv::trace::restir {

std::vector<restir::AliasEntry> alias_table(std::span<const float> weights) {
    const std::size_t n = weights.size();
    std::vector<restir::AliasEntry> entries(n);
    // Double precision keeps the table's implied distribution within 1e-6
    // of the weights' over many bins.
    double total = 0.0;
    for (float w : weights) total += w;
    if (!(total > 0.0)) {
        for (auto& entry : entries) entry = {1.0f, 0};
        return entries;
    }
    std::vector<double> scaled(n);
    std::vector<std::uint32_t> small;
    std::vector<std::uint32_t> large;
    for (std::size_t i = 0; i < n; ++i) {
        scaled[i] = weights[i] * (static_cast<double>(n) / total);
        (scaled[i] < 1.0 ? small : large).push_back(static_cast<std::uint32_t>(i));
    }
    while (!small.empty() && !large.empty()) {
        const std::uint32_t s = small.back();
        small.pop_back();
        const std::uint32_t l = large.back();
        large.pop_back();
        entries[s] = {static_cast<float>(scaled[s]), l};
        scaled[l] = scaled[s] + scaled[l] - 1.0;
        (scaled[l] < 1.0 ? small : large).push_back(l);
    }
    // What is left holds probability one up to rounding.
    for (std::uint32_t i : small) entries[i] = {1.0f, 0};
    for (std::uint32_t i : large) entries[i] = {1.0f, 0};
    return entries;
}

}  // namespace qv::trace::restir
