// The process-wide cascaded-shadow state behind the Python functions
// configure_csm, set_csm_* and get_csm_cascade_info: a validated
// configuration, the light direction, the camera range and the split layout
// of the cascades. No renderer reads it; it is the Python-facing model of
// the cascade settings and their split scheme.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/core/error.hpp"
#include "foundation/core/result.hpp"

namespace qv::render::shadows {

struct CpuCsmConfig {
    std::uint32_t cascade_count = 3;
    std::uint32_t shadow_map_size = 2048;
    float max_shadow_distance = 200.0f;
    std::uint32_t pcf_kernel_size = 3;
    float depth_bias = 0.005f;
    float slope_bias = 0.01f;
    float peter_panning_offset = 0.001f;
    std::uint32_t debug_mode = 0;
    bool enable_evsm = false;

    // The first failed check's message as an InvalidArgument error; changes
    // nothing. NaN passes the float checks (they are ordered comparisons).
    Result<void> validate() const;
};

struct CpuCascade {
    float near = 0.0f;
    float far = 0.0f;
    float texel_size = 0.0f;  // depth range per shadow-map texel, at least 1e-6
};

struct CpuCsmState {
    std::vector<CpuCascade> cascades;
    CpuCsmConfig config;
    std::array<float, 3> light_direction = {0.0f, -1.0f, 0.0f};
    float near = 0.1f;
    float far = 200.0f;
    bool enabled = false;

    // Recomputes the cascades from the configuration and `near`.
    void rebuild_cascades();
};

// The functions on the one state of the process, created on first use with
// the defaults and its cascades computed. Each holds the state's lock for
// its whole work; a failed call changes nothing. Their failures are a
// refused value (InvalidArgument, ValueError in Python), or a state left
// broken by a fault inside an earlier call (Poisoned, "csm state poisoned").
namespace csm_state {

// Validates, replaces the configuration, sets `far` to max_shadow_distance
// (at least near + 0.001) and rebuilds the cascades.
Result<void> configure(const CpuCsmConfig& config);
Result<void> set_enabled(bool enabled);
Result<void> set_debug_mode(std::uint32_t mode);
Result<void> set_pcf_kernel(std::uint32_t kernel_size);
// Stores all three only when none is negative.
Result<void> set_bias_params(float depth_bias, float slope_bias, float peter_panning_offset);
// Stores the normalised direction, or (0, -1, 0) for a (near) zero one.
Result<void> set_light_direction(float x, float y, float z);
Result<std::vector<CpuCascade>> cascade_info();
// Both depth_bias and peter_panning_offset above 0.0001.
Result<bool> peter_panning_valid();
// A copy of the whole state.
Result<CpuCsmState> snapshot();

}  // namespace csm_state

}  // namespace qv::render::shadows
