// The stages of the smoke step that shape the flow by formula rather than
// by physics: wind, buoyancy and damping with the procedural turbulence and
// wind gusts, the wind-driven eddies behind the plume, and the break-up of
// the plume into holes and streaks. Used by the step alone.
#pragma once

#include "simulation/smoke/records.hpp"
#include "simulation/smoke/volume.hpp"

namespace qv::simulation::smoke::flow {

// The smoothstep (3 - 2t)·t² of t clamped to [0, 1].
inline float smooth01(float t) {
    const float c = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
    return (3.0f - 2.0f * c) * (c * c);
}

// The step's clock and counter as they were when it began.
struct StepClock {
    float time;
    float frame;
};

void apply_forces(SmokeVolume& volume, const SmokeStepSettings& settings, StepClock clock);
// Only with turbulence and a horizontal wind.
void apply_wind_eddies(SmokeVolume& volume, const SmokeStepSettings& settings, StepClock clock);
// Only with turbulence.
void break_up_plume(SmokeVolume& volume, const SmokeStepSettings& settings, StepClock clock);

// The horizontal wind speed, and whether it is enough to give a direction.
float horizontal_wind_speed(const SmokeStepSettings& settings);
bool has_horizontal_wind(const SmokeStepSettings& settings);

}  // namespace qv::simulation::smoke::flow
