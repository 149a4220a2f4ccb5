// TerrainSpike's colour overlay: the colour mosaic draped over the grid and
// the streaming step that fills it from the overlay loader.
#include "py/arguments.hpp"
#include "py/call_borrow.hpp"
#include "py/terrain_spike/terrain_spike_methods.hpp"

namespace qv::py {

namespace pyb = pybind11;

namespace {

using terrain_spike::SpikeRenderer;

void enable_overlay_mosaic(SpikeRenderer& r, const pyb::object& tile_px, const pyb::object& tiles_x,
                           const pyb::object& tiles_y, const pyb::object& srgb, const pyb::object& filter_linear) {
    height_streaming::ColorMosaicConfig config;
    config.tile_px = u32_argument(tile_px, "tile_px");
    config.tiles_x = u32_argument(tiles_x, "tiles_x");
    config.tiles_y = u32_argument(tiles_y, "tiles_y");
    const bool encoded = srgb.is_none() ? true : bool_argument(srgb, "srgb");
    const bool linear = filter_linear.is_none() ? true : bool_argument(filter_linear, "filter_linear");
    unwrap_runtime(r.enable_overlay_mosaic(config, encoded, linear));
}

pyb::list stream_tiles_to_overlay_mosaic_at_lod(SpikeRenderer& r, const pyb::object& camera_pos,
                                                const pyb::object& camera_dir, const pyb::object& lod,
                                                const pyb::object& fov_deg, const pyb::object& aspect,
                                                const pyb::object& near, const pyb::object& far,
                                                const pyb::object& max_uploads) {
    const StreamStepArguments a =
        stream_step_arguments(camera_pos, camera_dir, lod, fov_deg, aspect, near, far, max_uploads);
    return tile_list(unwrap_runtime(r.stream_overlay_tiles(a.camera, a.lod, a.max_uploads)));
}

}  // namespace

void add_terrain_spike_overlay_methods(TerrainSpikeClass& cls) {
    cls.def("enable_overlay_mosaic", borrowed(&enable_overlay_mosaic), pyb::arg("tile_px"), pyb::arg("tiles_x"),
            pyb::arg("tiles_y"), pyb::arg("srgb") = pyb::none(), pyb::arg("filter_linear") = pyb::none(),
            "enable_overlay_mosaic($self, tile_px, tiles_x, tiles_y, srgb=True, filter_linear=True)\n--\n\n");
    cls.def("stream_tiles_to_overlay_mosaic_at_lod", borrowed(&stream_tiles_to_overlay_mosaic_at_lod), pyb::arg("camera_pos"),
            pyb::arg("camera_dir"), pyb::arg("lod"), pyb::arg("fov_deg") = pyb::none(),
            pyb::arg("aspect") = pyb::none(), pyb::arg("near") = pyb::none(), pyb::arg("far") = pyb::none(),
            pyb::arg("max_uploads") = pyb::none(),
            "stream_tiles_to_overlay_mosaic_at_lod($self, camera_pos, camera_dir, lod, fov_deg=45.0, aspect=1.0, "
            "near=0.1, far=1000.0, max_uploads=8)\n--\n\n");
}

}  // namespace qv::py
