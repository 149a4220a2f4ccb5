/*
 * Converts between quality names and levels through one table, where a name's position is the
 * numeric value of its level.
 */
#include "scene/settings/quality_level.hpp"

#include <array>

namespace qv::scene::settings {
namespace {

// Keep this in the order of QualityLevel's enumerators: lookups cast the index to a level and
// back.
constexpr std::array<std::string_view, 4> kNames = {"low", "medium", "high", "ultra"};

}  // namespace

std::optional<QualityLevel> match_quality_level(std::string_view name) noexcept {
    for (std::size_t i = 0; i < kNames.size(); ++i)
        if (name == kNames[i]) return static_cast<QualityLevel>(i);
    return std::nullopt;
}

std::string_view quality_level_name(QualityLevel level) noexcept {
    // Unchecked index, so the level must be one of the four enumerators.
    return kNames[static_cast<std::size_t>(level)];
}

Result<QualityLevel> quality_level_from_name(std::string_view name) {
    if (auto level = match_quality_level(name)) return *level;
    return unexpected(Error::invalid_argument("Quality must be one of: 'low', 'medium', 'high', 'ultra'"));
}

}  // namespace qv::scene::settings
