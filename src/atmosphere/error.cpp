/*
 * Builds each kind of atmosphere failure through its own factory and turns it into text on demand.
 * The factories store only the raw parts, a message or two byte counts, and display() puts the
 * fixed wording around them, so message() alone lacks the prefix that says what went wrong.
 */
#include "atmosphere/error.hpp"

namespace qv::atmosphere {

AtmosphereError AtmosphereError::invalid_config(std::string message) {
    return AtmosphereError(Kind::InvalidConfig, std::move(message));
}

AtmosphereError AtmosphereError::dimensions_overflow() { return AtmosphereError(Kind::DimensionsOverflow, {}); }

AtmosphereError AtmosphereError::payload_too_large(std::uint64_t bytes, std::uint64_t limit) {
    return AtmosphereError(Kind::PayloadTooLarge, {}, bytes, limit);
}

AtmosphereError AtmosphereError::budget_rejected(std::string message) {
    return AtmosphereError(Kind::BudgetRejected, std::move(message));
}

AtmosphereError AtmosphereError::unsupported_by_bank(std::string message) {
    return AtmosphereError(Kind::UnsupportedByBank, std::move(message));
}

std::string AtmosphereError::display() const {
    switch (kind_) {
        case Kind::InvalidConfig: return "invalid atmosphere configuration: " + message_;
        case Kind::DimensionsOverflow: return "atmosphere LUT dimensions overflow";
        case Kind::PayloadTooLarge:
            return "atmosphere LUT payload requires " + std::to_string(bytes_) + " bytes, over the " +
                   std::to_string(limit_) + " byte limit";
        case Kind::BudgetRejected: return "host-visible atmosphere LUT budget rejected: " + message_;
        case Kind::UnsupportedByBank: return "precomputed atmosphere bank does not support " + message_;
    }
    // The switch covers every enumerator, so only a value outside them gets here; the line keeps a
    // return on that path too.
    return message_;
}

}  // namespace qv::atmosphere
