/*
 * Turns an error's kind, plus its detail for two of them, into the text users read.
 */
#include "geo/astro/astro_error.hpp"

namespace qv::geo::astro {

std::string AstroError::message() const {
    switch (kind_) {
        case Kind::InvalidUtc:
            return "invalid UTC date/time";
        case Kind::DateOutOfRange:
            return "ephemeris date must be within 2000\u20132050";
        case Kind::InvalidObserver:
            return "invalid WGS84 observer coordinates";
        case Kind::UnsupportedBody:
            return "unsupported astronomical body: " + detail_;
        case Kind::InvalidData:
            return "invalid committed astronomical data: " + detail_;
    }
    return detail_;
}

}  // namespace qv::geo::astro
