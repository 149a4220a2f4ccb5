// VectorInfo: the vector metadata record as a read-only Python class and as
// a dict. Instances come only from native code (the vector readers and the
// operations that make vector results); Python cannot construct one.
#include <cstddef>
#include <string_view>
#include <utility>

#include "py/binding_catalog.hpp"
#include "py/gis/raster_info_py.hpp"
#include "py/gis/record_text.hpp"
#include "py/gis/vector_info_py.hpp"

namespace qv::py::gis {

namespace {

using geo::vector_info::VectorInfo;

// Looks at presence only: an empty string that is set comes out as an empty str, not as None.
pyb::object optional_vector_text(const std::optional<std::string>& text) {
    if (!text) return pyb::none();
    return record_text(*text);
}

// A template so that fields of different integer types share one conversion; a value of 0 stays 0
// and only a missing one becomes None.
template <class T>
pyb::object optional_vector_int(const std::optional<T>& value) {
    if (!value) return pyb::none();
    return pyb::int_(*value);
}

// The record's fields in their order, each with its Python form: the one
// table the properties and the dict form are both made from.
struct VectorInfoField {
    // Holds bare pointers, so the name must be a string literal or live as long as the table, and
    // the getter can be a lambda only if it captures nothing.
    const char* name;
    pyb::object (*get)(const VectorInfo&);
};

// The order of the rows is the key order of the dict form. A new field needs a row here and, for
// its docstring, one under the same name in kVectorInfoDocs.
const VectorInfoField kVectorInfoFields[] = {
    {"path", [](const VectorInfo& i) -> pyb::object { return record_text(i.path); }},
    {"driver", [](const VectorInfo& i) -> pyb::object { return record_text(i.driver); }},
    {"layer_name", [](const VectorInfo& i) -> pyb::object { return optional_vector_text(i.layer_name); }},
    {"layer_count", [](const VectorInfo& i) -> pyb::object { return pyb::int_(i.layer_count); }},
    {"geometry_type", [](const VectorInfo& i) -> pyb::object { return record_text(i.geometry_type); }},
    {"feature_count", [](const VectorInfo& i) -> pyb::object { return pyb::int_(i.feature_count); }},
    {"schema", [](const VectorInfo& i) -> pyb::object { return schema_to_py(i.schema); }},
    {"crs_wkt", [](const VectorInfo& i) -> pyb::object { return optional_vector_text(i.crs_wkt); }},
    {"crs_authority",
     [](const VectorInfo& i) -> pyb::object {
         // A missing record gives None, while one that is present but empty gives an empty dict.
         if (!i.crs_authority) return pyb::none();
         pyb::dict out;
         for (const auto& [key, value] : *i.crs_authority) out[record_text(key)] = record_text(value);
         return out;
     }},
    {"bounds",
     [](const VectorInfo& i) -> pyb::object {
         if (!i.bounds) return pyb::none();
         // The order is left, bottom, right, top, which is the (min x, min y, max x, max y)
         // promised in the docstring.
         return pyb::make_tuple(i.bounds->left, i.bounds->bottom, i.bounds->right, i.bounds->top);
     }},
    {"is_georeferenced", [](const VectorInfo& i) -> pyb::object { return pyb::bool_(i.is_georeferenced); }},
    {"warnings", [](const VectorInfo& i) -> pyb::object { return warnings_to_py(i.warnings); }},
};

// What each property holds, for its docstring.
const std::pair<const char*, const char*> kVectorInfoDocs[] = {
    {"path", "The source's file path, empty when it was not a file."},
    {"driver", "The format driver, \"GeoJSON\"."},
    {"layer_name", "The layer's name, or None."},
    {"layer_count", "The number of layers (1 for GeoJSON)."},
    {"geometry_type",
     "The geometry type that sums up the features: a GeoJSON type name, \"Empty\", \"Unknown\" or \"Mixed\"."},
    {"feature_count", "The number of features."},
    {"schema", "The attribute schema: one dict per field with 'name', 'type', 'nullable', 'width' and 'precision'."},
    {"crs_wkt", "The CRS as WKT, or None."},
    {"crs_authority", "The CRS's authority record, {'name': ..., 'code': ...}, or None."},
    {"bounds", "(min x, min y, max x, max y) of the features, or None."},
    {"is_georeferenced", "Whether the features have bounds and the source declares a CRS."},
    {"warnings", "What reading noticed, as dicts of 'code', 'message' and 'field'."},
};

// Finds the text by name and not by position, so the two tables need not be in the same order. The
// string_view makes the comparison one of characters, not of pointers.
const char* vector_info_field_doc(std::string_view name) {
    for (const auto& entry : kVectorInfoDocs)
        if (name == entry.first) return entry.second;
    // A field without an entry still gets its property, with an empty docstring.
    return "";
}

// Builds the class on the first call and returns that same object afterwards, whichever module is
// passed later. pybind11 refuses to register one C++ type twice, so the body must not run again.
pyb::object vector_info_type(pyb::module_& m) {
    static pyb::object type = [&] {
        pyb::class_<VectorInfo> cls(m, "VectorInfo", pyb::is_final());
        // Takes any arguments, so every attempt to construct one from Python ends in the same
        // TypeError. The return type is there only to give the factory a signature; nothing is
        // returned.
        cls.def(pyb::init([](const pyb::args&, const pyb::kwargs&) -> VectorInfo* {
            throw pyb::type_error("No constructor defined");
        }));
        for (const VectorInfoField& field : kVectorInfoFields) {
            // The getter's pointer is copied into the lambda, which therefore does not depend on
            // the loop variable. Each read converts anew, so changing a returned dict or list
            // leaves the record as it was.
            cls.def_property_readonly(field.name, [get = field.get](const VectorInfo& info) { return get(info); },
                                      vector_info_field_doc(field.name));
        }
        // The docstring is written in CPython's text signature form, with the signature before the
        // "--" line and no description after it.
        cls.def("as_dict", &vector_info_to_py_dict, "as_dict($self)\n--\n\n");
        cls.def("__repr__", &VectorInfo::repr);
        return pyb::object(cls);
    }();
    return type;
}

}  // namespace

// Moves the record into a new Python instance that owns it. The cast works only once
// vector_info_type has registered the class.
pyb::object vector_info_to_py(VectorInfo info) { return pyb::cast(std::move(info)); }

// Walks the same table as the properties, so a key and the attribute of that name give equal
// values.
pyb::dict vector_info_to_py_dict(const VectorInfo& info) {
    pyb::dict out;
    for (const VectorInfoField& field : kVectorInfoFields) out[field.name] = field.get(info);
    return out;
}

pyb::list schema_to_py(const std::vector<geo::vector_info::SchemaField>& schema) {
    pyb::list out;
    for (const geo::vector_info::SchemaField& field : schema) {
        pyb::dict item;
        item["name"] = record_text(field.name);
        item["type"] = record_text(field.type);
        // Three outcomes: True, False, or None when the source does not say.
        item["nullable"] = field.nullable ? pyb::object(pyb::bool_(*field.nullable)) : pyb::none();
        item["width"] = optional_vector_int(field.width);
        item["precision"] = optional_vector_int(field.precision);
        out.append(item);
    }
    return out;
}

// Gives nullptr for any other type instead of throwing, so callers can use it as a test. The
// pointer leads into the Python instance and owns nothing: it is valid only while that object is
// alive.
const VectorInfo* vector_info_record(const pyb::handle& value) {
    if (!pyb::isinstance<VectorInfo>(value)) return nullptr;
    return &value.cast<const VectorInfo&>();
}

// Hands over the builder, not a finished class, so no Python type exists until the builder is
// called with a module.
void contribute_vector_info(BindingCatalog& catalog) { catalog.add_class("VectorInfo", &vector_info_type); }

}  // namespace qv::py::gis
