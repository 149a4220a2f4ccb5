// The camera that sees the world mirrored in the reflection plane: placed
// at the mirror image of the real eye, looking along the mirrored viewing
// direction. Rendering the world through it and looking its image up by
// projecting points of the plane through it again puts each reflection
// where the real camera sees it.
#pragma once

#include "render/camera/mat4.hpp"
#include "foundation/core/error.hpp"
#include "render/planar_reflection/reflection_uniforms.hpp"

namespace qv::render::planar_reflection {

struct MirroredCamera {
    render::camera::Mat4 view;
    Vec3 eye{};         // the real camera's position
    Vec3 mirrored_eye{};
};

// `view` is a rigid world-to-view matrix (camera looking along −z, column
// vectors); `plane` an equation (a, b, c, d) with a non-zero normal of any
// length. The mirrored camera's up is the real camera's up mirrored in the
// plane: it is never zero and always square to the mirrored viewing
// direction, whatever the plane (world up would vanish for a level plane,
// the common case), and the mirrored frustum is then exactly the mirror
// image of the real one. A view or plane that is not finite, or a plane
// without a normal, is refused (InvalidArgument).
Result<MirroredCamera> mirrored_camera(const render::camera::Mat4& view, const Vec4& plane);

// Fills the block for the mirrored pass of a frame seen through `view` and
// `projection`: the mirrored view, the same projection, the real eye.
Result<void> aim_reflection(PlanarReflectionUniforms& uniforms, const render::camera::Mat4& view,
                            const render::camera::Mat4& projection);

// The mirror image of a point in the plane (a, b, c, d), normal of any
// non-zero length.
Vec3 mirror_point(const Vec4& plane, const Vec3& point) noexcept;

}  // namespace qv::render::planar_reflection
