// slippy_tile_index: the web map tiles covering a rectangle at one zoom, as
// a dict of the cover and one dict per tile. The bounds are checked the way
// every bounds argument is before the cover is computed; a wrapped
// longitude interval is allowed in degrees only.
#include <climits>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "geo/crs/crs_codes.hpp"
#include "geo/crs/crs_spec.hpp"
#include "geo/gis/affine.hpp"
#include "geo/web_tiles/slippy_tiles.hpp"
#include "py/arguments.hpp"
#include "py/binding_catalog.hpp"
#include "py/gis/gis_error_conversion.hpp"
#include "py/gis/raster_info_py.hpp"
#include "py/gis/record_text.hpp"
#include "py/gis/web_tile_py.hpp"

namespace qv::py::gis {

namespace {

pyb::tuple web_tile_box_tuple(const std::array<double, 4>& box) {
    return pyb::make_tuple(box[0], box[1], box[2], box[3]);
}

pyb::dict slippy_tile_dict(const geo::web_tiles::SlippyTile& tile) {
    pyb::dict out;
    out["z"] = pyb::int_(tile.z);
    out["x"] = pyb::int_(tile.x);
    out["y"] = pyb::int_(tile.y);
    out["bounds_wgs84"] = web_tile_box_tuple(tile.bounds_wgs84);
    out["bounds_web_mercator"] = web_tile_box_tuple(tile.bounds_web_mercator);
    return out;
}

pyb::dict slippy_tile_index_py(const pyb::object& bounds_arg, const pyb::object& zoom_arg, const pyb::object& crs_arg) {
    const geo::gis::Bounds bounds = web_tile_bounds_argument(bounds_arg);
    const std::uint64_t zoom = web_tile_zoom_argument(zoom_arg);
    const std::string crs_text = text_argument(crs_arg, "crs");
    const geo::crs::CrsSpec spec = unwrap_gis(geo::crs::CrsSpec::from_string(crs_text));
    const bool degrees = geo::crs::epsg_code(spec) == 4326u;
    auto checked = geo::gis::affine::validate_bounds_tuple(bounds, degrees);
    // Degrees with right below left may still fail on their latitudes: the
    // cover reports those in its own words.
    if (!checked && !(degrees && bounds.right < bounds.left)) raise_gis_error(std::move(checked).error());
    if (bounds.left == bounds.right) {
        raise_gis_error(geo::gis::GisError::invalid_bounds("invalid_bounds: longitude interval must have non-zero width"));
    }
    const geo::web_tiles::SlippyTileIndex index = unwrap_gis(geo::web_tiles::slippy_tiles(bounds, zoom, spec));
    pyb::list tiles;
    for (const geo::web_tiles::SlippyTile& tile : index.tiles) tiles.append(slippy_tile_dict(tile));
    pyb::dict out;
    out["zoom"] = pyb::int_(index.zoom);
    out["crs"] = record_text(index.crs);
    out["bounds_wgs84"] = web_tile_box_tuple(index.bounds_wgs84);
    out["antimeridian_split"] = pyb::bool_(index.antimeridian_split);
    out["tile_count"] = pyb::int_(index.tiles.size());
    out["tiles"] = tiles;
    out["warnings"] = warnings_to_py(index.warnings);
    return out;
}

}  // namespace

geo::gis::Bounds web_tile_bounds_argument(const pyb::handle& value) {
    const auto n = number_tuple_argument(value, "bounds", 4);
    return {n[0], n[1], n[2], n[3]};
}

std::uint64_t web_tile_zoom_argument(const pyb::handle& value) {
    if (!PyLong_Check(value.ptr()) || PyBool_Check(value.ptr())) return u64_argument(value, "zoom");
    int overflow = 0;
    const long long zoom = PyLong_AsLongLongAndOverflow(value.ptr(), &overflow);
    if (zoom == -1 && PyErr_Occurred()) throw pyb::error_already_set();
    // Negative and huge zooms are out of range, said by the cover itself.
    if (overflow != 0 || zoom < 0) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(zoom);
}

void contribute_web_tiles(BindingCatalog& catalog) {
    // The str default is made with the module: the catalog outlives the
    // interpreter and must hold no Python object.
    catalog.add_function("slippy_tile_index", [](pyb::module_& m) {
        return pyb::cpp_function(&slippy_tile_index_py, pyb::name("slippy_tile_index"), pyb::scope(m),
                                 pyb::arg("bounds"), pyb::arg("zoom"), pyb::arg("crs") = "EPSG:4326",
                                 pyb::doc(signature_doc("slippy_tile_index", "bounds, zoom, crs=\"EPSG:4326\"")
                                              .c_str()));
    });
}

}  // namespace qv::py::gis
