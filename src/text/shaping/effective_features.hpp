// The features shaping uses for one GSUB or GPOS table: every FeatureList
// tag with whether it is on, from the caller's settings, the language and
// the script's defaults.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "foundation/core/result.hpp"
#include "text/shaping/shaped_text.hpp"
#include "text/shaping/shaping_error.hpp"

namespace qv::text::shaping {

Result<std::vector<FeatureSetting>, TextError> effective_features(std::span<const std::uint8_t> table, Tag script,
                                                                  bool language_given, Tag language,
                                                                  std::span<const FeatureSetting> settings);

}  // namespace qv::text::shaping
