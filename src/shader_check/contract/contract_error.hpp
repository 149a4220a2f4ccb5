// The error of reading a proof contract or the ledger of unproven shaders:
// a message and, for the errors that wrap another, the wrapped one's message
// as the cause. Only the message reaches a verdict; the cause explains it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "foundation/core/result.hpp"

namespace qv::shader_check::contract {

struct ContractError {
    std::string message;
    std::optional<std::string> cause;
    friend bool operator==(const ContractError&, const ContractError&) = default;
};

template <class T>
using ContractResult = Result<T, ContractError>;

inline Unexpected<ContractError> contract_failure(std::string message) {
    return Unexpected<ContractError>{ContractError{std::move(message), std::nullopt}};
}

inline Unexpected<ContractError> contract_failure(std::string message, std::string cause) {
    return Unexpected<ContractError>{ContractError{std::move(message), std::move(cause)}};
}

inline Unexpected<ContractError> pass_on(ContractError&& error) { return Unexpected<ContractError>{std::move(error)}; }

// Whole days since 1970-01-01 UTC: the day a contract is read on.
using DayNumber = std::int64_t;

}  // namespace qv::shader_check::contract
