// The grid and transform functions: pixel and world coordinates (xy,
// rowcol, index), bounds and resolution of rasters and grids, the pixel
// convention, window transforms and the window of world bounds, and the
// transforms built from bounds or an origin. Transforms come back as
// 6-tuples, never as AffineTransform objects.
#include <cstdint>

#include "geo/gis/affine.hpp"
#include "geo/gis/grid_points.hpp"
#include "geo/gis/transform_checks.hpp"
#include "geo/raster_read/bounds_window.hpp"
#include "py/arguments.hpp"
#include "py/binding_catalog.hpp"
#include "py/gis/gis_error_conversion.hpp"
#include "py/gis/raster_arguments.hpp"
#include "py/gis/raster_info_py.hpp"

namespace qv::py::gis {

namespace {

namespace affine = geo::gis::affine;

// Copies the six coefficients in their stored order, so a tuple returned by one function can be
// passed as the `transform` of another.
pyb::tuple coefficients_tuple(const geo::gis::AffineTransform& t) {
    const auto& k = t.coefficients();
    return pyb::make_tuple(k[0], k[1], k[2], k[3], k[4], k[5]);
}

// The order left, bottom, right, top is the one callers unpack by position; window_from_bounds
// uses it too for its clipped bounds.
pyb::tuple bounds_tuple(const geo::gis::Bounds& b) { return pyb::make_tuple(b.left, b.bottom, b.right, b.top); }

pyb::tuple resolution_tuple(const geo::gis::Resolution& r) { return pyb::make_tuple(r.x, r.y); }

// The order turns round between input and output: the pixel is given as row, column, the world
// position returned as x, y. Both indices are converted before the transform, so a bad row is
// reported ahead of a bad transform.
pyb::tuple xy(const pyb::object& transform, const pyb::object& row, const pyb::object& col) {
    const std::int64_t r = i64_index_argument(row, "row");
    const std::int64_t c = i64_index_argument(col, "col");
    const geo::gis::AffineTransform t = extract_affine_transform(transform);
    const geo::gis::WorldPoint p = unwrap_gis(affine::pixel_center(t, r, c));
    return pyb::make_tuple(p.x, p.y);
}

// The reverse of xy: a world position goes in as x, y and the pixel containing it comes out as
// row, column. Callers who unpack the result as column, row get the axes swapped.
pyb::tuple rowcol(const pyb::object& transform, const pyb::object& x, const pyb::object& y) {
    const double vx = double_argument(x, "x");
    const double vy = double_argument(y, "y");
    const geo::gis::AffineTransform t = extract_affine_transform(transform);
    const affine::PixelIndex p = unwrap_gis(affine::containing_pixel(t, vx, vy));
    return pyb::make_tuple(p.row, p.col);
}

// Takes whatever extract_raster_info_source accepts and uses only the info part; the kind of
// source makes no difference to the result.
pyb::tuple bounds(const pyb::object& source) {
    const auto info = extract_raster_info_source(source);
    return bounds_tuple(unwrap_gis(affine::raster_bounds(info.info)));
}

// Needs no raster, just a size and a transform. Height comes before width here, whereas
// transform_from_bounds takes width first; sizes are unsigned 32-bit, unlike the signed 64-bit
// indices of xy.
pyb::tuple array_bounds(const pyb::object& height, const pyb::object& width, const pyb::object& transform) {
    const std::uint32_t h = u32_index_argument(height, "height");
    const std::uint32_t w = u32_index_argument(width, "width");
    const geo::gis::AffineTransform t = extract_affine_transform(transform);
    return bounds_tuple(unwrap_gis(affine::array_bounds(h, w, t)));
}

// The answer is the same for each transform that is accepted: the argument is converted only so
// that a malformed one raises, and its coefficients are not used.
pyb::dict pixel_convention(const pyb::object& transform) {
    (void)extract_affine_transform(transform);
    pyb::dict out;
    out["default_offset"] = pyb::str("center");
    out["corner_offset"] = pyb::str("ul");
    out["warnings"] = warnings_to_py({affine::pixel_convention_warning()});
    return out;
}

// Requires the raster to have a transform: where require_transform reports an error, it is raised
// instead of None being returned.
pyb::tuple raster_transform(const pyb::object& source) {
    const auto info = extract_raster_info_source(source);
    return coefficients_tuple(unwrap_gis(affine::require_transform(info.info)));
}

// Gives the transform of a window whose offsets are column first, then row. For (10, 20, 5, 6) the
// column offset is 10 and the row offset 20; the sizes 5 and 6 have to convert but do not affect
// the result.
pyb::tuple window_transform(const pyb::object& info_or_path, const pyb::object& window) {
    // Checked by hand so that the message can name the type that was passed. Subclasses of tuple,
    // named tuples among them, pass; a list does not.
    if (!PyTuple_Check(window.ptr())) {
        throw pyb::type_error("argument 'window' must be a tuple of 4 integers, not " + python_type_name(window));
    }
    const auto items = pyb::reinterpret_borrow<pyb::tuple>(window);
    // The length is settled before any item is read, which the fixed indices 0 to 3 below depend
    // on.
    if (items.size() != 4) {
        throw pyb::type_error("argument 'window' must be a tuple of 4 integers, not a tuple of " +
                              std::to_string(items.size()));
    }
    // Offsets are read as signed 64-bit and the sizes after them as unsigned 32-bit; all four are
    // reported under the name "window".
    const std::int64_t col_off = i64_index_argument(items[0], "window");
    const std::int64_t row_off = i64_index_argument(items[1], "window");
    (void)u32_index_argument(items[2], "window");
    (void)u32_index_argument(items[3], "window");
    // Comes after the window checks, so a malformed window is refused before the source is looked
    // at, which may be a path.
    const auto info = extract_raster_info_source(info_or_path);
    return coefficients_tuple(unwrap_gis(affine::window_transform(info.info, col_off, row_off)));
}

pyb::tuple raster_resolution(const pyb::object& source) {
    const auto info = extract_raster_info_source(source);
    return resolution_tuple(unwrap_gis(affine::raster_resolution(info.info)));
}

// Failure is an exception, not a report: a transform that check_transform refuses raises, so a
// dict that is returned always says "valid": True. What remains to be read from it is whether the
// grid is rotated or sheared, its resolution and the warnings.
pyb::dict validate_transform(const pyb::object& transform, const pyb::object& require_north_up) {
    const bool north_up = bool_argument(require_north_up, "require_north_up");
    const geo::gis::AffineTransform t = extract_affine_transform(transform);
    const affine::TransformReport report = unwrap_gis(affine::check_transform(t, north_up));
    pyb::dict out;
    out["valid"] = pyb::bool_(true);
    out["rotated_or_sheared"] = pyb::bool_(report.rotated_or_sheared);
    out["resolution"] = resolution_tuple(report.resolution);
    out["warnings"] = warnings_to_py(report.warnings);
    return out;
}

// Finds the pixel window for world bounds and returns it with the bounds, transform and shape that
// belong to it. The bounds may bring a CRS of their own, which is handed on next to the info so
// that window_for_bounds can take both into account.
pyb::dict window_from_bounds(const pyb::object& info_or_path, const pyb::object& bounds_value,
                             const pyb::object& boundless) {
    const bool pad = bool_argument(boundless, "boundless");
    const auto info = extract_raster_info_source(info_or_path);
    const BoundsArgument request = extract_bounds_arg(bounds_value);
    // All four entries of the dict come from this one result, so they describe the same window;
    // mixing in the requested bounds would break that.
    const affine::BoundsWindow found =
        unwrap_gis(geo::raster_read::window_for_bounds(info.info, request.bounds, request.crs, pad));
    pyb::dict out;
    const geo::gis::PixelWindow& w = found.window;
    out["window"] = pyb::make_tuple(w.col_off, w.row_off, w.width, w.height);
    out["clipped_bounds"] = bounds_tuple(found.bounds);
    out["output_transform"] = coefficients_tuple(found.transform);
    out["output_shape"] = pyb::make_tuple(found.shape[0], found.shape[1]);
    return out;
}

// Four plain numbers are expected here, without the CRS that window_from_bounds can take along,
// since no raster is there to compare it with.
pyb::tuple transform_from_bounds(const pyb::object& bounds_value, const pyb::object& width, const pyb::object& height) {
    const auto n = number_tuple_argument(bounds_value, "bounds", 4);
    const std::uint32_t w = u32_index_argument(width, "width");
    const std::uint32_t h = u32_index_argument(height, "height");
    // The transform is built from the checked box, not from the raw numbers, so bounds that fail
    // the check raise before any division into pixels.
    const geo::gis::Bounds box = unwrap_gis(affine::validate_bounds_tuple({n[0], n[1], n[2], n[3]}, false));
    return coefficients_tuple(unwrap_gis(affine::transform_from_bounds(box, w, h)));
}

// The four numbers are passed on in the order given, origin first and then the pixel sizes; which
// sizes are acceptable is decided by affine::transform_from_origin, whose refusal is raised.
pyb::tuple transform_from_origin(const pyb::object& west, const pyb::object& north, const pyb::object& xsize,
                                 const pyb::object& ysize) {
    const double w = double_argument(west, "west");
    const double n = double_argument(north, "north");
    const double sx = double_argument(xsize, "xsize");
    const double sy = double_argument(ysize, "ysize");
    return coefficients_tuple(unwrap_gis(affine::transform_from_origin(w, n, sx, sy)));
}

}  // namespace

// Each signature is written twice, as text for the documentation and as pyb::arg entries for the
// call. Names, order, defaults and the place of the keyword-only mark have to be changed in both
// together.
void contribute_grid(BindingCatalog& catalog) {
    add_function(catalog, "xy", "transform, row, col", &xy, pyb::arg("transform"), pyb::arg("row"), pyb::arg("col"));
    // rowcol and index are one function under two names, as are bounds and
    // raster_bounds.
    add_function(catalog, "rowcol", "transform, x, y", &rowcol, pyb::arg("transform"), pyb::arg("x"), pyb::arg("y"));
    add_function(catalog, "index", "transform, x, y", &rowcol, pyb::arg("transform"), pyb::arg("x"), pyb::arg("y"));
    add_function(catalog, "bounds", "source", &bounds, pyb::arg("source"));
    add_function(catalog, "raster_bounds", "source", &bounds, pyb::arg("source"));
    add_function(catalog, "array_bounds", "height, width, transform", &array_bounds, pyb::arg("height"),
                 pyb::arg("width"), pyb::arg("transform"));
    add_function(catalog, "pixel_convention", "transform", &pixel_convention, pyb::arg("transform"));
    add_function(catalog, "raster_transform", "source", &raster_transform, pyb::arg("source"));
    add_function(catalog, "window_transform", "info_or_path, window", &window_transform, pyb::arg("info_or_path"),
                 pyb::arg("window"));
    add_function(catalog, "raster_resolution", "source", &raster_resolution, pyb::arg("source"));
    // Everything after kw_only must be named by the caller, so a bare second True is a TypeError
    // and not a silent request for north-up.
    add_function(catalog, "validate_transform", "transform, *, require_north_up=False", &validate_transform,
                 pyb::arg("transform"), pyb::kw_only(), pyb::arg("require_north_up") = pyb::bool_(false));
    add_function(catalog, "window_from_bounds", "info_or_path, bounds, *, boundless=False", &window_from_bounds,
                 pyb::arg("info_or_path"), pyb::arg("bounds"), pyb::kw_only(), pyb::arg("boundless") = pyb::bool_(false));
    add_function(catalog, "transform_from_bounds", "bounds, width, height", &transform_from_bounds, pyb::arg("bounds"),
                 pyb::arg("width"), pyb::arg("height"));
    add_function(catalog, "transform_from_origin", "west, north, xsize, ysize", &transform_from_origin,
                 pyb::arg("west"), pyb::arg("north"), pyb::arg("xsize"), pyb::arg("ysize"));
}

}  // namespace qv::py::gis
