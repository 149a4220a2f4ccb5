// The one error type of the spectral atmosphere: configuration refusals,
// size overflows, the host-memory limit, ledger refusals and configurations
// the shipped bank cannot serve. Its display texts are part of the
// engine's messages.
#pragma once

#include <cstdint>
#include <string>

#include "core/result.hpp"

namespace qv::atmosphere {

class AtmosphereError {
public:
    enum class Kind : std::uint8_t { InvalidConfig, DimensionsOverflow, PayloadTooLarge, BudgetRejected, UnsupportedByBank };

    static AtmosphereError invalid_config(std::string message);
    static AtmosphereError dimensions_overflow();
    static AtmosphereError payload_too_large(std::uint64_t bytes, std::uint64_t limit);
    static AtmosphereError budget_rejected(std::string message);
    static AtmosphereError unsupported_by_bank(std::string message);

    Kind kind() const noexcept { return kind_; }
    // The variant's payload text (empty for the two numeric variants).
    const std::string& message() const noexcept { return message_; }
    std::uint64_t bytes() const noexcept { return bytes_; }
    std::uint64_t limit() const noexcept { return limit_; }
    // "invalid atmosphere configuration: ...", "atmosphere LUT payload
    // requires N bytes, over the L byte limit", ...
    std::string display() const;

private:
    AtmosphereError(Kind kind, std::string message, std::uint64_t bytes = 0, std::uint64_t limit = 0)
        : kind_(kind), message_(std::move(message)), bytes_(bytes), limit_(limit) {}

    Kind kind_;
    std::string message_;
    std::uint64_t bytes_;
    std::uint64_t limit_;
};

template <class T>
using AtmosphereResult = Result<T, AtmosphereError>;

// Shorthand for the most common refusal.
inline Unexpected<AtmosphereError> invalid(std::string message) {
    return unexpected(AtmosphereError::invalid_config(std::move(message)));
}

}  // namespace qv::atmosphere
