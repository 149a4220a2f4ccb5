// Size checks every renderer of cascaded shadow maps makes before it
// allocates, the shadow memory estimate, the fitting of a shadow map size
// into a memory budget, and the shadow debug switch of the environment.
#pragma once

#include <cstdint>

#include "foundation/core/error.hpp"
#include "render/shadows/technique.hpp"

namespace qv::render::shadows {

inline constexpr std::uint32_t kMaxShadowCascades = 4;
// The fixed ceiling of every cascaded-shadow renderer: maps plus moments.
inline constexpr std::uint64_t kShadowBudgetBytes = 536870912;

// A positive power-of-two resolution and 1 to 4 cascades (Render errors).
Result<void> validate_shadow_dimensions(std::uint32_t resolution, std::uint32_t cascade_count);

// The dimensions, then resolution^2 x cascades x (20 with moments, else 4)
// bytes against the 512 MiB shadow budget (a Budget error above it).
Result<void> validate_shadow_allocation_budget(std::uint32_t resolution, std::uint32_t cascade_count,
                                                     bool with_moments);

// Bytes of the cascade maps: size^2 x cascades x (20 for the moment
// techniques, else 4); an overflow is the Render error
// "shadow allocation size overflow".
Result<std::uint64_t> shadow_memory_estimate(std::uint32_t map_size, std::uint32_t cascade_count,
                                                   ShadowTechnique technique);

struct BudgetFit {
    std::uint32_t map_size = 0;
    std::uint64_t estimate_bytes = 0;
};

// Halves the map size until the estimate fits the budget, logging each step
// and the outcome under "quarvex::shadows::manager::budget"; a Budget error
// when not even one texel fits.
Result<BudgetFit> fit_shadow_budget(std::uint32_t map_size, std::uint32_t cascade_count,
                                          ShadowTechnique technique, std::uint64_t budget_bytes);

// QUARVEX_TERRAIN_SHADOW_DEBUG: "1" or "cascades" -> 1 (cascade colours),
// "2" or "raw" -> 2 (raw visibility), anything else or unset -> 0. Exact,
// case-sensitive text.
std::uint32_t parse_shadow_debug_env();

}  // namespace qv::render::shadows
