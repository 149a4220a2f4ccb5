#include "geo/summit/everest_summit.hpp"
#include "geo/vertical_datum/earth_geoid.hpp"

namespace qv::geo {

// The engine's own degree-120 EGM96 synthesis at the summit.
Result<double> summit_geoid_undulation() {
    return geoid::undulation_deg(kSummitLatitudeDeg, kSummitLongitudeDeg);
}

}  // namespace qv::geo
