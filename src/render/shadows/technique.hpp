// The shadow filtering techniques, as one 32-bit code shared by host records
// and shaders. The moment techniques (VSM, EVSM, MSM) are the ones that
// allocate, generate and blur moment maps.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace qv::render::shadows {

enum class ShadowTechnique : std::uint32_t {
    Hard = 0,
    PCF = 1,
    PCSS = 2,
    VSM = 3,
    EVSM = 4,
    MSM = 5,
    CSM = 6,
};

// "Hard", "PCF", ...: the printed form, and the exact spelling the Python
// settings class accepts.
std::string_view technique_name(ShadowTechnique technique) noexcept;
// "hard", "pcf", ...: the form budget log lines quote.
std::string_view technique_lower_name(ShadowTechnique technique) noexcept;

bool is_moment_technique(ShadowTechnique technique) noexcept;

// Any letter case ("pcf", "PCF", "Pcf"); surrounding blanks are not trimmed.
std::optional<ShadowTechnique> technique_from_name(std::string_view text) noexcept;
// Only the exact printed names.
std::optional<ShadowTechnique> technique_from_exact_name(std::string_view text) noexcept;

}  // namespace qv::render::shadows
