// The march thicknesses of the reflection thickness ablation, from the
// thickness the viewer had when the capture started: the baseline (the
// viewer's own, or 0.08 when it has none that is positive) and a thin one
// of 15 % of it, never below 0.005. Both are given as computed, for the
// capture's line; what is rendered, and put back, is limited to 0 ... 1.
#pragma once

namespace qv::viewer::capture {

struct AblationThickness {
    float baseline = 0.0f;
    float thin = 0.0f;
};

AblationThickness ablation_thickness(float start) noexcept;

// A thickness as the march is given it: limited to 0 ... 1 (NaN gives 0).
float marched_thickness(float thickness) noexcept;

}  // namespace qv::viewer::capture
