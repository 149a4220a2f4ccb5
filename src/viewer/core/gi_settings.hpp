// The viewer's own copies of the screen-space GI settings: what it keeps
// whether or not the effects manager (or an effect's renderer) exists, so
// the queries can answer and a later manager can be told.
#pragma once

#include <cstdint>
#include <optional>

namespace qv::viewer {

struct GiSettings {
    std::optional<std::uint32_t> seed;
    float ao_weight = 1.0f;
    float ssgi_weight = 1.0f;
    float ssr_weight = 1.0f;
    bool ssao_blur = true;
    // Unclamped, as set; the composite applies it limited to [0, 1].
    float ssao_composite_mul = 1.0f;
    bool dump_gbuffer_requested = false;
};

}  // namespace qv::viewer
