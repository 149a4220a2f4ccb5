// RasterInfo: the raster metadata record as a read-only Python class and as
// a dict. Instances come only from native code (the raster readers and the
// operations that make rasters); Python cannot construct one.
#include <cstddef>
#include <string_view>
#include <utility>

#include "py/binding_catalog.hpp"
#include "py/gis/raster_info_py.hpp"
#include "py/gis/record_text.hpp"

namespace qv::py::gis {

namespace {

using geo::gis::RasterInfo;

// Keeps an unset text apart from an empty one: the first becomes None, the second an empty str.
pyb::object optional_record_text(const std::optional<std::string>& text) {
    if (!text) return pyb::none();
    return record_text(*text);
}

// Gives a new tuple of Python floats. N is deduced when a std::array is passed, but a braced list
// cannot deduce it, so the bounds and resolution entries spell out 4 and 2.
template <std::size_t N>
pyb::tuple double_tuple(const std::array<double, N>& values) {
    pyb::tuple out(N);
    for (std::size_t i = 0; i < N; ++i) out[i] = pyb::float_(values[i]);
    return out;
}

// The record's fields in their order, each with its Python form: the one
// table the properties and the dict form are both made from.
struct RasterInfoField {
    // Serves as property name, dict key and lookup key for the docstring, so renaming a field
    // means changing kRasterInfoDocs as well.
    const char* name;
    // A plain function pointer, which the table's lambdas convert to only as long as they capture
    // nothing.
    pyb::object (*get)(const RasterInfo&);
};

// Row order is the key order of as_dict. A new row adds both a property and a dict key. Getters
// that return lists or dicts build new ones at each call, so editing a result in Python leaves the
// record unchanged.
const RasterInfoField kRasterInfoFields[] = {
    {"path", [](const RasterInfo& i) -> pyb::object { return record_text(i.path); }},
    {"driver", [](const RasterInfo& i) -> pyb::object { return record_text(i.driver); }},
    {"width", [](const RasterInfo& i) -> pyb::object { return pyb::int_(i.width); }},
    {"height", [](const RasterInfo& i) -> pyb::object { return pyb::int_(i.height); }},
    {"band_count", [](const RasterInfo& i) -> pyb::object { return pyb::int_(i.band_count); }},
    {"dtype_per_band",
     [](const RasterInfo& i) -> pyb::object {
         pyb::list out;
         for (const auto& dtype : i.dtype_per_band) out.append(record_text(dtype));
         return out;
     }},
    {"crs_wkt", [](const RasterInfo& i) -> pyb::object { return optional_record_text(i.crs_wkt); }},
    {"crs_authority",
     [](const RasterInfo& i) -> pyb::object {
         // An unset authority is None, while a set but empty one is an empty dict.
         if (!i.crs_authority) return pyb::none();
         pyb::dict out;
         for (const auto& [key, value] : *i.crs_authority) out[record_text(key)] = record_text(value);
         return out;
     }},
    {"transform",
     [](const RasterInfo& i) -> pyb::object {
         if (!i.transform) return pyb::none();
         return double_tuple(*i.transform);
     }},
    {"bounds",
     [](const RasterInfo& i) -> pyb::object {
         if (!i.bounds) return pyb::none();
         return double_tuple<4>({i.bounds->left, i.bounds->bottom, i.bounds->right, i.bounds->top});
     }},
    {"resolution",
     [](const RasterInfo& i) -> pyb::object {
         if (!i.resolution) return pyb::none();
         return double_tuple<2>({i.resolution->x, i.resolution->y});
     }},
    {"nodata_per_band",
     [](const RasterInfo& i) -> pyb::object {
         pyb::list out;
         for (const auto& nodata : i.nodata_per_band) {
             // The test is on the optional and not on the number, so a nodata value of 0.0 is
             // reported as 0.0 and not as None.
             if (nodata) {
                 out.append(pyb::float_(*nodata));
             } else {
                 out.append(pyb::none());
             }
         }
         return out;
     }},
    {"block_size",
     [](const RasterInfo& i) -> pyb::object {
         if (!i.block_size) return pyb::none();
         pyb::list out;
         for (const auto& block : *i.block_size) out.append(pyb::make_tuple(block.width, block.height));
         return out;
     }},
    {"tiling", [](const RasterInfo& i) -> pyb::object { return optional_record_text(i.tiling); }},
    {"compression", [](const RasterInfo& i) -> pyb::object { return optional_record_text(i.compression); }},
    {"is_georeferenced", [](const RasterInfo& i) -> pyb::object { return pyb::bool_(i.is_georeferenced); }},
    {"height_system", [](const RasterInfo& i) -> pyb::object { return record_text(i.height_system); }},
    {"warnings", [](const RasterInfo& i) -> pyb::object { return warnings_to_py(i.warnings); }},
};

// What each property holds, for its docstring.
const std::pair<const char*, const char*> kRasterInfoDocs[] = {
    {"path", "The raster's file path."},
    {"driver", "The format driver, such as \"GTiff\"."},
    {"width", "The width in pixels."},
    {"height", "The height in pixels."},
    {"band_count", "The number of bands."},
    {"dtype_per_band", "Each band's NumPy sample type name."},
    {"crs_wkt", "The CRS as WKT, or None."},
    {"crs_authority", "The CRS's authority record, {'name': ..., 'code': ...}, or None."},
    {"transform", "The affine geotransform (a, b, c, d, e, f), or None."},
    {"bounds", "(left, bottom, right, top) in CRS units, or None."},
    {"resolution", "The pixel size (x, y) in CRS units, or None."},
    {"nodata_per_band", "Each band's nodata value, None for a band without one."},
    {"block_size", "Each band's storage block as (width, height), or None."},
    {"tiling", "\"tiled\" or \"striped\", or None when not known."},
    {"compression", "The file's compression, or None when not known."},
    {"is_georeferenced", "Whether the raster has both a CRS and a geotransform."},
    {"height_system",
     "The heights' vertical reference: \"unspecified\", \"orthometric_egm96\", \"ellipsoidal\" or \"chart_datum\"."},
    {"warnings", "What reading noticed, as dicts of 'code', 'message' and 'field'."},
};

// Compares the characters, not the pointers, because the name is a string_view. A field without a
// row in kRasterInfoDocs gets an empty docstring and no error.
const char* raster_info_field_doc(std::string_view name) {
    for (const auto& entry : kRasterInfoDocs)
        if (name == entry.first) return entry.second;
    return "";
}

// Makes the Python class on the first call and returns the same object on later ones, when the
// module argument is no longer used. This matters because pybind11 refuses to register one C++
// type twice.
pyb::object raster_info_type(pyb::module_& m) {
    static pyb::object type = [&] {
        pyb::class_<RasterInfo> cls(m, "RasterInfo", pyb::is_final());
        // Accepts any arguments so that each attempt to construct from Python ends in this same
        // TypeError. The RasterInfo* return type only gives pybind11 a valid factory signature; no
        // value is ever returned.
        cls.def(pyb::init([](const pyb::args&, const pyb::kwargs&) -> RasterInfo* {
            throw pyb::type_error("No constructor defined");
        }));
        for (const RasterInfoField& field : kRasterInfoFields) {
            // The getter's pointer is copied into the lambda, so the property does not depend on
            // the loop variable.
            cls.def_property_readonly(field.name, [get = field.get](const RasterInfo& info) { return get(info); },
                                      raster_info_field_doc(field.name));
        }
        cls.def("as_dict", &raster_info_to_py_dict, "as_dict($self)\n--\n\n");
        cls.def("__repr__", &RasterInfo::repr);
        return pyb::object(cls);
    }();
    return type;
}

}  // namespace

// Moves the record into a new Python object that owns it. The class must already be registered by
// raster_info_type, or the cast raises a TypeError.
pyb::object raster_info_to_py(RasterInfo info) { return pyb::cast(std::move(info)); }

// Uses the same getters as the properties, so the two forms cannot differ. The dict can be given
// back to raster_info_from_py, but the readers there ignore "block_size", "tiling", "compression"
// and "is_georeferenced", and only SceneDomain reads "height_system".
pyb::dict raster_info_to_py_dict(const RasterInfo& info) {
    pyb::dict out;
    for (const RasterInfoField& field : kRasterInfoFields) out[field.name] = field.get(info);
    return out;
}

// Writes the list of dicts that warnings_from_py reads. All three keys are present in each dict,
// with "field" None when the warning names no field.
pyb::list warnings_to_py(const std::vector<geo::gis::RasterWarning>& warnings) {
    pyb::list out;
    for (const auto& warning : warnings) {
        pyb::dict item;
        item["code"] = record_text(warning.code);
        item["message"] = record_text(warning.message);
        // The cast to pyb::object gives both branches of the conditional a common type.
        item["field"] = warning.field ? pyb::object(record_text(*warning.field)) : pyb::none();
        out.append(item);
    }
    return out;
}

// Hands the catalog the function that makes the class, not a finished class.
void contribute_raster_info(BindingCatalog& catalog) { catalog.add_class("RasterInfo", &raster_info_type); }

}  // namespace qv::py::gis
