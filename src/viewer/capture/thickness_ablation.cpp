#include "viewer/capture/thickness_ablation.hpp"

#include <algorithm>

namespace qv::viewer::capture {

AblationThickness ablation_thickness(float start) noexcept {
    AblationThickness t;
    t.baseline = start > 0.0f ? start : 0.08f;
    const float thin = t.baseline * 0.15f;
    t.thin = thin > 0.005f ? thin : 0.005f;
    return t;
}

float marched_thickness(float thickness) noexcept {
    // max(NaN, 0) is NaN with std::max's argument order; compare explicitly.
    if (!(thickness > 0.0f)) return 0.0f;
    return std::min(thickness, 1.0f);
}

}  // namespace qv::viewer::capture
