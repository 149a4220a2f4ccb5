// The vector store's records as the vector renderers read them: the
// positions and the few style values they draw with.
#pragma once

#include <array>

#include "vector/store/vector_definitions.hpp"

namespace qv::vector_render {

using Rgba = std::array<float, 4>;
using Point2 = vector::store::VectorPoint;
using DrawStyle = vector::store::VectorStyle;
using vector::store::PointDef;
using vector::store::PolylineDef;

}  // namespace qv::vector_render
