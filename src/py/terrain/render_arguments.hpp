// The arguments the terrain renderer's frame methods share, converted in
// the order of their signatures: the material set, the environment maps,
// the settings, the heightmap and water mask as row-major float grids, the
// frame time.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <optional>

#include "render/lighting/gpu/ibl_wrapper.hpp"
#include "render/material/material_set.hpp"
#include "py/arguments.hpp"
#include "py/terrain/terrain_params_object.hpp"
#include "terrain/renderer/one_shot.hpp"

namespace qv::py::terrain {

namespace pyb = pybind11;

using FloatRows = pyb::array_t<float, pyb::array::c_style | pyb::array::forcecast>;

// A two-dimensional float32 array as row-major floats (copied only when its
// layout or byte order needs it); `rows` keeps the values alive.
qv::terrain::renderer::FloatGrid float_grid(const pyb::handle& value, const char* name, FloatRows& rows);
// The heightmap the same way, refused first (ValueError) when the scene's
// device cannot hold it as a texture: a strided or broadcast view costs
// nothing until it is copied, so the refusal comes before the copy.
qv::terrain::renderer::FloatGrid heightmap_grid(const qv::terrain::renderer::TerrainScene& scene, const pyb::handle& value,
                                           FloatRows& rows);

// The arguments the frame methods take (the offline session has no time:
// a null handle leaves it 0), the heightmap checked against the scene's
// device; the arrays stay borrowed (or copied) for the object's life.
struct RenderArguments {
    const render::material::MaterialSet& materials;
    const render::lighting::IBL& environment;
    const TerrainRenderParams& settings;
    FloatRows height_rows, water_rows;
    qv::terrain::renderer::FloatGrid heights;
    std::optional<qv::terrain::renderer::FloatGrid> water;
    float time = 0.0f;

    RenderArguments(const qv::terrain::renderer::TerrainScene& scene, const pyb::object& material_set,
                    const pyb::object& env_maps, const pyb::object& params, const pyb::object& heightmap,
                    const pyb::object& water_mask, const pyb::handle& time_seconds = pyb::handle())
        : materials(instance_argument<render::material::MaterialSet>(material_set, "material_set", "MaterialSet")),
          environment(instance_argument<render::lighting::IBL>(env_maps, "env_maps", "IBL")),
          settings(instance_argument<TerrainRenderParams>(params, "params", "TerrainRenderParams")),
          heights(heightmap_grid(scene, heightmap, height_rows)) {
        if (!water_mask.is_none()) water = float_grid(water_mask, "water_mask", water_rows);
        if (time_seconds) time = float_argument(time_seconds, "time_seconds");
    }
    RenderArguments(const RenderArguments&) = delete;
    RenderArguments& operator=(const RenderArguments&) = delete;

    qv::terrain::renderer::OneShotRender render() const {
        return {.material_set = &materials,
                .environment = &environment,
                .params = &settings.native,
                .heightmap = heights,
                .water_mask = water,
                .time_seconds = time};
    }
};


}  // namespace qv::py::terrain
