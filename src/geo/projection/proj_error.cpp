/*
 * Builds the range error from its numbers and puts the lead chosen by the kind in front of the
 * stored message.
 */
#include "geo/projection/proj_error.hpp"

#include "foundation/util/number_text.hpp"

namespace qv::geo::projection {

ProjError ProjError::input_out_of_range(std::string_view projection, double lon_deg, double lat_deg) {
    return domain(std::string(projection) + " input out of range: lon=" + foundation::util::plain_number(lon_deg) +
                  ", lat=" + foundation::util::plain_number(lat_deg));
}

std::string ProjError::display() const {
    switch (kind_) {
        case Kind::Domain:
            return "projection domain error: " + message_;
        case Kind::Convergence:
            return "projection failed to converge: " + message_;
        case Kind::Unsupported:
            return "unsupported CRS: " + message_;
    }
    // Reached only by a value outside the enumerators; without a default, compilers can warn about
    // a new kind that has no lead.
    return message_;
}

}  // namespace qv::geo::projection
