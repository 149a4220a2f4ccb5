// The four quality names the Scene's effect families accept, matched byte for
// byte (case matters). Each family words its own refusal.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "foundation/core/error.hpp"

namespace qv::scene::settings {

enum class QualityLevel : std::uint8_t { Low, Medium, High, Ultra };

// "low", "medium", "high", "ultra"; anything else is no level.
std::optional<QualityLevel> match_quality_level(std::string_view name) noexcept;
std::string_view quality_level_name(QualityLevel level) noexcept;

// The level, or the refusal the IBL and real-time cloud families share:
// InvalidArgument "Quality must be one of: 'low', 'medium', 'high', 'ultra'".
Result<QualityLevel> quality_level_from_name(std::string_view name);

}  // namespace qv::scene::settings
