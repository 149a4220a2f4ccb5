// The GI debug view a command selects: none returns to the lit picture.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace qv::viewer::commands {

enum class GiVizMode : std::uint8_t { None, Composite, Ao, Ssgi, Ssr };

// "None", "Composite", "Ao", "Ssgi", "Ssr": the value's name in diagnostic forms.
constexpr std::string_view gi_viz_mode_name(GiVizMode mode) noexcept {
    switch (mode) {
        case GiVizMode::None: return "None";
        case GiVizMode::Composite: return "Composite";
        case GiVizMode::Ao: return "Ao";
        case GiVizMode::Ssgi: return "Ssgi";
        case GiVizMode::Ssr: return "Ssr";
    }
    return "None";
}

// The lower-case word that selects the view in typed commands and on the
// command line.
constexpr std::string_view gi_viz_mode_token(GiVizMode mode) noexcept {
    switch (mode) {
        case GiVizMode::None: return "none";
        case GiVizMode::Composite: return "composite";
        case GiVizMode::Ao: return "ao";
        case GiVizMode::Ssgi: return "ssgi";
        case GiVizMode::Ssr: return "ssr";
    }
    return "none";
}

// The view whose word the token is, compared exactly.
constexpr std::optional<GiVizMode> parse_gi_viz_mode_token(std::string_view token) noexcept {
    constexpr std::array kModes{GiVizMode::None, GiVizMode::Composite, GiVizMode::Ao, GiVizMode::Ssgi, GiVizMode::Ssr};
    for (GiVizMode mode : kModes)
        if (gi_viz_mode_token(mode) == token) return mode;
    return std::nullopt;
}

}  // namespace qv::viewer::commands
