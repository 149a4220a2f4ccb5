#include "geo/summit/everest_summit.hpp"
#include "geo/vertical_datum/earth_geoid.hpp"

namespace qv::geo::summit {

// The engine's own degree-120 EGM96 synthesis at the summit.
Result<double> summit_geoid_undulation() {
    return vertical_datum::undulation_deg(kSummitLatitudeDeg, kSummitLongitudeDeg);
}

}  // namespace qv::geo::summit
