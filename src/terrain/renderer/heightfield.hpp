// The two compute passes that derive lighting terms from the height field
// alone (horizon-based ambient occlusion and sun visibility): their size
// for a render, their workgroups and the sun visibility's modes, for a
// caller that runs the same kernels over its own height field.
#pragma once

#include "terrain/renderer/passes/heightfield/heightfield_passes.hpp"
