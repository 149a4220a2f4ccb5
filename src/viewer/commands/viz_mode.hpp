// What the model view shows, and the words that select it: each mode's name
// and its second word are written once here, for the typed `:viz` command
// (word to mode) and for the status lines and snapshots (mode to word).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace qv::viewer::commands {

enum class VizMode : std::uint8_t { Material, Normal, Depth, Gi, Lit };

struct VizModeWords {
    VizMode mode;
    std::string_view name;    // how the viewer names the mode
    std::string_view second;  // another word that selects it ("" for none)
};

inline constexpr VizModeWords kVizModeWords[] = {
    {VizMode::Material, "material", "mat"},
    {VizMode::Normal, "normal", "normals"},
    {VizMode::Depth, "depth", ""},
    {VizMode::Gi, "gi", ""},
    {VizMode::Lit, "lit", ""},
};

constexpr std::string_view viz_name(VizMode mode) noexcept {
    for (const VizModeWords& words : kVizModeWords)
        if (words.mode == mode) return words.name;
    return kVizModeWords[0].name;
}

// The mode the word names, compared exactly.
constexpr std::optional<VizMode> viz_mode_named(std::string_view word) noexcept {
    for (const VizModeWords& words : kVizModeWords)
        if (word == words.name || (!words.second.empty() && word == words.second)) return words.mode;
    return std::nullopt;
}

}  // namespace qv::viewer::commands
