/*
 * Converts Python call arguments into the engine's raster types and turns engine results back into
 * NumPy arrays and dicts. The extractors test the accepted Python forms in a fixed order, so where
 * a value could fit two forms the earlier one wins, and a value that fits none ends in
 * raise_gis_error. float_or_nothing and number_tuple_or_nothing are the soft probes: they answer
 * nothing rather than raise when a value does not fit, which lets the caller try its next form.
 * Engine checks report through results that unwrap_gis opens. No state is kept between calls, but
 * the code handles Python objects throughout, so the interpreter lock must be held.
 */
#include "py/gis/raster_arguments.hpp"

#include <pybind11/numpy.h>

#include <array>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "geo/gis/affine.hpp"
#include "geo/tiff_metadata/raster_info_reader.hpp"
#include "py/arguments.hpp"
#include "py/gis/crs_argument.hpp"
#include "py/gis/dict_item.hpp"
#include "py/gis/gis_error_conversion.hpp"
#include "py/gis/raster_info_py.hpp"
#include "py/exceptions.hpp"

namespace qv::py::gis {

namespace {

using geo::gis::GisError;

// A tuple (or subclass) of `size` numbers, or nothing.
std::optional<std::vector<double>> number_tuple_or_nothing(const pyb::handle& value, std::size_t size) {
    // The size test comes first, so a tuple of another length is refused before any item is
    // converted. A list of the right length is refused too.
    if (!PyTuple_Check(value.ptr()) || static_cast<std::size_t>(PyTuple_GET_SIZE(value.ptr())) != size) {
        return std::nullopt;
    }
    std::vector<double> numbers;
    for (std::size_t i = 0; i < size; ++i) {
        // The item is a borrowed reference; the tuple keeps it alive while a `__float__` method
        // runs, because tuples cannot be changed.
        const auto number = float_or_nothing(PyTuple_GET_ITEM(value.ptr(), static_cast<Py_ssize_t>(i)));
        if (!number) return std::nullopt;
        numbers.push_back(*number);
    }
    return numbers;
}

// Reads four entries without a check, so callers must ask for exactly four numbers first.
geo::gis::Bounds bounds_of(const std::vector<double>& n) { return {n[0], n[1], n[2], n[3]}; }

// The sample type of the I-th alternative of Samples, taken from that alternative's container.
template <std::size_t I>
using Element = typename std::variant_alternative_t<I, geo::gis::RasterData::Samples>::value_type;

// Copies the array as the I-th sample type and hands its shape back through `shape`. The move in
// the return is needed because `values` is a member, which a plain return would copy.
template <std::size_t I>
geo::gis::RasterData copy_array(const pyb::handle& value, std::vector<std::size_t>& shape) {
    auto copy = extract_typed_array<Element<I>>(value);
    shape = std::move(copy.shape);
    return std::move(copy.values);
}

// Turns a runtime index into a compile-time type: the table holds one copy_array instance per
// alternative of Samples, in order, and the index picks one. The index is not checked here, so it
// must be below the number of alternatives.
template <std::size_t... I>
geo::gis::RasterData copy_array_of(std::size_t index, const pyb::handle& value, std::vector<std::size_t>& shape,
                                   std::index_sequence<I...>) {
    using Copy = geo::gis::RasterData (*)(const pyb::handle&, std::vector<std::size_t>&);
    constexpr std::array<Copy, sizeof...(I)> kCopies = {&copy_array<I>...};
    return kCopies[index](value, shape);
}

}  // namespace

// Takes whatever PyFloat_AsDouble takes, so ints and objects with `__float__` pass, while a str or
// an int too large for a double gives nothing.
std::optional<double> float_or_nothing(const pyb::handle& value) {
    const double number = PyFloat_AsDouble(value.ptr());
    // -1.0 is both a valid number and the error signal, so the pending Python error decides which
    // one it is.
    if (number == -1.0 && PyErr_Occurred()) {
        clear_conversion_error();
        return std::nullopt;
    }
    return number;
}

// A missing value or None means no nodata in every band, a single number applies to every band,
// and a sequence gives one entry per band. With three bands, (0, None, 255) becomes 0.0, no value,
// 255.0.
geo::gis::NodataPerBand extract_nodata(const pyb::handle& value, std::size_t band_count) {
    if (!value || value.is_none()) return geo::gis::uniform_nodata(std::nullopt, band_count);
    if (const auto number = float_or_nothing(value)) return geo::gis::uniform_nodata(*number, band_count);
    // A str is also a sequence in Python, so it is excluded by name and goes to the final error.
    if (PySequence_Check(value.ptr()) && !PyUnicode_Check(value.ptr())) {
        // A snapshot that holds its items: converting one cannot free another.
        const pyb::object items = pyb::reinterpret_steal<pyb::object>(PySequence_Fast(value.ptr(), ""));
        if (items) {
            geo::gis::NodataPerBand values;
            bool numbers = true;
            const Py_ssize_t length = PySequence_Fast_GET_SIZE(items.ptr());
            for (Py_ssize_t i = 0; i < length && numbers; ++i) {
                const pyb::object item = pyb::reinterpret_borrow<pyb::object>(PySequence_Fast_GET_ITEM(items.ptr(), i));
                // None has to be tested before the conversion, which would refuse it; here it
                // marks a band without nodata.
                if (item.is_none()) {
                    values.emplace_back();
                } else if (const auto number = float_or_nothing(item)) {
                    values.emplace_back(*number);
                } else {
                    // One item that is neither None nor a number ends the loop, and the whole
                    // argument is then refused as an unsupported form.
                    numbers = false;
                }
            }
            // The count of entries is left to per_band_nodata, which gets band_count; its failure
            // is raised from here.
            if (numbers) return unwrap_gis(geo::gis::per_band_nodata(std::move(values), band_count));
        } else {
            clear_conversion_error();
        }
    }
    raise_gis_error(geo::gis::unsupported_nodata_form());
}

// Takes a 4-tuple, which carries no CRS, or a dict with 'bounds' and an optional 'crs'. A 4-tuple
// holding a non-number is not a dict either, so it reaches the last error.
BoundsArgument extract_bounds_arg(const pyb::handle& value) {
    if (const auto numbers = number_tuple_or_nothing(value, 4)) {
        return {unwrap_gis(geo::gis::affine::validate_bounds_tuple(bounds_of(*numbers), false)), std::nullopt};
    }
    if (PyDict_Check(value.ptr())) {
        const pyb::object bounds = dict_item(value, "bounds");
        if (!bounds) raise_gis_error(GisError::invalid_bounds("bounds dict must include 'bounds'"));
        const auto numbers = number_tuple_argument(bounds, "bounds", 4);
        BoundsArgument argument{bounds_of(numbers), std::nullopt};
        if (const pyb::object crs = dict_item(value, "crs")) {
            argument.crs = extract_crs(crs);
            // Leaving out 'crs' is allowed, but a 'crs' entry that yields no CRS is an error, so
            // the caller can read an empty crs as "not given".
            if (!argument.crs) raise_gis_error(GisError::missing_crs("missing_crs: CRS argument is required"));
        }
        // Validated last, so a bad 'crs' is reported before bad bounds.
        argument.bounds = unwrap_gis(geo::gis::affine::validate_bounds_tuple(argument.bounds, false));
        return argument;
    }
    raise_gis_error(GisError::invalid_bounds("bounds must be a 4-tuple or dict"));
}

geo::gis::RasterArray extract_raster_array(const pyb::handle& value) {
    std::string name;
    {
        // The array is recognised by its dtype's name rather than by its class. Each lookup may
        // fail and leave a null object, which the next step tests before using it.
        const pyb::object dtype = pyb::reinterpret_steal<pyb::object>(PyObject_GetAttrString(value.ptr(), "dtype"));
        const pyb::object text =
            dtype ? pyb::reinterpret_steal<pyb::object>(PyObject_GetAttrString(dtype.ptr(), "name")) : pyb::object();
        Py_ssize_t size = 0;
        const char* data = text && PyUnicode_Check(text.ptr()) ? PyUnicode_AsUTF8AndSize(text.ptr(), &size) : nullptr;
        if (data == nullptr) {
            clear_conversion_error(PyExc_AttributeError);
            raise_gis_error(GisError::unsupported_dtype("expected a NumPy ndarray"));
        }
        // The characters belong to `text`, which is released at the end of this block, so they are
        // copied into `name` here.
        name.assign(data, static_cast<std::size_t>(size));
    }
    // The dtype's numeric value is used as the index into Samples, so the enum and the variant
    // must list their types in the same order.
    const auto index = static_cast<std::size_t>(unwrap_gis(geo::gis::dtype_from_name(name)));
    std::vector<std::size_t> shape;
    geo::gis::RasterData data =
        copy_array_of(index, value, shape, std::make_index_sequence<std::variant_size_v<geo::gis::RasterData::Samples>>{});
    return unwrap_gis(geo::gis::RasterArray::create(std::move(data), shape));
}

// The result is a new array that always has three axes, bands first: a single band of 2 by 3 cells
// comes back as (1, 2, 3).
pyb::object raster_array_to_py(const geo::gis::RasterArray& array) {
    return std::visit(
        [&](const auto& values) -> pyb::object {
            using T = typename std::decay_t<decltype(values)>::value_type;
            pyb::array_t<T> out({static_cast<pyb::ssize_t>(array.bands()), static_cast<pyb::ssize_t>(array.height()),
                                 static_cast<pyb::ssize_t>(array.width())});
            // Copies the samples in one block, which relies on their count being bands * height *
            // width. Two bands of 3 by 4 int16 cells are 24 values, 48 bytes. The empty case is
            // skipped because an empty vector's data pointer may be null.
            if (!values.empty()) std::memcpy(out.mutable_data(), values.data(), values.size() * sizeof(T));
            return out;
        },
        array.data().samples());
}

// Decides between an output shape and a cell resolution. A dict names its choice, a pair is judged
// by its item types, and a lone number is a resolution for both axes, even when it is an int: 30
// means 30 by 30.
geo::gis::ResampleTarget extract_resample_target(const pyb::handle& value) {
    if (PyDict_Check(value.ptr())) {
        static constexpr std::array<std::string_view, 2> kKeys{"shape", "resolution"};
        refuse_unknown_keys(value, "target", kKeys);
        const pyb::object shape = dict_item(value, "shape");
        const pyb::object resolution = dict_item(value, "resolution");
        if (shape && resolution) {
            raise_gis_error(GisError::invalid_argument(
                "ambiguous_target: target dict must not include both 'shape' and 'resolution'"));
        }
        if (shape) {
            const auto extents = pair_argument<std::uint32_t>(shape, "shape", [](const pyb::handle& item) {
                return u32_index_argument(item, "shape");
            });
            return geo::gis::ResampleShape{extents[0], extents[1]};
        }
        if (resolution) {
            if (const auto size = float_or_nothing(resolution)) return geo::gis::ResampleResolution{*size, *size};
            const auto sizes = number_tuple_argument(resolution, "resolution", 2);
            return geo::gis::ResampleResolution{sizes[0], sizes[1]};
        }
        raise_gis_error(GisError::invalid_argument("target dict must include 'shape' or 'resolution'"));
    }
    if (PyTuple_Check(value.ptr())) {
        if (PyTuple_GET_SIZE(value.ptr()) != 2) {
            raise_gis_error(GisError::invalid_argument("shape_or_resolution tuple must contain exactly two values"));
        }
        const pyb::handle first = PyTuple_GET_ITEM(value.ptr(), 0);
        const pyb::handle second = PyTuple_GET_ITEM(value.ptr(), 1);
        // One float is enough to make the pair a resolution: (512, 256) is a shape, (512, 256.0) a
        // resolution. The test takes float and its subclasses only.
        if (PyFloat_Check(first.ptr()) || PyFloat_Check(second.ptr())) {
            return geo::gis::ResampleResolution{double_argument(first, "shape_or_resolution"),
                                                double_argument(second, "shape_or_resolution")};
        }
        return geo::gis::ResampleShape{u32_index_argument(first, "shape_or_resolution"),
                                       u32_index_argument(second, "shape_or_resolution")};
    }
    if (const auto size = float_or_nothing(value)) return geo::gis::ResampleResolution{*size, *size};
    raise_gis_error(GisError::invalid_argument(
        "shape_or_resolution must be (height, width), a resolution scalar, or a dict"));
}

// An existing AffineTransform is returned as it is; six numbers go through create, whose refusal
// is raised. A list is not accepted.
geo::gis::AffineTransform extract_affine_transform(const pyb::handle& value) {
    if (pyb::isinstance<geo::gis::AffineTransform>(value)) return value.cast<const geo::gis::AffineTransform&>();
    if (const auto numbers = number_tuple_or_nothing(value, 6)) {
        const auto& n = *numbers;
        return unwrap_gis(geo::gis::AffineTransform::create(n[0], n[1], n[2], n[3], n[4], n[5]));
    }
    raise_gis_error(GisError::invalid_transform("transform must be AffineTransform or 6-tuple"));
}

// Reads one required integer field of a window dict. Negative values pass through, so range checks
// are left to the caller.
std::int64_t read_window_dict_i64(const pyb::handle& dict, const char* key) {
    const pyb::object value = dict_item(dict, key);
    if (!value) raise_gis_error(GisError::invalid_argument(std::string("window dict must include '") + key + "'"));
    // Raises and does not come back, which is why the lines after each call can rely on the test
    // having passed.
    const auto refuse = [&] {
        clear_conversion_error();
        raise_gis_error(GisError::invalid_argument(std::string("window field '") + key + "' must be an integer"));
    };
    // Floats are refused even when whole, so 3.0 is not read as 3; the explicit float test also
    // catches a float subclass that defines `__index__`.
    if (PyFloat_Check(value.ptr()) || !PyIndex_Check(value.ptr())) refuse();
    const pyb::object index = pyb::reinterpret_steal<pyb::object>(PyNumber_Index(value.ptr()));
    if (!index) refuse();
    const long long number = PyLong_AsLongLong(index.ptr());
    // -1 is a valid field value as well as the error signal. An int outside 64 bits, such as
    // 2**63, sets an error and is refused with the same message.
    if (number == -1 && PyErr_Occurred()) refuse();
    return number;
}

std::string extract_path_or_info_path(const pyb::handle& value) {
    if (pyb::isinstance<geo::gis::RasterInfo>(value)) return value.cast<const geo::gis::RasterInfo&>().path;
    if (PyUnicode_Check(value.ptr())) return text_argument(value, "source");
    raise_gis_error(GisError::invalid_argument("source must be a path or RasterInfo"));
}

// `categorical` is false unless a dict source sets it. Other keys of the dict are not looked at,
// unlike in a resample target.
RasterSourceArgument extract_raster_source_arg(const pyb::handle& value) {
    if (pyb::isinstance<geo::gis::RasterInfo>(value)) return {value.cast<const geo::gis::RasterInfo&>().path, false};
    if (PyUnicode_Check(value.ptr())) return {text_argument(value, "source"), false};
    if (PyDict_Check(value.ptr())) {
        const pyb::object path = dict_item(value, "path");
        if (!path) raise_gis_error(GisError::invalid_argument("source dict must include 'path'"));
        RasterSourceArgument argument{py_value_to_string(path), false};
        if (const pyb::object categorical = dict_item(value, "categorical")) {
            argument.categorical = bool_argument(categorical, "categorical");
        }
        return argument;
    }
    raise_gis_error(GisError::invalid_argument("source must be a path, RasterInfo, or source dict"));
}

// The second field records which form was given. A RasterInfo is used as it stands, while a path
// makes this call read the raster's metadata, so file errors can be raised from here.
RasterInfoSource extract_raster_info_source(const pyb::handle& value) {
    if (pyb::isinstance<geo::gis::RasterInfo>(value)) return {value.cast<const geo::gis::RasterInfo&>(), "raster"};
    if (PyUnicode_Check(value.ptr())) {
        const std::string path = str_path_argument(value, "source");
        return {unwrap_gis(geo::tiff_metadata::read_raster_info(path)), "path"};
    }
    raise_gis_error(GisError::invalid_argument("source must be a path or RasterInfo"));
}

// The number of values must equal bands * height * width: the loop is bounded by the values, not
// by the array's size.
pyb::object bool_array_to_py_shape(const std::vector<bool>& values, std::size_t bands, std::size_t height,
                                   std::size_t width) {
    pyb::array_t<bool> out({static_cast<pyb::ssize_t>(bands), static_cast<pyb::ssize_t>(height),
                            static_cast<pyb::ssize_t>(width)});
    bool* cells = out.mutable_data();
    // std::vector<bool> packs its values as bits and offers no plain bool storage, so the cells
    // are set one at a time instead of block-copied.
    for (std::size_t i = 0; i < values.size(); ++i) cells[i] = values[i];
    return out;
}

// Every key is present in the result whatever the inspection found; an absent wkt, authority or
// axis_order is None, so Python callers can index without testing for the key.
pyb::dict crs_inspection_to_py(const geo::crs::CrsInspection& inspection) {
    const auto optional_text = [](const std::optional<std::string>& text) -> pyb::object {
        // The explicit pyb::object gives both branches a common type, which str and none do not
        // have by themselves.
        return text ? pyb::object(pyb::str(*text)) : pyb::none();
    };
    pyb::dict out;
    out["source_kind"] = pyb::str(inspection.source_kind);
    out["missing"] = pyb::bool_(inspection.missing);
    out["wkt"] = optional_text(inspection.wkt);
    if (inspection.authority) {
        pyb::dict authority;
        for (const auto& [key, text] : *inspection.authority) authority[pyb::str(key)] = pyb::str(text);
        out["authority"] = authority;
    } else {
        out["authority"] = pyb::none();
    }
    out["axis_order"] = optional_text(inspection.axis_order);
    out["axis_order_policy"] = pyb::str(inspection.axis_order_policy);
    out["warnings"] = warnings_to_py(inspection.warnings);
    return out;
}

}  // namespace qv::py::gis
