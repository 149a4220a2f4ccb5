// The failures of the spectral atmosphere, as the engine's errors with the
// exact texts the engine shows for them. A configuration refusal is a
// refused value (InvalidArgument); sizes beyond what the host-memory limit
// or the size arithmetic allow, and refusals by the resource ledger, are
// Budget errors; a configuration the shipped bank cannot serve is
// Unsupported, and is the one failure after which a bake may run instead.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/core/error.hpp"
#include "foundation/core/result.hpp"

namespace qv::render::atmosphere {

// "invalid atmosphere configuration: {message}"
Error invalid_config(std::string_view message);
// "atmosphere LUT dimensions overflow"
Error dimensions_overflow();
// "atmosphere LUT payload requires {bytes} bytes, over the {limit} byte limit"
Error payload_too_large(std::uint64_t bytes, std::uint64_t limit);
// "host-visible atmosphere LUT budget rejected: {message}"
Error budget_rejected(std::string_view message);
// "precomputed atmosphere bank does not support {message}"
Error unsupported_by_bank(std::string_view message);

// Shorthand for the most common refusal.
inline Unexpected<Error> invalid(std::string_view message) { return unexpected(invalid_config(message)); }

}  // namespace qv::render::atmosphere
