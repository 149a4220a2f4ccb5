/*
 * Refuses each areoid request with the same Unsupported error, whatever the coordinates, which go
 * unused.
 */
#include "geo/vertical_datum/areoid.hpp"

namespace qv::geo::vertical_datum {

Result<double> areoid_undulation_deg(double /*latitude_deg*/, double /*longitude_deg*/) {
    return unexpected(Error::unsupported("areoid_unavailable: the Mars areoid coefficients are not shipped with this build"));
}

}  // namespace qv::geo::vertical_datum
