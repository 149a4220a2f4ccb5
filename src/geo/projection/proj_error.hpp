// The error of every projection and geocentric conversion: refused input or
// definition (Domain), an iteration that ran out of steps (Convergence), or
// a coordinate system the caller cannot serve (Unsupported, for the CRS
// layer's own use). Each carries one message; the display text puts the
// kind's lead in front of it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "foundation/core/result.hpp"

namespace qv::geo::projection {

class ProjError {
public:
    enum class Kind : std::uint8_t { Domain, Convergence, Unsupported };

    static ProjError domain(std::string message) { return {Kind::Domain, std::move(message)}; }
    static ProjError convergence(std::string message) { return {Kind::Convergence, std::move(message)}; }
    static ProjError unsupported(std::string message) { return {Kind::Unsupported, std::move(message)}; }
    // The Domain error of a forward operation refusing its input:
    // "{projection} input out of range: lon={lon}, lat={lat}", the numbers
    // in plain decimal notation.
    static ProjError input_out_of_range(std::string_view projection, double lon_deg, double lat_deg);

    Kind kind() const noexcept { return kind_; }
    const std::string& message() const noexcept { return message_; }
    // "projection domain error: ...", "projection failed to converge: ...",
    // "unsupported CRS: ...".
    std::string display() const;

    friend bool operator==(const ProjError&, const ProjError&) = default;

private:
    ProjError(Kind kind, std::string message) : kind_(kind), message_(std::move(message)) {}
    Kind kind_;
    std::string message_;
};

template <class T>
using ProjResult = qv::Result<T, ProjError>;

}  // namespace qv::geo::projection
