// The jitter's sequence: reset to its first sample, and advanced once per
// frame along the Halton (2, 3) points.
#include "viewer/core/transparency_taa_manager.hpp"

#include <algorithm>

#include "render/taa/jitter_state.hpp"

namespace qv::viewer {

void JitterState::reset() noexcept {
    frame_index = 0;
    sequence_length = 8;
    scale = 1.0f;
    offset[0] = 0.0f;
    // The first Halton(2, 3) sample minus one half.
    offset[1] = enabled ? -1.0f / 6.0f : 0.0f;
}

void TransparencyTaaManager::advance_jitter() {
    if (jitter_.enabled) {
        // A sequence of no samples would divide by zero; it counts as one.
        jitter_.sequence_length = std::max<std::uint32_t>(jitter_.sequence_length, 1);
        jitter_.frame_index = (jitter_.frame_index + 1) % jitter_.sequence_length;
        const auto offset = render::taa::halton_jitter(jitter_.frame_index, jitter_.sequence_length, jitter_.scale);
        jitter_.offset[0] = offset[0];
        jitter_.offset[1] = offset[1];
    } else {
        jitter_.offset[0] = jitter_.offset[1] = 0.0f;
    }
}

}  // namespace qv::viewer
