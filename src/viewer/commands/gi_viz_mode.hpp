// The GI debug view a command selects: none returns to the lit picture.
#pragma once

#include <cstdint>
#include <string_view>

namespace qv::viewer {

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

}  // namespace qv::viewer
