/*
 * Defines the virtual destructor that families are deleted through, out of line.
 */
#include "scene/raster/gpu/scene_family.hpp"

namespace qv::scene {

SceneFamily::~SceneFamily() = default;

}  // namespace qv::scene
