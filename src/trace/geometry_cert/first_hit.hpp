// Whether the shadow ray of a receiver at one slice position is blocked by
// the terrain, proven by walking the ray through every cell's slab and
// scanning the gap over the part certainly above that cell.
#pragma once

#include <optional>

#include "trace/geometry_cert/shadow_events.hpp"

namespace qv::trace::geometry_cert {

struct AxisSpan {
    Iv entry, exit;
};

// The ray parameters at which the ray enters and leaves the slab between
// the grid lines g0 and g1 of one axis; nullopt when it never lies there.
CertResult<std::optional<AxisSpan>> axis_span(Iv o, Iv g0, Iv g1, double w, double t_min, double t_max);

// true: blocked, false: clear, or FirstHit when neither can be proven.
CertResult<bool> classify_first_hit(const SliceContext& context, double p);

}  // namespace qv::trace::geometry_cert
