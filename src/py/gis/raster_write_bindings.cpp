// The raster writing functions: write_raster and assign_crs. Each converts
// its arguments in a fixed order (so the first wrong one is the one
// reported), hands them to the writer pipeline or the CRS assignment, and
// returns the metadata of the result as a RasterInfo.
#include <array>
#include <map>
#include <optional>
#include <string>

#include "foundation/util/debug_text.hpp"
#include "foundation/util/unicode_text.hpp"
#include "geo/raster_write/creation_options.hpp"
#include "geo/raster_write/crs_assignment.hpp"
#include "geo/raster_write/raster_writer.hpp"
#include "geo/tiff_metadata/raster_info_reader.hpp"
#include "py/arguments.hpp"
#include "py/binding_catalog.hpp"
#include "py/gis/crs_argument.hpp"
#include "py/gis/gis_error_conversion.hpp"
#include "py/gis/raster_arguments.hpp"
#include "py/gis/raster_info_py.hpp"
#include "py/gis/without_gil.hpp"

namespace qv::py::gis {

namespace {

using geo::gis::GisError;

// A tuple of exactly six numbers; a list or any other object is refused.
geo::gis::Coefficients transform_argument(const pyb::handle& value) {
    // The type test comes first because PyTuple_GET_SIZE may be used on nothing but a tuple. Tuple
    // subclasses pass, so a named tuple of six is accepted.
    if (!PyTuple_Check(value.ptr()) || PyTuple_GET_SIZE(value.ptr()) != 6) {
        throw pyb::type_error("argument 'transform' must be a tuple of six numbers, not " + python_type_name(value));
    }
    geo::gis::Coefficients out{};
    for (Py_ssize_t i = 0; i < 6; ++i) {
        // PyTuple_GET_ITEM lends its reference; the tuple keeps the item alive, and its length
        // cannot change during the loop even if a conversion runs Python code.
        out[static_cast<std::size_t>(i)] = double_argument(PyTuple_GET_ITEM(value.ptr(), i), "transform");
    }
    return out;
}

// The dict as texts under ASCII-lower-cased keys, in the dict's order, so
// of two keys differing only in case the later wins.
std::map<std::string, std::string> creation_option_texts(const pyb::handle& value) {
    if (!PyDict_Check(value.ptr())) raise_gis_error(GisError::invalid_argument("creation_options must be a dict"));
    std::map<std::string, std::string> out;
    // A snapshot of the items: str() of a value may run code that changes the dict.
    const pyb::list items = pyb::reinterpret_steal<pyb::list>(PyDict_Items(value.ptr()));
    // A null list means a Python error is already set; error_already_set carries that error on
    // unchanged.
    if (!items) throw pyb::error_already_set();
    for (const pyb::handle item : items) {
        // Key and value are borrowed from the pair, which the snapshot list holds for the whole
        // loop.
        const pyb::handle key = PyTuple_GET_ITEM(item.ptr(), 0);
        const pyb::handle text = PyTuple_GET_ITEM(item.ptr(), 1);
        if (!PyUnicode_Check(key.ptr())) {
            raise_gis_error(GisError::invalid_argument("creation option keys must be strings"));
        }
        // None becomes an empty text, so {"COMPRESS": "lzw", "compress": None} ends as the single
        // entry "compress" with an empty value. The right side of an assignment is evaluated
        // first, so a value that fails to convert is reported before a key that does.
        out[foundation::util::ascii_lower(text_argument(key, "creation_options"))] =
            text.is_none() ? std::string() : py_value_to_string(text);
    }
    return out;
}

pyb::object write_raster_py(const pyb::object& path, const pyb::object& array, const pyb::object& crs,
                            const pyb::object& transform, const pyb::object& nodata, const pyb::object& driver,
                            const pyb::object& overwrite, const pyb::object& creation_options,
                            const pyb::object& like_path, const pyb::object& like_info,
                            const pyb::object& height_system) {
    const std::string file = str_path_argument(path, "path");
    // Only the shape and the number types are checked here. The coefficients become an
    // AffineTransform further down, so a five-number tuple is reported before a bad array, but six
    // numbers that create refuses are reported after a bad array, creation option or CRS.
    const std::optional<geo::gis::Coefficients> coefficients =
        transform.is_none() ? std::nullopt : std::optional(transform_argument(transform));
    geo::raster_write::WriteRasterOptions options;
    options.driver = text_argument(driver, "driver");
    options.overwrite = bool_argument(overwrite, "overwrite");
    const std::optional<std::string> template_path = optional_str_path_argument(like_path, "like_path");
    const std::optional<std::string> height = optional_text_argument(height_system, "height_system");
    // Only the pair is refused; with neither given, like_info stays unset. The test stands before
    // the array is extracted and before the template file is opened.
    if (template_path && !like_info.is_none()) {
        raise_gis_error(GisError::invalid_argument("exactly one of like_path or like_info may be supplied"));
    }
    geo::gis::RasterArray pixels = extract_raster_array(array);
    if (!creation_options.is_none()) {
        // The dict passes two stages: it becomes lower-cased texts first, then a compression
        // setting, and either stage can refuse it.
        options.compression =
            unwrap_gis(geo::raster_write::compression_from_creation_options(creation_option_texts(creation_options)));
        // An empty dict also sets this flag, which is how the writer can tell it from None.
        options.creation_options_given = true;
    }
    options.crs = extract_crs(crs);
    if (coefficients) options.transform = unwrap_gis(geo::gis::AffineTransform::create(*coefficients));
    // The band count comes from the extracted pixels, so this has to follow the extraction and
    // precede the write, which moves the pixels away.
    options.nodata = extract_nodata(nodata, pixels.bands());
    if (template_path) {
        options.like_info = unwrap_gis(geo::tiff_metadata::read_raster_info(*template_path));
    } else if (!like_info.is_none()) {
        // Testing the type before the cast gives an error that names the argument.
        if (!pyb::isinstance<geo::gis::RasterInfo>(like_info)) {
            throw pyb::type_error("like_info must be a RasterInfo, not " + python_type_name(like_info));
        }
        options.like_info = like_info.cast<const geo::gis::RasterInfo&>();
    }
    // An explicit height_system wins over the template's; the template's is used only when the
    // argument is None. Only the argument is checked against the valid names here.
    if (height) {
        if (!geo::gis::is_valid_height_system(*height)) {
            raise_gis_error(GisError::invalid_argument("invalid_argument: unsupported height_system " +
                                                       foundation::util::debug_quote(*height)));
        }
        options.height_system = *height;
    } else if (options.like_info) {
        options.height_system = options.like_info->height_system;
    }
    // Compressing and writing a large raster takes a while: other Python
    // threads run meanwhile. Nothing below touches Python.
    auto written = without_gil([&] { return geo::raster_write::write_raster(file, std::move(pixels), std::move(options)); });
    // The result is unwrapped outside the lambda because raising a Python exception and building
    // the returned object both need the GIL.
    return raster_info_to_py(unwrap_gis(std::move(written)));
}

pyb::object assign_crs_py(const pyb::object& source_or_path, const pyb::object& crs, const pyb::object& overwrite) {
    // The flag is converted before the source is looked at, so a bad overwrite is reported ahead
    // of a bad source or CRS.
    const bool replace = bool_argument(overwrite, "overwrite");
    if (pyb::isinstance<geo::gis::RasterInfo>(source_or_path)) {
        const auto& info = source_or_path.cast<const geo::gis::RasterInfo&>();
        return raster_info_to_py(unwrap_gis(geo::raster_write::assign_crs_to_info(info, extract_crs(crs), replace)));
    }
    // Whatever is not a RasterInfo comes here. The path is settled before the CRS is converted, so
    // a bad path is the error reported when both are wrong.
    const std::string path = extract_path_or_info_path(source_or_path);
    return raster_info_to_py(unwrap_gis(geo::raster_write::assign_crs_to_file(path, extract_crs(crs), replace)));
}

}  // namespace

void contribute_raster_write(BindingCatalog& catalog) {
    // The driver's default is a str, made with the module (see add_function).
    catalog.add_function("write_raster", [](pyb::module_& m) {
        // This text only feeds the docstring; a changed name or default must be changed in the
        // pyb::arg list too.
        constexpr const char* params =
            "path, array, *, crs=None, transform=None, nodata=None, driver=\"GTiff\", overwrite=False, "
            "creation_options=None, like_path=None, like_info=None, height_system=None";
        // pybind11 matches these names to the parameters of write_raster_py by position. Every
        // parameter there is a pyb::object, so two swapped names would still compile and deliver
        // each value to the wrong variable.
        return pyb::cpp_function(&write_raster_py, pyb::name("write_raster"), pyb::scope(m), pyb::arg("path"),
                                 pyb::arg("array"), pyb::kw_only(), pyb::arg("crs") = pyb::none(),
                                 pyb::arg("transform") = pyb::none(), pyb::arg("nodata") = pyb::none(),
                                 pyb::arg("driver") = pyb::str("GTiff"), pyb::arg("overwrite") = pyb::bool_(false),
                                 pyb::arg("creation_options") = pyb::none(), pyb::arg("like_path") = pyb::none(),
                                 pyb::arg("like_info") = pyb::none(), pyb::arg("height_system") = pyb::none(),
                                 pyb::doc(signature_doc("write_raster", params).c_str()));
    });
    // Unlike in write_raster, crs has no default: leaving it out fails while the arguments are
    // bound, whereas an explicit None reaches extract_crs.
    add_function(catalog, "assign_crs", "source_or_path, crs, *, overwrite=False", &assign_crs_py,
                 pyb::arg("source_or_path"), pyb::arg("crs"), pyb::kw_only(),
                 pyb::arg("overwrite") = pyb::bool_(false));
}

}  // namespace qv::py::gis
