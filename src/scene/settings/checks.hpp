// The one shape of refusal every family setter uses: a condition and the
// message the caller sees when it does not hold.
#pragma once

#include <string_view>

#include "foundation/core/error.hpp"

namespace qv::scene::settings {

// Write `holds` so that a NaN makes it false: every range refuses NaN.
inline Result<void> require(bool holds, std::string_view message) {
    if (!holds) return unexpected(Error::invalid_argument(message));
    return {};
}

}  // namespace qv::scene::settings
