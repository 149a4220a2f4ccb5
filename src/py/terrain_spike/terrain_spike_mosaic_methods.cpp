// TerrainSpike's GPU height mosaic, its page table, and the streaming step
// that fills the mosaic with the tiles a camera sees.
#include <string>

#include "py/arguments.hpp"
#include "py/call_borrow.hpp"
#include "py/exceptions.hpp"
#include "py/terrain_spike/terrain_spike_methods.hpp"

namespace qv::py::terrain_spike {

namespace pyb = pybind11;

namespace {

using qv::terrain::spike::SpikeRenderer;

// Converts Python arguments to plain values, calls the renderer and unwraps its result with
// unwrap_runtime. Optional arguments arrive as None and get their working defaults in these
// functions, not in the pybind11 signature. Enabling methods are wrapped by borrowed, while the
// streaming step takes its ExclusiveBorrow inside a lambda. That lambda comes from
// def_stream_step, which takes the renderer's member function as a parameter, so one body serves
// the height stream here and the colour overlay's stream too.
void enable_height_mosaic(SpikeRenderer& r, const pyb::object& tile_px, const pyb::object& tiles_x,
                          const pyb::object& tiles_y, const pyb::object& fixed_lod, const pyb::object& filter_linear) {
    qv::terrain::height_streaming::HeightMosaicConfig config;
    config.tile_px = u32_argument(tile_px, "tile_px");
    config.tiles_x = u32_argument(tiles_x, "tiles_x");
    config.tiles_y = u32_argument(tiles_y, "tiles_y");
    // None leaves fixed_lod at the value HeightMosaicConfig gives it by default.
    if (!fixed_lod.is_none()) config.fixed_lod = u32_argument(fixed_lod, "fixed_lod");
    const bool linear = filter_linear.is_none() ? true : bool_argument(filter_linear, "filter_linear");
    unwrap_runtime(r.enable_height_mosaic(config, linear));
}

// The values one streaming step needs after conversion. stream_step_arguments overwrites both
// initial values below, so a changed default for max_uploads has to be made there as well.
struct StreamStepArguments {
    geo::height_tiles::TileCamera camera;
    std::uint32_t lod = 0;
    std::size_t max_uploads = 8;
};

// Converts in parameter order, so when several arguments are bad the leftmost one is reported.
StreamStepArguments stream_step_arguments(const pyb::object& camera_pos, const pyb::object& camera_dir,
                                          const pyb::object& lod, const pyb::object& fov_deg,
                                          const pyb::object& aspect, const pyb::object& near,
                                          const pyb::object& far, const pyb::object& max_uploads) {
    StreamStepArguments a;
    a.camera.position = float3_tuple_argument(camera_pos, "camera_pos");
    // Direction, field of view, aspect and near do not decide visibility;
    // they are read so that a bad value is refused.
    float3_tuple_argument(camera_dir, "camera_dir");
    a.lod = u32_argument(lod, "lod");
    if (!fov_deg.is_none()) float_argument(fov_deg, "fov_deg");
    if (!aspect.is_none()) float_argument(aspect, "aspect");
    if (!near.is_none()) float_argument(near, "near");
    a.camera.far = far.is_none() ? 1000.0f : float_argument(far, "far");
    // Only None means the default of 8; an explicit 0 is passed on as 0.
    a.max_uploads = static_cast<std::size_t>(max_uploads.is_none() ? 8u : u64_argument(max_uploads, "max_uploads"));
    return a;
}

}  // namespace

// The text up to the "--" line is the form CPython reads as a signature. pybind11 copies the
// string, so doc need only live until cls.def returns.
void def_stream_step(TerrainSpikeClass& cls, const char* name, StreamStep step) {
    const std::string doc = std::string(name) +
                            "($self, camera_pos, camera_dir, lod, fov_deg=45.0, aspect=1.0, near=0.1, far=1000.0, "
                            "max_uploads=8)\n--\n\n";
    cls.def(
        name,
        [step](SpikeRenderer& r, const pyb::object& camera_pos, const pyb::object& camera_dir, const pyb::object& lod,
               const pyb::object& fov_deg, const pyb::object& aspect, const pyb::object& near, const pyb::object& far,
               const pyb::object& max_uploads) {
            // Held until the lambda returns, so the arguments are converted and the result list is
            // built while the renderer is borrowed.
            ExclusiveBorrow borrow(&r);
            const StreamStepArguments a =
                stream_step_arguments(camera_pos, camera_dir, lod, fov_deg, aspect, near, far, max_uploads);
            pyb::list out;
            // The ids become (lod, x, y) tuples in the order the renderer returned them.
            for (const geo::height_tiles::TileId& id : unwrap_runtime((r.*step)(a.camera, a.lod, a.max_uploads)))
                out.append(pyb::make_tuple(id.lod, id.x, id.y));
            return out;
        },
        pyb::arg("camera_pos"), pyb::arg("camera_dir"), pyb::arg("lod"), pyb::arg("fov_deg") = pyb::none(),
        pyb::arg("aspect") = pyb::none(), pyb::arg("near") = pyb::none(), pyb::arg("far") = pyb::none(),
        pyb::arg("max_uploads") = pyb::none(), doc.c_str());
}

void add_terrain_spike_mosaic_methods(TerrainSpikeClass& cls) {
    cls.def("enable_height_mosaic", borrowed(&enable_height_mosaic), pyb::arg("tile_px"), pyb::arg("tiles_x"),
            pyb::arg("tiles_y"), pyb::arg("fixed_lod") = pyb::none(), pyb::arg("filter_linear") = pyb::none(),
            "enable_height_mosaic($self, tile_px, tiles_x, tiles_y, fixed_lod=None, filter_linear=True)\n--\n\n");
    // The unary plus turns the captureless lambda into a plain function pointer, the same kind of
    // argument that enable_height_mosaic gives to borrowed.
    cls.def("enable_page_table", borrowed(+[](SpikeRenderer& r) { unwrap_runtime(r.enable_page_table()); }),
            "enable_page_table($self)\n--\n\n");
    def_stream_step(cls, "stream_tiles_to_height_mosaic_at_lod", &SpikeRenderer::stream_height_tiles);
}

}  // namespace qv::py::terrain_spike
