// The vector store's records as the vector renderers read them: the
// positions and the few style values they draw with.
#pragma once

#include <array>

#include "vector/store/vector_definitions.hpp"

namespace qv::render::vector {

using Rgba = std::array<float, 4>;
using Point2 = qv::vector::store::VectorPoint;
using DrawStyle = qv::vector::store::VectorStyle;
using qv::vector::store::PointDef;
using qv::vector::store::PolylineDef;

}  // namespace qv::render::vector
