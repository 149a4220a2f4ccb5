// TerrainSpike's colour overlay: the colour mosaic draped over the grid and
// the streaming step that fills it from the overlay loader.
#include "py/arguments.hpp"
#include "py/call_borrow.hpp"
#include "py/terrain_spike/terrain_spike_methods.hpp"

namespace qv::py::terrain_spike {

namespace pyb = pybind11;

namespace {

using qv::terrain::spike::SpikeRenderer;

// Fills a colour mosaic configuration from Python arguments and hands it to the renderer, with the
// two flags beside it instead of inside it. Streaming needs no conversion code here:
// def_stream_step is given the overlay's member function and supplies the borrow, the argument
// checks and the result list. A change to that helper therefore alters the height stream and the
// overlay stream together.
void enable_overlay_mosaic(SpikeRenderer& r, const pyb::object& tile_px, const pyb::object& tiles_x,
                           const pyb::object& tiles_y, const pyb::object& srgb, const pyb::object& filter_linear) {
    qv::terrain::height_streaming::ColorMosaicConfig config;
    config.tile_px = u32_argument(tile_px, "tile_px");
    config.tiles_x = u32_argument(tiles_x, "tiles_x");
    config.tiles_y = u32_argument(tiles_y, "tiles_y");
    // Both flags are on when omitted; only an explicit False turns one off.
    const bool encoded = srgb.is_none() ? true : bool_argument(srgb, "srgb");
    const bool linear = filter_linear.is_none() ? true : bool_argument(filter_linear, "filter_linear");
    unwrap_runtime(r.enable_overlay_mosaic(config, encoded, linear));
}

}  // namespace

void add_terrain_spike_overlay_methods(TerrainSpikeClass& cls) {
    cls.def("enable_overlay_mosaic", borrowed(&enable_overlay_mosaic), pyb::arg("tile_px"), pyb::arg("tiles_x"),
            pyb::arg("tiles_y"), pyb::arg("srgb") = pyb::none(), pyb::arg("filter_linear") = pyb::none(),
            "enable_overlay_mosaic($self, tile_px, tiles_x, tiles_y, srgb=True, filter_linear=True)\n--\n\n");
    // Differs from the height step in the Python name and the member function alone.
    def_stream_step(cls, "stream_tiles_to_overlay_mosaic_at_lod", &SpikeRenderer::stream_overlay_tiles);
}

}  // namespace qv::py::terrain_spike
