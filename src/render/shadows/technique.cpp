/*
 * Maps technique codes to their printed and lower-case names and back, all from one constant
 * table. Lookups scan the table linearly; a code or text without an entry gives a fallback name or
 * an empty optional, not an error.
 */
#include "render/shadows/technique.hpp"

#include <array>

namespace qv::render::shadows {

namespace {

// Both views point at string literals, so names handed out stay valid for the whole program.
struct Names {
    ShadowTechnique technique;
    std::string_view name;
    std::string_view lower;
};

// A new technique needs a row here with a truly lower-case third column, because the
// case-insensitive lookup folds just the input. The array size has to grow with it.
constexpr std::array<Names, 7> kNames = {{
    {ShadowTechnique::Hard, "Hard", "hard"},
    {ShadowTechnique::PCF, "PCF", "pcf"},
    {ShadowTechnique::PCSS, "PCSS", "pcss"},
    {ShadowTechnique::VSM, "VSM", "vsm"},
    {ShadowTechnique::EVSM, "EVSM", "evsm"},
    {ShadowTechnique::MSM, "MSM", "msm"},
    {ShadowTechnique::CSM, "CSM", "csm"},
}};

// Null is possible because a ShadowTechnique can be cast from any 32-bit integer, such as 7.
const Names* find(ShadowTechnique technique) noexcept {
    for (const auto& entry : kNames)
        if (entry.technique == technique) return &entry;
    return nullptr;
}

}  // namespace

std::string_view technique_name(ShadowTechnique technique) noexcept {
    const Names* entry = find(technique);
    return entry ? entry->name : std::string_view("Unknown");
}

std::string_view technique_lower_name(ShadowTechnique technique) noexcept {
    const Names* entry = find(technique);
    return entry ? entry->lower : std::string_view("unknown");
}

bool is_moment_technique(ShadowTechnique technique) noexcept {
    return technique == ShadowTechnique::VSM || technique == ShadowTechnique::EVSM ||
           technique == ShadowTechnique::MSM;
}

std::optional<ShadowTechnique> technique_from_name(std::string_view text) noexcept {
    // Only ASCII letters can lower-case into these names (no other Unicode
    // character lower-cases to one of their letters), so folding ASCII alone
    // decides the match.
    for (const auto& entry : kNames) {
        // Equal lengths keep the index into entry.lower in range below, and make empty text match
        // no entry.
        if (entry.lower.size() != text.size()) continue;
        bool same = true;
        for (std::size_t i = 0; i < text.size() && same; ++i) {
            char c = text[i];
            // "Pcf" folds to "pcf" and matches PCF; characters outside A to Z are compared
            // unchanged.
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            same = c == entry.lower[i];
        }
        if (same) return entry.technique;
    }
    return std::nullopt;
}

std::optional<ShadowTechnique> technique_from_exact_name(std::string_view text) noexcept {
    for (const auto& entry : kNames)
        if (entry.name == text) return entry.technique;
    return std::nullopt;
}

}  // namespace qv::render::shadows
