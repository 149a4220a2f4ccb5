// Test builds only: `_raster_info_for_test` hands Python a RasterInfo record
// with chosen fields, so the class and its dict form can be tested before
// any reader produces records. Built into the module only when the build
// compiles the tests (QUARVEX_TEST_HOOKS); a release module has no such
// function.
#include "py/binding_catalog.hpp"

#ifdef QUARVEX_TEST_HOOKS

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "geo/gis/raster_info.hpp"
#include "py/arguments.hpp"
#include "py/gis/raster_info_py.hpp"

#endif

namespace qv::py::gis {

#ifdef QUARVEX_TEST_HOOKS

namespace {

using geo::gis::RasterInfo;

// The path as bytes (to make one that is not UTF-8) or as a str.
std::string hook_path_bytes(const pyb::handle& value) {
    // A bytes object skips text_argument and keeps its exact contents and length, so no encoding
    // check applies to it.
    if (PyBytes_Check(value.ptr())) return std::string(pyb::reinterpret_borrow<pyb::bytes>(value));
    return text_argument(value, "path");
}

// The callers index the returned vector up to size - 1 with no check of their own, so the size
// passed here must match the members they fill: 6 for a transform, 4 for bounds, 2 for a
// resolution.
std::optional<std::vector<double>> optional_numbers(const pyb::handle& value, const char* name, std::size_t size) {
    if (value.is_none()) return std::nullopt;
    return number_tuple_argument(value, name, size);
}

// Picks the member by name and replaces its value. Containers are cleared and optionals reset
// before they are filled, so what create() put there does not mix with the new value. The
// constructor arguments (path, width, height, band_count) are not accepted as names. If a
// conversion throws halfway, the record stays partly filled, but record_for_test then drops it.
void set_field(RasterInfo& info, const std::string& name, const pyb::handle& value) {
    if (name == "driver") {
        info.driver = text_argument(value, "driver");
    } else if (name == "dtype_per_band") {
        info.dtype_per_band.clear();
        // The number of entries is not compared with the band count, so a test can build a record
        // whose lists disagree with its bands.
        for (const auto& item : sequence_argument(value, "dtype_per_band")) {
            info.dtype_per_band.push_back(text_argument(item, "dtype_per_band"));
        }
    } else if (name == "crs_wkt" || name == "tiling" || name == "compression") {
        // The three members share one type, which lets the reference bind to the chosen one and a
        // single assignment serve them.
        auto& field = name == "crs_wkt" ? info.crs_wkt : name == "tiling" ? info.tiling : info.compression;
        field = optional_text_argument(value, name.c_str());
    } else if (name == "crs_authority") {
        info.crs_authority.reset();
        if (value.is_none()) return;
        // Created before the loop so that an empty dict gives a present but empty mapping,
        // distinct from the absent one that None leaves.
        info.crs_authority.emplace();
        for (const auto& [key, text] : dict_argument(value, "crs_authority")) {
            (*info.crs_authority)[text_argument(key, "crs_authority")] = text_argument(text, "crs_authority");
        }
    } else if (name == "transform") {
        info.transform.reset();
        if (const auto k = optional_numbers(value, "transform", 6)) {
            info.transform = geo::gis::Coefficients{(*k)[0], (*k)[1], (*k)[2], (*k)[3], (*k)[4], (*k)[5]};
        }
    } else if (name == "bounds") {
        info.bounds.reset();
        if (const auto b = optional_numbers(value, "bounds", 4)) info.bounds = geo::gis::Bounds{(*b)[0], (*b)[1], (*b)[2], (*b)[3]};
    } else if (name == "resolution") {
        info.resolution.reset();
        if (const auto r = optional_numbers(value, "resolution", 2)) info.resolution = geo::gis::Resolution{(*r)[0], (*r)[1]};
    } else if (name == "nodata_per_band") {
        info.nodata_per_band.clear();
        for (const auto& item : sequence_argument(value, "nodata_per_band")) {
            // The explicit optional gives both arms of the conditional a common type. [None,
            // -9999.0] becomes an empty entry followed by -9999.0.
            info.nodata_per_band.push_back(item.is_none() ? std::nullopt
                                                          : std::optional<double>(double_argument(item, "nodata_per_band")));
        }
    } else if (name == "block_size") {
        info.block_size.reset();
        if (value.is_none()) return;
        info.block_size.emplace();
        for (const auto& item : sequence_argument(value, "block_size")) {
            // Each item must itself be a sequence of two, so [(256, 256), (128, 64)] adds two
            // entries. The size is fixed here because the next line reads both positions
            // unchecked.
            const auto pair = sequence_argument(item, "block_size", 2);
            info.block_size->push_back({u32_argument(pair[0], "block_size"), u32_argument(pair[1], "block_size")});
        }
    } else if (name == "is_georeferenced") {
        info.is_georeferenced = bool_argument(value, "is_georeferenced");
    } else if (name == "height_system") {
        info.height_system = text_argument(value, "height_system");
    } else if (name == "warnings") {
        info.warnings.clear();
        for (const auto& item : sequence_argument(value, "warnings")) {
            const auto parts = sequence_argument(item, "warnings", 3);
            // Kept in a named local because the string_view made below points at its characters.
            const auto field = optional_text_argument(parts[2], "warnings");
            info.warnings.emplace_back(text_argument(parts[0], "warnings"), text_argument(parts[1], "warnings"),
                                       field ? std::optional<std::string_view>(*field) : std::nullopt);
        }
    } else {
        // A misspelled name raises ValueError; otherwise the test would go on with a field it
        // never set.
        throw pyb::value_error("unknown RasterInfo field " + name);
    }
}

RasterInfo record_for_test(const pyb::object& path, const pyb::object& width, const pyb::object& height,
                           const pyb::object& band_count, const pyb::object& fields) {
    // Converted at 32 bits first and then range-checked: a direct cast to 16 bits would turn 65536
    // into 0. 65535 is the largest count accepted.
    const auto bands = u32_argument(band_count, "band_count");
    if (bands > 0xFFFF) throw pyb::value_error("band_count must fit in 16 bits");
    RasterInfo info = RasterInfo::create(hook_path_bytes(path), u32_argument(width, "width"),
                                         u32_argument(height, "height"), static_cast<std::uint16_t>(bands));
    if (!fields.is_none()) {
        // Runs after create(), so a field given here overrides the value the record started with.
        // Entries are applied in the dict's own order, and the first bad one ends the call.
        for (const auto& [key, value] : dict_argument(fields, "fields")) set_field(info, text_argument(key, "fields"), value);
    }
    return info;
}

pyb::object raster_info_for_test(const pyb::object& path, const pyb::object& width, const pyb::object& height,
                                 const pyb::object& band_count, const pyb::object& fields) {
    return raster_info_to_py(record_for_test(path, width, height, band_count, fields));
}

}  // namespace

#endif

// Defined in both builds, so the code that calls it needs no conditional. Without the hooks it
// registers nothing, and the cast to void keeps the unused parameter from raising a warning.
void contribute_raster_info_test_hook(BindingCatalog& catalog) {
#ifdef QUARVEX_TEST_HOOKS
    // The parameter text and the pyb::arg list state the same names and default, so a change to
    // one has to be made in the other.
    add_function(catalog, "_raster_info_for_test", "path, width, height, band_count, fields=None", &raster_info_for_test,
                 pyb::arg("path"), pyb::arg("width"), pyb::arg("height"), pyb::arg("band_count"),
                 pyb::arg("fields") = pyb::none());
#else
    (void)catalog;
#endif
}

}  // namespace qv::py::gis
