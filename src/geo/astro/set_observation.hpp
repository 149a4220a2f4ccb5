// Computing and publishing the sky observation for an instant and a place:
// the seven bodies, the Moon's phase and every catalogue star, frozen into
// an ObservationSnapshot with a process-wide revision and published in the
// process-wide slot for the viewer and the night-sky overlay.
#pragma once

#include <cstdint>
#include <span>

#include "geo/astro/astro_error.hpp"
#include "geo/astro/observation_snapshot.hpp"
#include "geo/astro/observer.hpp"
#include "geo/astro/star_catalog.hpp"
#include "geo/astro/utc_date_time.hpp"

namespace qv::geo::astro::observation {

// Where the stars come from: the embedded catalogue, or a replacement a test
// gives to show what a failing catalogue does.
using CatalogSource = AstroResult<std::span<const catalog::CatalogStar>> (*)();

// Builds the snapshot and publishes it; returns the same snapshot. The
// revision is taken (a sequentially consistent increment of the process's
// counter) once the seven bodies are known, so concurrent callers get
// distinct revisions, and a call that fails after that point leaves a gap.
// The computation runs without locks; publishing is one exchange under the
// slot's write lock, and the snapshot published last wins even when its
// revision is not the highest. A failed call publishes nothing: the slot
// keeps what it held. The observer is not checked here (callers that take it
// from outside do).
AstroResult<SnapshotRef> set_observation(const UtcDateTime& utc, const Observer& observer,
                                         CatalogSource stars = &catalog::bright_star_catalog);

}  // namespace qv::geo::astro::observation
