// TerrainSpike's tiling: the height-tile quadtree and its cache, the tiles a
// camera sees, and the level-of-detail arithmetic. No GPU work.
#include <iostream>
#include <string>

#include "py/arguments.hpp"
#include "py/call_borrow.hpp"
#include "py/exceptions.hpp"
#include "py/terrain_spike/terrain_spike_methods.hpp"
#include "terrain/spike/spike_tiling.hpp"

namespace qv::py::terrain_spike {

namespace pyb = pybind11;

namespace {

using geo::height_tiles::TileId;
using qv::terrain::spike::SpikeRenderer;

// Gives Python a tile quadtree with its cache, visibility queries and detail estimates. The
// renderer holds an optional tiling system: enable_tiling fills it, and enabled_tiling raises the
// text below while it is empty. Visibility queries walk down from the root tile, and the streaming
// variant then loads each tile found. The error and detail methods take only the root corner from
// the tiling, and the triangle estimate does not use it. Arguments are converted before the tiling
// is looked up, so a bad argument is reported ahead of a missing tiling.
constexpr const char* kNotEnabled = "Tiling system not enabled. Call enable_tiling() first.";

// The reference points into the renderer's optional, so it must not be kept across a call to
// enable_tiling, which replaces the object.
geo::height_tiles::TilingSystem& enabled_tiling(SpikeRenderer& r) {
    // The raise has to leave the function, because the next line dereferences the optional.
    if (!r.tiling()) raise_runtime_text(kNotEnabled);
    return *r.tiling();
}
// The same check for methods that take a const renderer and only read the tiling.
const geo::height_tiles::TilingSystem& enabled_tiling(const SpikeRenderer& r) {
    if (!r.tiling()) raise_runtime_text(kNotEnabled);
    return *r.tiling();
}

// The fallback is returned as it is, without passing through the argument check.
float float_or(const pyb::object& value, const char* name, float fallback) {
    return value.is_none() ? fallback : float_argument(value, name);
}
std::uint32_t u32_or(const pyb::object& value, const char* name, std::uint32_t fallback) {
    return value.is_none() ? fallback : u32_argument(value, name);
}

// Uses the order of load_tile's parameters, so a returned tuple can be unpacked straight into that
// method.
pyb::tuple tile_tuple(const TileId& id) { return pyb::make_tuple(id.lod, id.x, id.y); }

// Builds the new tiling completely before touching the renderer. Calling it again is allowed and
// replaces the earlier tiling.
void enable_tiling(SpikeRenderer& r, const pyb::object& min_x, const pyb::object& min_y, const pyb::object& max_x,
                   const pyb::object& max_y, const pyb::object& cache_capacity, const pyb::object& max_lod) {
    const float x0 = float_argument(min_x, "bounds_min_x");
    const float y0 = float_argument(min_y, "bounds_min_y");
    // The far corner is accepted for the caller's record; the root tile's
    // size is fixed, so nothing reads it.
    float_argument(max_x, "bounds_max_x");
    float_argument(max_y, "bounds_max_y");
    // None selects 4 for both the capacity and the deepest level; an explicit 0 is passed on to
    // make_spike_tiling unchanged.
    const std::uint64_t capacity = cache_capacity.is_none() ? 4u : u64_argument(cache_capacity, "cache_capacity");
    const std::uint32_t lod = u32_or(max_lod, "max_lod", 4);
    auto tiling = qv::terrain::spike::make_spike_tiling(x0, y0, static_cast<std::size_t>(capacity), lod);
    // Raising here leaves an earlier tiling in place and usable, since the renderer has not been
    // changed yet.
    if (!tiling) raise_as(PyExc_RuntimeError, tiling.error(), ErrorText::Bare);
    // Destroys the old system with its cache before the new one is moved in, so no loaded tile
    // carries over.
    r.tiling().reset();
    r.tiling().emplace(std::move(*tiling));
}

// Loads one tile and reports failure as an exception, unlike stream_visible_tiles, which only
// warns.
void load_tile(SpikeRenderer& r, const pyb::object& lod, const pyb::object& x, const pyb::object& y) {
    const TileId id{u32_argument(lod, "lod"), u32_argument(x, "x"), u32_argument(y, "y")};
    auto loaded = enabled_tiling(r).load_tile(id);
    if (!loaded) {
        // A budget error is raised from the error itself, with its own text. The raise leaves the
        // function, so the "Failed to load tile" prefix goes only on the other kinds.
        if (loaded.error().kind() == ErrorKind::Budget) raise(loaded.error(), ErrorText::Bare);
        raise_runtime_text("Failed to load tile: " + loaded.error().message());
    }
}

// The numbers are a snapshot: the dict does not follow later loads.
pyb::dict get_cache_stats(const SpikeRenderer& r) {
    const geo::height_tiles::TileCache& cache = enabled_tiling(r).cache();
    pyb::dict d;
    d["capacity"] = cache.capacity();
    d["current_size"] = cache.size();
    d["memory_usage_bytes"] = cache.memory_bytes();
    return d;
}

// Sets only the position and the far distance, the two inputs the visibility walk uses from the
// caller.
geo::height_tiles::TileCamera view_camera(const pyb::object& camera_pos, const pyb::object& camera_dir,
                                     const pyb::object& fov_deg, const pyb::object& aspect, const pyb::object& near,
                                     const pyb::object& far) {
    geo::height_tiles::TileCamera camera;
    camera.position = float3_tuple_argument(camera_pos, "camera_pos");
    // Direction, field of view, aspect and near do not decide visibility;
    // they are still read so a bad value is refused.
    float3_tuple_argument(camera_dir, "camera_dir");
    // The results of these three calls are dropped, so the fallbacks 45, 1 and 0.1 have no effect;
    // a value that was passed still gets checked.
    float_or(fov_deg, "fov_deg", 45.0f);
    float_or(aspect, "aspect", 1.0f);
    float_or(near, "near", 0.1f);
    camera.far = float_or(far, "far", 1000.0f);
    return camera;
}

// Keeps the order of the input, which for visible tiles is the order of the quadtree walk.
pyb::list tile_list(const std::vector<TileId>& tiles) {
    pyb::list out;
    for (const TileId& id : tiles) out.append(tile_tuple(id));
    return out;
}

// The walk appends to out as it goes down from the root. Raises when tiling is not enabled, and
// stream_visible_tiles relies on that.
std::vector<TileId> visible_tiles(const SpikeRenderer& r, const geo::height_tiles::TileCamera& camera) {
    std::vector<TileId> out;
    enabled_tiling(r).collect_visible_tiles_recursive(TileId::root(), camera, out);
    return out;
}

// Only reports ids; no tile is loaded and the cache stays as it was.
pyb::list get_visible_tiles(const SpikeRenderer& r, const pyb::object& camera_pos, const pyb::object& camera_dir,
                            const pyb::object& fov_deg, const pyb::object& aspect, const pyb::object& near,
                            const pyb::object& far) {
    const auto camera = view_camera(camera_pos, camera_dir, fov_deg, aspect, near, far);
    return tile_list(visible_tiles(r, camera));
}

// Loads every visible tile in one call, with no upload limit of the kind the mosaic streaming
// steps take.
pyb::list stream_visible_tiles(SpikeRenderer& r, const pyb::object& camera_pos, const pyb::object& camera_dir,
                               const pyb::object& fov_deg, const pyb::object& aspect, const pyb::object& near,
                               const pyb::object& far) {
    const auto camera = view_camera(camera_pos, camera_dir, fov_deg, aspect, near, far);
    // This call has already raised if there is no tiling, which is why the loop can dereference
    // r.tiling() directly.
    const std::vector<TileId> tiles = visible_tiles(r, camera);
    for (const TileId& id : tiles) {
        auto loaded = r.tiling()->load_tile(id);
        // A failed tile does not stop the loop. With three visible tiles and a failure on the
        // second, the third is still loaded.
        if (!loaded) {
            // Goes to the process's standard error stream, so Python's warning filters and a
            // replaced sys.stderr do not see it.
            std::cerr << "Warning: Failed to load tile (" << id.lod << ", " << id.x << ", " << id.y
                      << "): RuntimeError: Failed to load tile: " << loaded.error().message() << '\n';
        }
    }
    // Returns all visible tiles, including those whose load failed; the list is no proof that a
    // tile is cached.
    return tile_list(tiles);
}

// Builds the camera for the detail estimates. Unlike view_camera it takes a target point and an up
// vector instead of a direction, and its field of view is really used.
qv::terrain::spike::TileCameraView lod_camera(const pyb::object& camera_pos, const pyb::object& camera_target,
                                         const pyb::object& camera_up, const pyb::object& fov_deg,
                                         const pyb::object& viewport_width, const pyb::object& viewport_height) {
    qv::terrain::spike::TileCameraView view;
    view.position = foundation::math::from_array(float3_tuple_argument(camera_pos, "camera_pos"));
    view.target = foundation::math::from_array(float3_tuple_argument(camera_target, "camera_target"));
    view.up = foundation::math::from_array(float3_tuple_argument(camera_up, "camera_up"));
    view.fov_deg = float_or(fov_deg, "fov_deg", 45.0f);
    u32_or(viewport_width, "viewport_width", 1024);  // the error depends on the height alone
    view.viewport_height = u32_or(viewport_height, "viewport_height", 768);
    return view;
}

// Goes through enabled_tiling, so both detail methods raise without a tiling even though they load
// no tile.
std::array<float, 2> root_origin(const SpikeRenderer& r) {
    const geo::height_tiles::WorldBounds& b = enabled_tiling(r).bounds();
    return {b.min_x, b.min_y};
}

// Returns (error, level_scale, within_budget) for one tile. The tile id is pure arithmetic input
// here and need not be loaded.
pyb::tuple calculate_screen_space_error(const SpikeRenderer& r, const pyb::object& lod, const pyb::object& x,
                                        const pyb::object& y, const pyb::object& camera_pos,
                                        const pyb::object& camera_target, const pyb::object& camera_up,
                                        const pyb::object& fov_deg, const pyb::object& viewport_width,
                                        const pyb::object& viewport_height, const pyb::object& budget) {
    const TileId id{u32_argument(lod, "tile_lod"), u32_argument(x, "tile_x"), u32_argument(y, "tile_y")};
    const auto view = lod_camera(camera_pos, camera_target, camera_up, fov_deg, viewport_width, viewport_height);
    const float pixel_budget = float_or(budget, "pixel_error_budget", 2.0f);
    const auto e = qv::terrain::spike::screen_space_error(root_origin(r), id, view, pixel_budget);
    // Widening keeps the exact float value, so a float of 0.1 shows in Python as
    // 0.10000000149011612.
    return pyb::make_tuple(static_cast<double>(e.error), static_cast<double>(e.level_scale), e.within_budget);
}

// Takes the same view and budget as calculate_screen_space_error, plus a depth limit, and returns
// the chosen tile as a tuple.
pyb::tuple select_lod_for_tile(const SpikeRenderer& r, const pyb::object& lod, const pyb::object& x, const pyb::object& y,
                               const pyb::object& camera_pos, const pyb::object& camera_target,
                               const pyb::object& camera_up, const pyb::object& fov_deg,
                               const pyb::object& viewport_width, const pyb::object& viewport_height,
                               const pyb::object& budget, const pyb::object& max_lod) {
    const TileId base{u32_argument(lod, "base_tile_lod"), u32_argument(x, "base_tile_x"),
                      u32_argument(y, "base_tile_y")};
    const auto view = lod_camera(camera_pos, camera_target, camera_up, fov_deg, viewport_width, viewport_height);
    const float pixel_budget = float_or(budget, "pixel_error_budget", 2.0f);
    // This limit is independent of the one given to enable_tiling: a tiling made with max_lod=6 is
    // still searched with 4 here unless the caller passes max_lod again.
    const std::uint32_t deepest = u32_or(max_lod, "max_lod", 4);
    return tile_tuple(unwrap(qv::terrain::spike::select_lod_for_tile(root_origin(r), base, view, pixel_budget, deepest),
                             ErrorText::Bare));
}

// Keeps only the level of each tile, so [(2, 0, 1), (3, 4, 4)] gives {2, 3}. Errors inside an
// entry carry the name of the whole list.
std::vector<std::uint32_t> tile_lods(const pyb::object& tiles, const char* name) {
    std::vector<std::uint32_t> lods;
    for (const pyb::object& item : sequence_argument(tiles, name)) {
        // Demands exactly three parts, which makes the fixed indices below valid.
        const std::vector<pyb::object> parts = sequence_argument(item, name, 3);
        lods.push_back(u32_argument(parts[0], name));
        // x and y are converted only so that a bad value is refused.
        u32_argument(parts[1], name);
        u32_argument(parts[2], name);
    }
    return lods;
}

// The renderer parameter is unnamed because nothing is read from it; it is there so that the
// function can be bound as a method.
double calculate_triangle_reduction(const SpikeRenderer&, const pyb::object& full_res_tiles,
                                    const pyb::object& lod_tiles, const pyb::object& base_triangles) {
    // Only the number of full-resolution tiles counts; their levels are checked and then dropped.
    // Four entries give 4 whatever their levels are.
    const std::size_t full = tile_lods(full_res_tiles, "full_res_tiles").size();
    const std::vector<std::uint32_t> lods = tile_lods(lod_tiles, "lod_tiles");
    const std::uint32_t base = u32_or(base_triangles, "base_triangles_per_tile", 1000);
    return qv::terrain::spike::triangle_reduction(full, lods, base);
}

}  // namespace

void add_terrain_spike_tiling_methods(TerrainSpikeClass& cls) {
    // Two Python names for one function: a call through either replaces the tiling set through the
    // other. The doc text is built for each name because it begins with it.
    for (const char* name : {"enable_tiling", "set_height_tiled"}) {
        const std::string doc = std::string(name) +
                                "($self, bounds_min_x, bounds_min_y, bounds_max_x, bounds_max_y, cache_capacity=4, "
                                "max_lod=4)\n--\n\n";
        // The pybind11 defaults are None, while the numbers in the doc text are the values used in
        // their place. The text is not derived from the code, so a default changed in a function
        // must be changed here too.
        cls.def(name, borrowed(&enable_tiling), pyb::arg("bounds_min_x"), pyb::arg("bounds_min_y"), pyb::arg("bounds_max_x"),
                pyb::arg("bounds_max_y"), pyb::arg("cache_capacity") = pyb::none(), pyb::arg("max_lod") = pyb::none(),
                doc.c_str());
    }
    cls.def("load_tile", borrowed(&load_tile), pyb::arg("lod"), pyb::arg("x"), pyb::arg("y"), "load_tile($self, lod, x, y)\n--\n\n");
    cls.def("get_cache_stats", borrowed(&get_cache_stats), "get_cache_stats($self)\n--\n\n");
    cls.def("get_visible_tiles", borrowed(&get_visible_tiles), pyb::arg("camera_pos"), pyb::arg("camera_dir"),
            pyb::arg("fov_deg") = pyb::none(), pyb::arg("aspect") = pyb::none(), pyb::arg("near") = pyb::none(),
            pyb::arg("far") = pyb::none(),
            "get_visible_tiles($self, camera_pos, camera_dir, fov_deg=45.0, aspect=1.0, near=0.1, far=1000.0)\n--\n\n");
    cls.def("stream_visible_tiles", borrowed(&stream_visible_tiles), pyb::arg("camera_pos"), pyb::arg("camera_dir"),
            pyb::arg("fov_deg") = pyb::none(), pyb::arg("aspect") = pyb::none(), pyb::arg("near") = pyb::none(),
            pyb::arg("far") = pyb::none(),
            "stream_visible_tiles($self, camera_pos, camera_dir, fov_deg=45.0, aspect=1.0, near=0.1, "
            "far=1000.0)\n--\n\n");
    cls.def("calculate_screen_space_error", borrowed(&calculate_screen_space_error), pyb::arg("tile_lod"), pyb::arg("tile_x"),
            pyb::arg("tile_y"), pyb::arg("camera_pos"), pyb::arg("camera_target"), pyb::arg("camera_up"),
            pyb::arg("fov_deg") = pyb::none(), pyb::arg("viewport_width") = pyb::none(),
            pyb::arg("viewport_height") = pyb::none(), pyb::arg("pixel_error_budget") = pyb::none(),
            "calculate_screen_space_error($self, tile_lod, tile_x, tile_y, camera_pos, camera_target, camera_up, "
            "fov_deg=45.0, viewport_width=1024, viewport_height=768, pixel_error_budget=2.0)\n--\n\n");
    cls.def("select_lod_for_tile", borrowed(&select_lod_for_tile), pyb::arg("base_tile_lod"), pyb::arg("base_tile_x"),
            pyb::arg("base_tile_y"), pyb::arg("camera_pos"), pyb::arg("camera_target"), pyb::arg("camera_up"),
            pyb::arg("fov_deg") = pyb::none(), pyb::arg("viewport_width") = pyb::none(),
            pyb::arg("viewport_height") = pyb::none(), pyb::arg("pixel_error_budget") = pyb::none(),
            pyb::arg("max_lod") = pyb::none(),
            "select_lod_for_tile($self, base_tile_lod, base_tile_x, base_tile_y, camera_pos, camera_target, "
            "camera_up, fov_deg=45.0, viewport_width=1024, viewport_height=768, pixel_error_budget=2.0, "
            "max_lod=4)\n--\n\n");
    // Works before enable_tiling has been called, as the function never looks at the tiling.
    cls.def("calculate_triangle_reduction", borrowed(&calculate_triangle_reduction), pyb::arg("full_res_tiles"),
            pyb::arg("lod_tiles"), pyb::arg("base_triangles_per_tile") = pyb::none(),
            "calculate_triangle_reduction($self, full_res_tiles, lod_tiles, base_triangles_per_tile=1000)\n--\n\n");
}

}  // namespace qv::py::terrain_spike
