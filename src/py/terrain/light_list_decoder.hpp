// The light list of TerrainRenderer.set_lights: a Python list of light
// dicts read into light records, with the key table, defaults and messages
// of terrain/renderer/light_list.hpp.
#pragma once

#include <pybind11/pybind11.h>

#include <string>
#include <vector>

#include "render/lighting/gpu/light_buffer.hpp"
#include "terrain/renderer/renderer.hpp"

namespace qv::py::terrain {

namespace pyb = pybind11;

// Not a list: RuntimeError "lights must be a list". The first item that
// fails raises RuntimeError "Failed to parse light {i}: {type}: {message}",
// {type} being ValueError for the parser's own messages and the conversion
// error's own type otherwise.
std::vector<render::lighting::Light> decode_light_list(const pyb::handle& lights);

// TerrainRenderer.set_lights: decodes the list, stores it as the override
// and uploads it; an upload failure raises RuntimeError "Failed to update
// lights: ..." with the override kept.
void set_lights(qv::terrain::renderer::TerrainRenderer& renderer, const pyb::handle& lights);

// TerrainRenderer.light_debug_info.
std::string light_debug_info(qv::terrain::renderer::TerrainRenderer& renderer);

}  // namespace qv::py::terrain
