// Selection sets of picked features and how the viewer draws them.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace qv::render::picking {

struct SelectionStyle {
    std::array<float, 4> color{1.0f, 0.8f, 0.0f, 0.5f};
    bool outline = false;
    float outline_width = 2.0f;
    bool glow = false;
    float glow_intensity = 0.5f;
};

struct SelectionSet {
    std::unordered_set<std::uint32_t> selected_ids;
    SelectionStyle style;
    bool visible = true;
};

inline constexpr const char* kPrimarySelectionSet = "primary";

// Named selection sets and the one edits go to. Starts with an empty
// "primary" set, which is active.
struct SelectionManager {
    std::string active_set = kPrimarySelectionSet;
    std::unordered_map<std::string, SelectionSet> sets{{kPrimarySelectionSet, SelectionSet{}}};
    // A shift-pick toggles the picked feature instead of replacing the set.
    bool additive = false;
};

}  // namespace qv::render::picking
