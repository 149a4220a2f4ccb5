// What the geometry stage had to draw with: the effects manager, the
// geometry pipeline, its camera buffer, a mesh vertex buffer, the depth
// target and the geometry bind group layout.
#pragma once

namespace qv::viewer {

struct GateFlags {
    bool gi = false;
    bool pipe = false;
    bool cam = false;
    bool vb = false;
    bool z = false;
    bool bgl = false;
    bool all() const noexcept { return gi && pipe && cam && vb && z && bgl; }
};

}  // namespace qv::viewer
