// Why a certified computation refused: the only error value of the geometry
// certification code. A refusal carries no text; callers turn the kind into
// their own outcome.
#pragma once

#include <cstdint>
#include <ostream>
#include <string_view>

#include "foundation/core/result.hpp"

namespace qv::trace::geometry_cert {

enum class Uncertifiable : std::uint8_t {
    InvalidInput = 0,
    UnresolvedRoot = 1,
    CoincidentEvent = 2,
    FirstHit = 3,
    Camera = 4,
    Density = 5,
    Memory = 6,
};

// The kind's name exactly as written above ("UnresolvedRoot").
std::string_view uncertifiable_name(Uncertifiable kind) noexcept;
std::ostream& operator<<(std::ostream& out, Uncertifiable kind);

template <class T>
using CertResult = ::qv::Result<T, Uncertifiable>;

inline ::qv::Unexpected<Uncertifiable> refuse(Uncertifiable kind = Uncertifiable::UnresolvedRoot) {
    return ::qv::Unexpected<Uncertifiable>{kind};
}

}  // namespace qv::trace::geometry_cert
