// prepare_landcover_raster: a categorical raster on a target grid, with the
// cell count of every class and a check against an optional class table.
#include <Python.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "geo/scene_domain/f32_raster.hpp"
#include "geo/scene_domain/landcover_classes.hpp"
#include "py/arguments.hpp"
#include "py/binding_catalog.hpp"
#include "py/gis/gis_error_conversion.hpp"
#include "py/gis/raster_arguments.hpp"
#include "py/gis/raster_description_arguments.hpp"
#include "py/gis/raster_info_py.hpp"
#include "py/gis/raster_source_arguments.hpp"
#include "py/gis/scene_operation_py.hpp"

namespace qv::py::gis {

namespace {

using LandcoverClassTable = std::map<std::int64_t, std::string>;

// An int key within 64 bits as it is; anything else (a larger int
// included) must be a str of a decimal integer.
std::int64_t landcover_class_id_py(const pyb::handle& key) {
    // PyIndex_Check lets through whatever has __index__, so NumPy integers and bools are read as
    // numbers too: True becomes class 1.
    if (PyIndex_Check(key.ptr())) {
        const pyb::object index = pyb::reinterpret_steal<pyb::object>(PyNumber_Index(key.ptr()));
        if (!index) throw pyb::error_already_set();
        // A value outside 64 bits, such as 2**63, sets overflow without raising, and control falls
        // through to the text branch below.
        int overflow = 0;
        const long long value = PyLong_AsLongLongAndOverflow(index.ptr(), &overflow);
        if (overflow == 0) {
            // -1 is both a valid class id and the error return, so only a pending exception tells
            // them apart.
            if (value == -1 && PyErr_Occurred()) throw pyb::error_already_set();
            return static_cast<std::int64_t>(value);
        }
    }
    const std::optional<std::int64_t> parsed = geo::scene_domain::parse_class_id(text_argument(key, "classes"));
    // The dereference that follows relies on raise_gis_error not returning.
    if (!parsed) raise_gis_error(geo::gis::GisError::invalid_argument("invalid_argument: class ids must be integers"));
    return *parsed;
}

// None gives an empty table, the same as an empty dict.
LandcoverClassTable landcover_class_table_from_py(const pyb::object& classes) {
    LandcoverClassTable table;
    if (classes.is_none()) return table;
    if (!PyDict_Check(classes.ptr())) {
        raise_gis_error(geo::gis::GisError::invalid_argument("invalid_argument: classes must be a dict"));
    }
    for (const auto& [key, label] : pyb::reinterpret_borrow<pyb::dict>(classes)) {
        const std::int64_t id = landcover_class_id_py(key);
        // Two keys can name one id: {1: "a", "1": "b"} leaves a single entry, and the one later in
        // the dict's order wins, here "b".
        table[id] = text_argument(label, "classes");
    }
    return table;
}

// One {"class_id", "label"} dict per entry, ascending by id.
pyb::list class_table_py(const LandcoverClassTable& table) {
    pyb::list out;
    for (const auto& [id, label] : table) {
        pyb::dict entry;
        entry["class_id"] = pyb::int_(id);
        entry["label"] = pyb::str(label);
        out.append(entry);
    }
    return out;
}

// Source and target are converted, and the pixels aligned, before classes is looked at, so a bad
// class table is reported last. The returned description is the target's; from the source only the
// array is used.
pyb::dict prepare_landcover_raster_py(const pyb::object& source_arg, const pyb::object& target_arg,
                                      const pyb::object& classes) {
    RasterSource source = raster_source_from_py(source_arg, RasterInfoReader::SceneDomain);
    geo::gis::RasterInfo info = raster_info_from_py(target_arg, RasterInfoReader::SceneDomain);

    std::vector<geo::gis::RasterWarning> warnings;
    geo::gis::RasterArray array = std::move(source.array);
    // Only width and height decide. A target of equal size but another transform or CRS leaves the
    // pixels as they are and adds no warning.
    if (info.width != array.width() || info.height != array.height()) {
        // Nearest-neighbour copies existing cells, which class ids need: averaging classes 2 and 4
        // would produce a class 3 that the source does not hold.
        array = unwrap_grid(geo::scene_domain::resize_nearest_f32(array, info.width, info.height));
        warnings.emplace_back("categorical_resampling_warning",
                              "categorical_resampling_warning: landcover was aligned with nearest-neighbor",
                              "resampling");
    }
    const LandcoverClassTable table = landcover_class_table_from_py(classes);
    // Counting comes after the alignment, so the counts describe the returned array and not the
    // source: cells dropped by a smaller target are not in them.
    const geo::scene_domain::ClassCounts counted = geo::scene_domain::count_classes(array, table);
    if (counted.unknown_class) {
        warnings.emplace_back("unknown_class", "unknown_class: landcover contains values outside classes", "classes");
    }
    info.dtype_per_band = {std::string(array.data().dtype_name())};

    pyb::dict counts;
    // The keys are Python ints even where the caller's table used str keys, so a lookup is
    // counts[1], not counts["1"].
    for (const auto& [id, count] : counted.counts) counts[pyb::int_(id)] = pyb::int_(count);
    pyb::dict out;
    out["array"] = raster_array_to_py(array);
    out["info"] = raster_info_to_py_dict(info);
    out["class_counts"] = counts;
    out["class_table"] = class_table_py(table);
    // The flag follows the warnings, so a resize or an unknown class sets it. The same warnings
    // also go out under their own key.
    out["operation"] = operation_py("prepare_landcover_raster", 1, 1, !warnings.empty(), warnings);
    out["warnings"] = warnings_to_py(warnings);
    return out;
}

}  // namespace

void contribute_landcover_raster(BindingCatalog& catalog) {
    // The signature text and the pyb::arg list are written separately; a changed name or default
    // has to be changed in both.
    add_function(catalog, "prepare_landcover_raster", "source, target_info, classes=None",
                 &prepare_landcover_raster_py, pyb::arg("source"), pyb::arg("target_info"),
                 pyb::arg("classes") = pyb::none());
}

}  // namespace qv::py::gis
