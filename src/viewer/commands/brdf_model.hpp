// The lighting models the `:brdf` word and the `--brdf` flag select, and the
// words that name them: written once here, for the console (word to model),
// the command line (which words it passes on) and the help (each model's
// name).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace qv::viewer::commands {

// The model numbers the lighting shader reads: Lambert 0, Phong 1,
// Cook-Torrance GGX 4, Disney principled 6.
struct BrdfModelWords {
    std::uint32_t model;
    std::string_view name;                   // how the help names the model
    std::array<std::string_view, 2> others;  // other words that select it ("" for none)
};

inline constexpr BrdfModelWords kBrdfModelWords[] = {
    {0, "lambert", {"lam", ""}},
    {1, "phong", {"", ""}},
    {4, "ggx", {"", ""}},
    {6, "disney", {"principled", "disney-principled"}},
};

// The model a word names, compared exactly.
constexpr std::optional<std::uint32_t> brdf_model_named(std::string_view word) noexcept {
    for (const BrdfModelWords& words : kBrdfModelWords) {
        if (word == words.name) return words.model;
        for (std::string_view other : words.others)
            if (!other.empty() && word == other) return words.model;
    }
    return std::nullopt;
}

// What a word that names no model selects.
inline constexpr std::uint32_t kFallbackBrdfModel = 4;

}  // namespace qv::viewer::commands
