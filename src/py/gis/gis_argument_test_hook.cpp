// Test builds only: `_gis_argument_for_test` runs one of the geospatial
// argument conversions on a Python value and hands back what it made, so the
// conversions can be tested from Python before the functions that use them
// exist. A release module (QUARVEX_TEST_HOOKS off) has no such function.
#include "py/binding_catalog.hpp"

#ifdef QUARVEX_TEST_HOOKS

#include <optional>
#include <string>

#include "geo/crs/crs_inspection.hpp"
#include "geo/crs/crs_label.hpp"
#include "geo/scene_domain/f32_raster.hpp"
#include "py/arguments.hpp"
#include "py/exceptions.hpp"
#include "py/gis/crs_argument.hpp"
#include "py/gis/geometry_py.hpp"
#include "py/gis/gis_error_conversion.hpp"
#include "py/gis/py_json.hpp"
#include "py/gis/raster_arguments.hpp"
#include "py/gis/raster_description_arguments.hpp"
#include "py/gis/raster_info_py.hpp"
#include "py/gis/raster_source_arguments.hpp"
#include "py/gis/scene_operation_py.hpp"

#endif

namespace qv::py::gis {

#ifdef QUARVEX_TEST_HOOKS

namespace {

// The parts of a CRS record, so that tests can compare two.
pyb::object crs_parts(const std::optional<geo::crs::CrsSpec>& spec) {
    // A missing spec becomes None rather than a dict of Nones, so a test can tell "no CRS" from a
    // CRS with parts left out. A spec that holds only WKT gives {"authority": None, "wkt": text,
    // "projection": None}; the authority, when there is one, is the pair (name, code).
    if (!spec) return pyb::none();
    pyb::dict out;
    const auto authority = geo::crs::authority_map(*spec);
    out["authority"] = authority ? pyb::object(pyb::make_tuple(authority->at("name"), authority->at("code"))) : pyb::none();
    out["wkt"] = spec->wkt ? pyb::object(pyb::str(*spec->wkt)) : pyb::none();
    out["projection"] = spec->projection ? pyb::object(pyb::str(spec->projection->text())) : pyb::none();
    return out;
}

// The conversions of the scene-preparation functions. "source": (array,
// info dict, height-system name); "info": the info dict; "to_f32": the
// array; "resize": (array, width, height) resized; "operation": the record
// of (name, inputs, outputs, changed, warning codes).
pyb::object scene_conversion_for_test(const std::string& which, const pyb::object& value) {
    // These names arrive with their "scene:" prefix already cut off by gis_argument_for_test, so
    // "scene:resize" is compared here as "resize".
    if (which == "source") {
        // SceneDomain is named here and for "info" so that both go through the same reader; the
        // "thematic_source" conversion leaves the reader to its default.
        const RasterSource source = raster_source_from_py(value, RasterInfoReader::SceneDomain);
        return pyb::make_tuple(raster_array_to_py(source.array), raster_info_to_py_dict(source.info),
                               pyb::str(std::string(source.height_system.name())));
    }
    if (which == "info") return raster_info_to_py_dict(raster_info_from_py(value, RasterInfoReader::SceneDomain));
    if (which == "to_f32") return raster_array_to_py(unwrap_gis(geo::scene_domain::to_f32_array(extract_raster_array(value))));
    if (which == "resize") {
        // The order is array, width, height, while the "resample_target" result lists height
        // before width.
        const auto parts = sequence_argument(value, "value", 3);
        const geo::gis::RasterArray array = extract_raster_array(parts[0]);
        // The resize reports a grid result, so its error goes through unwrap_grid: a size past the
        // budget ends as MemoryError, not as one of the GisError types.
        return raster_array_to_py(unwrap_grid(
            geo::scene_domain::resize_nearest_f32(array, u32_argument(parts[1], "width"), u32_argument(parts[2], "height"))));
    }
    if (which == "operation") {
        const auto parts = sequence_argument(value, "value", 5);
        // Only codes come from the test; each message is made from its code, so the code "a" gives
        // a warning with the message "message of a" that the test can foresee.
        std::vector<geo::gis::RasterWarning> warnings;
        for (const auto& code : sequence_argument(parts[4], "warnings")) {
            warnings.emplace_back(text_argument(code, "warnings"), "message of " + text_argument(code, "warnings"));
        }
        return operation_py(text_argument(parts[0], "name"), u64_argument(parts[1], "input_count"),
                            u64_argument(parts[2], "output_count"), bool_argument(parts[3], "changed"),
                            std::move(warnings));
    }
    // The prefix is put back so that the message shows the name as the test passed it.
    raise_exception(PyExc_ValueError, "unknown conversion scene:" + which);
}

// Picks the conversion by name and returns its result as plain Python values. Names are compared
// whole, except "typed_array:" and "scene:", whose remainder chooses further. A conversion that
// refuses its value raises its own error through here, which is what a test of bad input looks at.
// `bands` is read for "nodata" alone, so a wrong band_count goes unnoticed with the other names.
pyb::object gis_argument_for_test(const pyb::object& conversion, const pyb::object& value, const pyb::object& bands) {
    const std::string which = text_argument(conversion, "conversion");
    if (which == "crs") return crs_parts(extract_crs(value));
    if (which == "nodata") {
        pyb::list out;
        // An entry without a nodata value is written as None, which keeps the list's positions in
        // line with what extract_nodata returned.
        for (const auto& v : extract_nodata(value, u32_argument(bands, "band_count"))) {
            out.append(v ? pyb::object(pyb::float_(*v)) : pyb::none());
        }
        return out;
    }
    if (which == "bounds") {
        const auto arg = extract_bounds_arg(value);
        const auto& b = arg.bounds;
        // The bounds go out as left, bottom, right, top, paired with the CRS that came with them,
        // or None.
        return pyb::make_tuple(pyb::make_tuple(b.left, b.bottom, b.right, b.top), crs_parts(arg.crs));
    }
    if (which.starts_with("typed_array:")) {
        // Gives (flat values, shape) for whichever element type was extracted; nesting is left
        // out, so a test compares the order of the cells and the shape separately.
        const auto as_py = [](auto copy) {
            pyb::list values;
            using T = typename decltype(copy.values)::value_type;
            // Read through the value type: std::vector<bool> hands out proxies.
            for (const T v : copy.values) values.append(pyb::cast(v));
            pyb::list shape;
            for (const auto n : copy.shape) shape.append(n);
            return pyb::make_tuple(values, shape);
        };
        // "typed_array:" is 12 characters long, so "typed_array:int16" leaves "int16". A dtype not
        // in the list below matches nothing further and ends at the ValueError on the last line.
        const std::string dtype = which.substr(12);
        if (dtype == "bool") return as_py(extract_typed_array<bool>(value));
        if (dtype == "float64") return as_py(extract_typed_array<double>(value));
        if (dtype == "int32") return as_py(extract_typed_array<std::int32_t>(value));
        if (dtype == "uint32") return as_py(extract_typed_array<std::uint32_t>(value));
        if (dtype == "int16") return as_py(extract_typed_array<std::int16_t>(value));
    }
    if (which == "raster_array") return raster_array_to_py(extract_raster_array(value));
    if (which == "resample_target") {
        const auto target = extract_resample_target(value);
        // The first item of the result names the alternative the value was read as, since both
        // carry two numbers that could look alike. std::get below relies on the variant having
        // just these two alternatives: a third would throw std::bad_variant_access.
        if (const auto* shape = std::get_if<geo::gis::ResampleShape>(&target)) {
            return pyb::make_tuple("shape", shape->height, shape->width);
        }
        const auto& r = std::get<geo::gis::ResampleResolution>(target);
        return pyb::make_tuple("resolution", r.first, r.second);
    }
    if (which == "transform") {
        const geo::gis::AffineTransform transform = extract_affine_transform(value);
        const auto& k = transform.coefficients();
        return pyb::make_tuple(k[0], k[1], k[2], k[3], k[4], k[5]);
    }
    if (which == "plain_polygonal") {
        // What the geometry functions read straight from a plain polygon
        // dict, written back; None for a value they read the JSON way.
        const auto plain = plain_polygonal_geometry(value);
        if (!plain) return pyb::none();
        // Holds the key and type strings that geometry_to_py shares; made afresh here, as a single
        // geometry is written.
        JsonToPy shared;
        return geometry_to_py(*plain, shared);
    }
    // A round trip through the JSON value: what comes back shows how the value was read, under
    // lenient or strict error rules.
    if (which == "json" || which == "json_strict") {
        const auto errors = which == "json" ? JsonErrors::Lenient : JsonErrors::Strict;
        return json_to_py(unwrap_gis(py_to_json(value, errors)));
    }
    if (which == "window") {
        // The four entries are read as signed 64-bit numbers first, and pixel_window_from_i64 then
        // decides whether they make a window, so its refusal surfaces as a GisError.
        const auto w = unwrap_gis(geo::gis::pixel_window_from_i64(
            read_window_dict_i64(value, "col_off"), read_window_dict_i64(value, "row_off"),
            read_window_dict_i64(value, "width"), read_window_dict_i64(value, "height")));
        return pyb::make_tuple(w.col_off, w.row_off, w.width, w.height);
    }
    if (which == "path_or_info") return pyb::str(extract_path_or_info_path(value));
    if (which == "raster_source") {
        const auto source = extract_raster_source_arg(value);
        return pyb::make_tuple(source.path, source.categorical);
    }
    // Only the path and the kind are handed back; the rest of the info can be seen through the
    // raster_info conversions.
    if (which == "raster_info_source") {
        const auto source = extract_raster_info_source(value);
        return pyb::make_tuple(source.info.path, source.kind);
    }
    if (which == "crs_inspection") {
        const auto spec = extract_crs(value);
        // With no CRS there is no spec to inspect, so the record is put together by hand. The
        // initialiser is positional: a change in the order of CrsInspection's fields has to be
        // followed here.
        if (!spec) return crs_inspection_to_py(geo::crs::CrsInspection{"crs", true, {}, {}, {}, "traditional_gis_xy", {}});
        return crs_inspection_to_py(geo::crs::inspect_crs_spec(*spec));
    }
    if (which == "bool_array") {
        // (values, (bands, height, width))
        const auto parts = sequence_argument(value, "value", 2);
        // std::vector<bool> is the packed form that bool_array_to_py_shape is given, here as for
        // the valid mask; the cells are one flat run.
        std::vector<bool> cells;
        for (const auto& cell : sequence_argument(parts[0], "values")) cells.push_back(bool_argument(cell, "values"));
        const auto shape = sequence_argument(parts[1], "shape", 3);
        const std::size_t b = u32_argument(shape[0], "shape"), h = u32_argument(shape[1], "shape"),
                          w = u32_argument(shape[2], "shape");
        // The count must match before the flat cells are given a shape: 6 values fit (1, 2, 3), 5
        // raise ValueError. The product is taken in std::size_t, not in the 32-bit type the sizes
        // were read as.
        if (cells.size() != std::size_t(b) * h * w) raise_exception(PyExc_ValueError, "values do not fill the shape");
        return bool_array_to_py_shape(cells, b, h, w);
    }
    if (which == "raster_info:thematic" || which == "raster_info:rasterisation") {
        const auto reader =
            which == "raster_info:thematic" ? RasterInfoReader::Thematic : RasterInfoReader::Rasterisation;
        // The same dict goes through either reader, so a test can compare what the two accept.
        return raster_info_to_py_dict(raster_info_from_py(value, reader));
    }
    if (which == "info_shape:thematic" || which == "info_shape:rasterisation") {
        // (info, array)
        const auto parts = sequence_argument(value, "value", 2);
        const auto reader =
            which == "info_shape:thematic" ? RasterInfoReader::Thematic : RasterInfoReader::Rasterisation;
        // Nothing is returned by the check itself: a mismatch raises, and None tells the test that
        // info and array agree. The reader is passed again because the check depends on it as
        // well.
        validate_info_shape(raster_info_from_py(parts[0], reader), extract_raster_array(parts[1]), reader);
        return pyb::none();
    }
    if (which == "thematic_source") {
        const RasterSource source = raster_source_from_py(value);
        return pyb::make_tuple(raster_array_to_py(source.array), raster_info_to_py_dict(source.info));
    }
    if (which == "nodata_or_source" || which == "valid_mask") {
        // (argument, source)
        const auto parts = sequence_argument(value, "value", 2);
        // The source is the second item but is converted first, because both conversions need it
        // to interpret the argument. A bad source is therefore reported before a bad argument.
        const RasterSource source = raster_source_from_py(parts[1]);
        if (which == "valid_mask") {
            const auto mask = valid_mask_from_py(parts[0], source.array);
            // No mask at all comes back as None, distinct from a mask whose cells are all True.
            if (!mask) return pyb::none();
            // The mask is flat and has no shape of its own; it takes the source array's bands,
            // height and width.
            return bool_array_to_py_shape(*mask, source.array.bands(), source.array.height(), source.array.width());
        }
        pyb::list out;
        for (const auto& v : nodata_or_source(parts[0], source)) {
            out.append(v ? pyb::object(pyb::float_(*v)) : pyb::none());
        }
        return out;
    }
    // Reads warnings from Python and writes them back, so one call covers both directions.
    if (which == "warnings") return warnings_to_py(warnings_from_py(value));
    if (which.starts_with("scene:")) return scene_conversion_for_test(which.substr(6), value);
    // Reached by an unknown name and also by a known prefix with an unknown dtype, such as
    // "typed_array:int8".
    raise_exception(PyExc_ValueError, "unknown conversion " + which);
}

}  // namespace

#endif

// Defined in either build, so whoever calls it needs no #ifdef; without the hooks it adds nothing
// to the catalog.
void contribute_gis_argument_test_hook(BindingCatalog& catalog) {
#ifdef QUARVEX_TEST_HOOKS
    add_function(catalog, "_gis_argument_for_test", "conversion, value, band_count=1", &gis_argument_for_test,
                 pyb::arg("conversion"), pyb::arg("value"), pyb::arg("band_count") = pyb::int_(1));
#else
    (void)catalog;
#endif
}

}  // namespace qv::py::gis
