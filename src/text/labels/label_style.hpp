// The appearance of one label, with the values a label gets when its
// command leaves a field out.
#pragma once

#include <array>
#include <cstdint>
#include <limits>

namespace qv::text::labels {

struct LabelFlags {
    bool underline = false;
    bool small_caps = false;
    // A line from the anchor to a label drawn at an offset.
    bool leader = false;
};

struct LabelStyle {
    float size = 14.0f;
    std::array<float, 4> color{0.1f, 0.1f, 0.1f, 1.0f};
    std::array<float, 4> halo_color{1.0f, 1.0f, 1.0f, 0.8f};
    float halo_width = 1.5f;
    std::int32_t priority = 0;
    float min_depth = 0.0f;
    float max_depth = 1.0f;
    float depth_fade = 0.0f;
    float min_zoom = 0.0f;
    float max_zoom = std::numeric_limits<float>::max();
    float rotation = 0.0f;
    std::array<float, 2> offset{0.0f, 0.0f};
    float horizon_fade_angle = 5.0f;
    LabelFlags flags;
};

}  // namespace qv::text::labels
