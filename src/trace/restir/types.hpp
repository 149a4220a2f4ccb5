// The ReSTIR records the reuse kernels and the shading stage share with the
// host, byte for byte as src/shaders/path_tracing/records.wgsl declares them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qv::trace::restir {

inline constexpr std::uint32_t kLightDirectional = 1;
inline constexpr std::uint32_t kLightArea = 2;

struct LightSample {
    float position[3] = {};  // a point on an area light
    std::uint32_t light_index = 0;  // into the area or the directional lights
    float direction[3] = {};  // toward a directional light
    float intensity = 0.0f;
    // 1 directional, 2 area disc; any other value is a light of unknown type.
    std::uint32_t light_type = 0;
    std::uint32_t pad_type[3] = {};
    float params[3] = {};  // a three-channel proposal; 0 for ordinary samples
    float pad_tail = 0.0f;
};

// All zero is the empty reservoir.
struct Reservoir {
    LightSample sample;
    float w_sum = 0.0f;      // the resampling weights seen
    std::uint32_t m = 0;     // the candidates seen
    float weight = 0.0f;     // w_sum / (m * target_pdf), 0 where that is undefined
    float target_pdf = 0.0f; // the chosen sample's target density at the pixel
};

// One bin of an alias table: keep the bin with probability `prob`, else
// take `alias_idx`.
struct AliasEntry {
    float prob = 0.0f;
    std::uint32_t alias_idx = 0;
};

static_assert(sizeof(LightSample) == 64);
static_assert(offsetof(LightSample, light_index) == 12);
static_assert(offsetof(LightSample, direction) == 16);
static_assert(offsetof(LightSample, intensity) == 28);
static_assert(offsetof(LightSample, light_type) == 32);
static_assert(offsetof(LightSample, params) == 48);
static_assert(sizeof(Reservoir) == 80);
static_assert(offsetof(Reservoir, w_sum) == 64);
static_assert(offsetof(Reservoir, m) == 68);
static_assert(offsetof(Reservoir, weight) == 72);
static_assert(offsetof(Reservoir, target_pdf) == 76);
static_assert(sizeof(AliasEntry) == 8);
static_assert(offsetof(AliasEntry, alias_idx) == 4);

}  // namespace qv::trace::restir
