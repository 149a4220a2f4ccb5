/*
 * Chooses the terrain program and colour-table size from device limits, with results that stay
 * usable when a limit is zero.
 */
#include "scene/terrain_pipeline/shader_variant.hpp"

#include <algorithm>

namespace qv::scene::terrain_pipeline {

ShaderVariant shader_variant_for(std::uint32_t max_bind_groups) noexcept {
    if (max_bind_groups >= kFullShaderBindGroups) return {true, kFullShaderBindGroups, kFullShaderLabel};
    // The member defaults describe the minimal program.
    return {};
}

std::uint32_t lut_slot_count(bool binding_arrays, std::uint32_t max_array_layers) noexcept {
    if (!binding_arrays) return 1;
    // A limit of 256 gives 64, 16 gives 16, and 0 still gives one slot.
    return std::max(1u, std::min(max_array_layers, kMaxLutSlots));
}

std::uint32_t effective_sample_count(std::uint32_t samples) noexcept { return samples == 0 ? 1 : samples; }

}  // namespace qv::scene::terrain_pipeline
