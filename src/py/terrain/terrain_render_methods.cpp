#include "py/terrain/terrain_render_methods.hpp"

#include <optional>
#include <vector>

#include "frames/frame.hpp"
#include "lighting/ibl_wrapper.hpp"
#include "material/material_set.hpp"
#include "py/arguments.hpp"
#include "py/certified_render.hpp"
#include "py/exceptions.hpp"
#include "py/frames/frame_objects.hpp"
#include "py/terrain/terrain_cache_support.hpp"
#include "py/terrain/terrain_params_object.hpp"
#include "terrain_renderer/offline_session.hpp"
#include "terrain_renderer/one_shot.hpp"

namespace qv::py::terrain {

namespace {

using FloatRows = pyb::array_t<float, pyb::array::c_style | pyb::array::forcecast>;

// A two-dimensional float32 array as row-major floats (copied only when its
// layout or byte order needs it); `rows` keeps the values alive.
terrain_renderer::FloatGrid float_grid(const pyb::handle& value, const char* name, FloatRows& rows) {
    const pyb::array array = float32_array_argument(value, name);
    if (array.ndim() != 2)
        throw pyb::type_error(std::string("argument '") + name + "' must have two dimensions, not " +
                              std::to_string(array.ndim()));
    rows = row_major_floats(array);
    return {.values = {rows.data(), static_cast<std::size_t>(rows.size())},
            .rows = static_cast<std::uint32_t>(rows.shape(0)),
            .columns = static_cast<std::uint32_t>(rows.shape(1))};
}

[[noreturn]] void rendering_failed(const Error& error) {
    raise_exception(PyExc_RuntimeError, "Rendering failed: " + error.full_text());
}

}  // namespace

pyb::object render_terrain_pbr_pom(terrain_renderer::TerrainRenderer& renderer, const pyb::object& material_set,
                                   const pyb::object& env_maps, const pyb::object& params,
                                   const pyb::object& heightmap, const pyb::object& target,
                                   const pyb::object& water_mask, const pyb::object& time_seconds,
                                   const pyb::object& certificate, const pyb::object& cache) {
    // Every call starts from an empty report, whatever happens next.
    renderer.set_last_cache_report({});
    unwrap(terrain_renderer::refuse_while_offline_session_active(renderer.scene()), ErrorText::Bare);

    const auto& materials = instance_argument<material::MaterialSet>(material_set, "material_set", "MaterialSet");
    const auto& environment = instance_argument<lighting::IBL>(env_maps, "env_maps", "IBL");
    const auto& settings = instance_argument<TerrainRenderParams>(params, "params", "TerrainRenderParams");
    FloatRows height_rows, water_rows;
    const terrain_renderer::FloatGrid heights = float_grid(heightmap, "heightmap", height_rows);
    std::optional<terrain_renderer::FloatGrid> water;
    if (!water_mask.is_none()) water = float_grid(water_mask, "water_mask", water_rows);
    const float time = float_argument(time_seconds, "time_seconds");

    if (!target.is_none())
        raise_exception(PyExc_RuntimeError,
                        "Custom render targets not yet supported. Use target=None for offscreen rendering.");

    // A certified render never reads or writes the pass cache.
    const CertificateRequest request = CertificateRequest::from_argument(certificate);
    std::optional<terrain_renderer::OneShotCache> cached;
    if (!cache.is_none() && !request.wanted()) {
        if (auto refused = terrain_renderer::check_cacheable(settings.native); !refused)
            raise_exception(PyExc_RuntimeError, refused.error().message());
        terrain_renderer::OneShotCache made;
        made.root = path_argument(cache, "cache");
        SettingsJsonRecords records = settings_json_records(settings.python->python_object);
        made.settings_json = std::move(records.settings);
        made.shadow_json = std::move(records.shadow);
        cached.emplace(std::move(made));
    }

    const terrain_renderer::OneShotRender render{
        .material_set = &materials,
        .environment = &environment,
        .params = &settings.native,
        .heightmap = heights,
        .water_mask = water,
        .time_seconds = time,
        .cache = cached ? &*cached : nullptr,
    };
    auto frame = terrain_renderer::render_one_shot(renderer.scene(), render);
    if (!frame) rendering_failed(frame.error());
    renderer.set_last_cache_report(
        terrain_cache::TerrainCacheReport::from_graph(std::move(frame->cache_report), frame->graph_submissions));

    request.emit();
    const terrain_renderer::TerrainScene& scene = renderer.scene();
    return frame_to_python(
        frames::Frame(scene.device(), scene.queue(), frame->output, frame->width, frame->height, frame->format));
}

pyb::dict last_cache_report(const terrain_renderer::TerrainRenderer& renderer) {
    return cache_report_dict(renderer.last_cache_report());
}

}  // namespace qv::py::terrain
