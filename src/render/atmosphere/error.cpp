/*
 * Builds the module's errors by pairing an error kind with a fixed text around the caller's
 * details. The kind is chosen here, so callers supply only the message or the sizes.
 */
#include "render/atmosphere/error.hpp"

namespace qv::render::atmosphere {

Error invalid_config(std::string_view message) {
    return Error::invalid_argument("invalid atmosphere configuration: " + std::string(message));
}

Error dimensions_overflow() { return Error::budget("atmosphere LUT dimensions overflow"); }

Error payload_too_large(std::uint64_t bytes, std::uint64_t limit) {
    return Error::budget("atmosphere LUT payload requires " + std::to_string(bytes) + " bytes, over the " +
                         std::to_string(limit) + " byte limit");
}

Error budget_rejected(std::string_view message) {
    return Error::budget("host-visible atmosphere LUT budget rejected: " + std::string(message));
}

// The message completes the sentence, so it should name the unsupported thing and not be a
// sentence of its own.
Error unsupported_by_bank(std::string_view message) {
    return Error::unsupported("precomputed atmosphere bank does not support " + std::string(message));
}

}  // namespace qv::render::atmosphere
