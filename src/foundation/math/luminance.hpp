// Rec. 709 luminance of linear RGB in single precision. The sum runs red,
// green, blue, left to right: measures that pin their numbers depend on
// that order.
#pragma once

namespace qv::foundation::math {

constexpr float rec709_luminance(float r, float g, float b) noexcept {
    return 0.2126f * r + 0.7152f * g + 0.0722f * b;
}

}  // namespace qv::foundation::math
