// The one error of the astronomy code. Its texts are what callers, and in
// the end Python users, read, so each kind has a fixed wording; the two
// kinds that carry a name (the body asked for, the embedded table or check
// that failed) put it at the end.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "foundation/core/result.hpp"

namespace qv::geo::astro {

class AstroError {
public:
    enum class Kind : std::uint8_t { InvalidUtc, DateOutOfRange, InvalidObserver, UnsupportedBody, InvalidData };

    static AstroError invalid_utc() { return {Kind::InvalidUtc, {}}; }
    static AstroError date_out_of_range() { return {Kind::DateOutOfRange, {}}; }
    static AstroError invalid_observer() { return {Kind::InvalidObserver, {}}; }
    static AstroError unsupported_body(std::string name) { return {Kind::UnsupportedBody, std::move(name)}; }
    // `name` is the embedded table or the check that failed
    // ("vsop87d.bin", "leap_seconds.dat", ...).
    static AstroError invalid_data(std::string name) { return {Kind::InvalidData, std::move(name)}; }

    Kind kind() const noexcept { return kind_; }
    // The body name or table name the error carries; empty for the others.
    const std::string& detail() const noexcept { return detail_; }
    // "invalid UTC date/time", "ephemeris date must be within 2000–2050",
    // "invalid WGS84 observer coordinates", "unsupported astronomical body:
    // NAME", "invalid committed astronomical data: NAME".
    std::string message() const;

    friend bool operator==(const AstroError&, const AstroError&) = default;

private:
    AstroError(Kind kind, std::string detail) : kind_(kind), detail_(std::move(detail)) {}
    Kind kind_;
    std::string detail_;
};

template <class T>
using AstroResult = qv::Result<T, AstroError>;

}  // namespace qv::geo::astro
