// The camera's 4 x 4 single-precision matrix: the engine's one matrix type
// (foundation/math), column-major as the shaders read it.
#pragma once

#include "foundation/math/matrix.hpp"

namespace qv::render::camera {

using foundation::math::Mat4;

}  // namespace qv::render::camera
