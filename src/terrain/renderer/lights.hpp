// The terrain's light list as callers give it (TerrainRenderer.set_lights):
// light descriptions read into the records of the GPU list, and the override
// that replaces the settings' sun on every later frame.
#pragma once

#include "terrain/renderer/scene/light_list.hpp"
