/*
 * Maps a refusal kind to its fixed name, which the stream operator prints.
 */
#include "trace/geometry_cert/uncertifiable.hpp"

namespace qv::trace::geometry_cert {

std::string_view uncertifiable_name(Uncertifiable kind) noexcept {
    switch (kind) {
        case Uncertifiable::InvalidInput: return "InvalidInput";
        case Uncertifiable::UnresolvedRoot: return "UnresolvedRoot";
        case Uncertifiable::CoincidentEvent: return "CoincidentEvent";
        case Uncertifiable::FirstHit: return "FirstHit";
        case Uncertifiable::Camera: return "Camera";
        case Uncertifiable::Density: return "Density";
        case Uncertifiable::Memory: return "Memory";
    }
    // Reached only by a value that matches no enumerator, such as a cast from 7; the switch has no
    // default, so compilers can warn about a missing case.
    return "Unknown";
}

std::ostream& operator<<(std::ostream& out, Uncertifiable kind) { return out << uncertifiable_name(kind); }

}  // namespace qv::trace::geometry_cert
