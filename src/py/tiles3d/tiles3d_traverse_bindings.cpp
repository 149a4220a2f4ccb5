// tiles3d_traverse_py: the tiles of a tileset file selected by screen-space
// error from a camera position, one dict per tile.
#include <pybind11/pybind11.h>


#include "points/tiles3d/tileset.hpp"
#include "points/tiles3d/traversal.hpp"
#include "py/arguments.hpp"
#include "py/binding_catalog.hpp"
#include "py/exceptions.hpp"

namespace qv::py::tiles3d {

namespace {

// Selects the tiles of a tileset that a camera position calls for and describes each as a dict.
// The entry point converts its arguments, loads the tileset, runs the traverser from the root
// tile, and passes each selected tile through the dict builder together with the tileset's base
// directory. That directory is needed to resolve a tile's content URI. A failed load and a failed
// traversal both surface as ValueError, and a selection that matches nothing gives an empty list.
pyb::dict tiles3d_visible_tile_dict(const points::tiles3d::VisibleTile& visible, const std::string& base_dir) {
    const std::string& uri = visible.tile->content->uri;
    pyb::list transform;
    for (double value : visible.world_transform) transform.append(value);
    // The walk converted this centre already, so it cannot fail here.
    const auto center = visible.world_bounds.center().value();
    pyb::dict tile;
    tile["uri"] = uri;
    tile["resolved_path"] = points::tiles3d::resolve_content_uri(base_dir, uri);
    tile["sse"] = static_cast<double>(visible.sse);
    tile["depth"] = visible.depth;
    tile["world_transform"] = transform;
    tile["world_bounds_center"] = pyb::list(pyb::make_tuple(center.x, center.y, center.z));
    tile["world_bounds_radius"] = visible.world_bounds.radius();
    return tile;
}

pyb::list tiles3d_traverse(const pyb::object& path_object, const pyb::object& camera_object,
                           const pyb::object& threshold_object, const pyb::object& depth_object) {
    // Every argument is converted before the file is touched.
    const std::string path = str_path_argument(path_object, "path");
    const auto camera = double3_tuple_argument(camera_object, "camera_position");
    const float sse_threshold = float_argument(threshold_object, "sse_threshold");
    const std::uint64_t max_depth = u64_argument(depth_object, "max_depth");

    auto loaded = points::tiles3d::Tileset::load(path);
    if (!loaded.ok()) raise_exception(PyExc_ValueError, loaded.error().message());
    // A reference into loaded, which therefore has to stay alive until the last dict is built, as
    // base_dir is read in the loop below.
    const points::tiles3d::Tileset& tileset = loaded.value();
    // The two middle values are fixed here, so a Python caller can vary only the error threshold
    // and the depth limit.
    const points::tiles3d::TilesetTraverser traverser{max_depth, 1080.0f, 0.7853982f, sse_threshold};
    auto visible = traverser.select_tiles(tileset.json.root, {camera[0], camera[1], camera[2]});
    // The traversal's error is passed on as it is, while the load error above needs message() to
    // give its text.
    if (!visible.ok()) raise_exception(PyExc_ValueError, visible.error());
    pyb::list tiles;
    for (const auto& tile : visible.value()) tiles.append(tiles3d_visible_tile_dict(tile, tileset.base_dir));
    return tiles;
}

}  // namespace

void contribute_tiles3d_traverse(BindingCatalog& catalog) {
    // The float default is a heap object: made when the module is.
    catalog.add_function("tiles3d_traverse_py", [](pyb::module_& m) {
        // The defaults become Python objects here and go through the same argument conversion as
        // values from a caller. The signature text repeats 16.0 and 32 by hand, so a changed
        // default has to be changed there too. The temporary string behind c_str() lives until the
        // end of this full expression, and pybind11 copies the doc text while it builds the
        // function.
        return pyb::cpp_function(&tiles3d_traverse, pyb::name("tiles3d_traverse_py"), pyb::scope(m),
                                 pyb::arg("path"), pyb::arg("camera_position"), pyb::arg("sse_threshold") = 16.0,
                                 pyb::arg("max_depth") = 32,
                                 pyb::doc(signature_doc("tiles3d_traverse_py",
                                                        "path, camera_position, sse_threshold=16.0, max_depth=32")
                                              .c_str()));
    });
}

}  // namespace qv::py::tiles3d
