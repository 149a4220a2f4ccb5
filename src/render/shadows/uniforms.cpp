/*
 * Builds the default uniform block, setting just the fields whose member initialisers differ from
 * the wanted start values.
 */
#include "render/shadows/uniforms.hpp"

namespace qv::render::shadows {

namespace {

constexpr foundation::math::Mat4 kIdentity = foundation::math::Mat4::identity();

}  // namespace

CsmUniforms CsmUniforms::defaults() noexcept {
    CsmUniforms u;
    u.light_direction = {0.0f, -1.0f, 0.0f, 0.0f};
    u.light_view = kIdentity;
    for (auto& cascade : u.cascades) {
        cascade.light_projection = kIdentity;
        cascade.light_view_proj = kIdentity;
    }
    // Both radii start at zero, with moment bias 0.0005 and light radius 1.
    u.technique_params = {0.0f, 0.0f, 0.0005f, 1.0f};
    return u;
}

}  // namespace qv::render::shadows
