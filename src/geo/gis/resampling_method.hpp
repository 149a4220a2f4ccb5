// How resampling, alignment and reprojection interpolate pixels, as the
// caller names it.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "geo/gis/gis_error.hpp"

namespace qv::geo::gis {

class ResamplingMethod {
public:
    enum Value : std::uint8_t { Nearest, Bilinear };

    constexpr ResamplingMethod(Value value) : value_(value) {}
    constexpr operator Value() const { return value_; }

    // The method a caller's text names: trimmed of Unicode white space and
    // compared after lower-casing A-Z, so " Bilinear " and "NEAREST" pass.
    // No text or a blank one is ResamplingRequired: there is no default, the
    // caller must choose; any other name is UnsupportedResamplingMethod.
    static GisResult<ResamplingMethod> parse(std::optional<std::string_view> text);

    // "nearest" or "bilinear".
    std::string_view name() const noexcept;

private:
    Value value_;
};

}  // namespace qv::geo::gis
