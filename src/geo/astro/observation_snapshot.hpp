// One consistent picture of the sky for one instant and one place: the
// seven bodies, the Moon's phase and every catalogue star with its
// brightness and colour. Built once by set_observation, then shared
// read-only by reference counting between the threads that draw it.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "geo/astro/body.hpp"
#include "geo/astro/body_position.hpp"
#include "geo/astro/moon_phase.hpp"
#include "geo/astro/observer.hpp"
#include "geo/astro/utc_date_time.hpp"

namespace qv::geo::astro::observation {

struct ObservedStar {
    double azimuth_deg;   // from north through east, [0, 360)
    double altitude_deg;  // geometric; stars below the horizon are kept
    double flux;          // 3.19e-9 · 10^(−0.4·V)
    double sky_darkness;  // the snapshot's twilight darkness, the same for every star
    std::array<float, 3> color_linear;
    float v_mag;
};

struct BodyEntry {
    Body body;
    BodyPosition position;  // geometric altitude (no refraction)
};

struct ObservationSnapshot {
    std::uint64_t revision;  // 1 for the first of the process, then increasing
    UtcDateTime utc;
    Observer observer;
    std::array<BodyEntry, kBodies.size()> bodies;  // in the order of kBodies
    MoonPhase moon;
    std::vector<ObservedStar> stars;  // one per catalogue star, in catalogue order
};

using SnapshotRef = std::shared_ptr<const ObservationSnapshot>;

}  // namespace qv::geo::astro::observation
