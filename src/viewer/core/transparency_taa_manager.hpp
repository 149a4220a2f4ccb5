// The viewer's transparency switch and temporal anti-aliasing: the resolve
// (made by the first command that switches it on) and the sub-pixel jitter
// of the projection, advanced once per frame. The transparency and TAA
// commands (oit_taa_command.cpp) change them in place.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "render/taa/gpu/taa_renderer.hpp"

namespace qv::viewer {

// Order-independent transparency: the switch and the mode name as given.
struct OitSwitch {
    bool enabled = false;
    std::string mode = "standard";
};

// Sub-pixel jitter of temporal anti-aliasing.
struct JitterState {
    std::uint32_t frame_index = 0;
    std::uint32_t sequence_length = 8;
    float scale = 1.0f;
    float offset[2] = {0.0f, 0.0f};
    bool enabled = false;
    // Back to the first sample of the sequence.
    void reset() noexcept;
};

class TransparencyTaaManager {
public:
    OitSwitch& oit() { return oit_; }
    const OitSwitch& oit() const { return oit_; }
    std::optional<render::taa::TaaRenderer>& taa_slot() { return taa_; }
    const render::taa::TaaRenderer* taa_renderer() const { return taa_ ? &*taa_ : nullptr; }
    JitterState& jitter() { return jitter_; }
    const JitterState& jitter() const { return jitter_; }

    // The offset the next frame's projection uses: the next sample of the
    // sequence while the jitter is on, none otherwise.
    void advance_jitter();

    // The resolve goes before the device does.
    void release() { taa_.reset(); }

private:
    OitSwitch oit_;
    std::optional<render::taa::TaaRenderer> taa_;
    JitterState jitter_;
};

}  // namespace qv::viewer
