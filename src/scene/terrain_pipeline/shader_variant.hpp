// Which terrain program a device can run: the full one needs six bind
// groups (cloud shadows in group 4, reflections in group 5); with fewer the
// four-group minimal program draws the terrain without them.
#pragma once

#include <cstdint>
#include <string_view>

namespace qv::scene::terrain_pipeline {

inline constexpr const char* kFullShaderLabel = "zk.Terrain.shader.full";
inline constexpr const char* kMinimalShaderLabel = "zk.Terrain.shader.minimal";
inline constexpr std::uint32_t kFullShaderBindGroups = 6;
inline constexpr std::uint32_t kMinimalShaderBindGroups = 4;
// More slots than this add nothing: the scene binds one table.
inline constexpr std::uint32_t kMaxLutSlots = 64;

struct ShaderVariant {
    bool full = false;
    std::uint32_t bind_groups = kMinimalShaderBindGroups;  // groups of the pipeline layout
    std::string_view label = kMinimalShaderLabel;
};

ShaderVariant shader_variant_for(std::uint32_t max_bind_groups) noexcept;

// Slots of the colour-table array layout: min(array layer limit, 64) when
// the device can index texture arrays, else 1 (a single texture).
std::uint32_t lut_slot_count(bool binding_arrays, std::uint32_t max_array_layers) noexcept;

// A sample count of 0 means one sample.
std::uint32_t effective_sample_count(std::uint32_t samples) noexcept;

}  // namespace qv::scene::terrain_pipeline
