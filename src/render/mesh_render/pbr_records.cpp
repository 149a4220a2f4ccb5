#include "render/mesh_render/pbr_records.hpp"

#include <cmath>

#include "foundation/math/inverse.hpp"

namespace qv::mesh_render {

bool invert(const Mat4f& m, Mat4f& inverse) noexcept {
    // The cofactor inverse in double precision, narrowed only at the end.
    const auto wide = math::invert(math::convert<double>(m));
    if (!wide) return false;
    Mat4f out{};
    for (int i = 0; i < 16; ++i) {
        const float value = static_cast<float>(wide->m[i]);
        if (!std::isfinite(value)) return false;
        out[i] = value;
    }
    inverse = out;
    return true;
}

}  // namespace qv::mesh_render
