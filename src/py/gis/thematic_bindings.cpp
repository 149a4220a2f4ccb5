// normalize_raster and classify_raster: a raster source (path, RasterInfo,
// NumPy array or {"array", "info"} dict) with its nodata and valid mask in,
// a dict with the thematic array, its description and the statistics of the
// valid cells out. The arguments are converted and checked in a fixed
// order, so the first bad one is the one reported; the computation is the
// thematic layer's.
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "geo/thematic/explicit_bins.hpp"
#include "geo/thematic/minmax_normalize.hpp"
#include "geo/thematic/raster_stats.hpp"
#include "geo/thematic/thematic_output.hpp"
#include "py/arguments.hpp"
#include "py/binding_catalog.hpp"
#include "py/gis/gis_error_conversion.hpp"
#include "py/gis/raster_arguments.hpp"
#include "py/gis/raster_info_py.hpp"
#include "py/gis/raster_source_arguments.hpp"
#include "py/exceptions.hpp"

namespace qv::py::gis {

namespace {

// The dict both functions return; "class_table" is None for normalisation.
pyb::dict result_to_py(const geo::gis::RasterArray& array, const geo::gis::RasterInfo& info, const char* method,
                       const geo::thematic::Stats& stats, const std::optional<pyb::list>& class_table) {
    // Each entry is converted separately from the two records and the statistics, so the dict
    // keeps no reference to the C++ objects passed in and they may go out of scope after the
    // return.
    pyb::dict out;
    out["array"] = raster_array_to_py(array);
    out["info"] = raster_info_to_py_dict(info);
    out["method"] = pyb::str(method);
    out["valid_count"] = pyb::int_(stats.valid_count);
    out["nodata_count"] = pyb::int_(stats.nodata_count);
    out["min"] = pyb::float_(stats.min);
    out["max"] = pyb::float_(stats.max);
    out["mean"] = pyb::float_(stats.mean);
    out["std"] = pyb::float_(stats.std);
    // The cast to object gives both branches one type, as list and none are unrelated classes.
    out["class_table"] = class_table ? pyb::object(*class_table) : pyb::none();
    out["warnings"] = warnings_to_py(info.warnings);
    return out;
}

// Tests for presence and not for the value, so an edge at 0.0 stays the float 0.0 and only a
// missing one becomes None.
pyb::object optional_edge(const std::optional<double>& edge) {
    return edge ? pyb::object(pyb::float_(*edge)) : pyb::none();
}

pyb::dict class_row_py(std::uint64_t class_id, const std::string& label, std::optional<double> left,
                       std::optional<double> right, bool right_inclusive, std::uint64_t count, bool nodata) {
    pyb::dict row;
    row["class_id"] = pyb::int_(class_id);
    row["label"] = pyb::str(label);
    row["left"] = optional_edge(left);
    row["right"] = optional_edge(right);
    row["right_inclusive"] = pyb::bool_(right_inclusive);
    row["count"] = pyb::int_(count);
    row["nodata"] = pyb::bool_(nodata);
    return row;
}

// The nodata row first, then one row per class with the edges around it
// (None past the outer edges).
pyb::list class_table_py(const std::vector<double>& edges, const std::vector<std::string>& labels, bool right,
                         const std::vector<std::uint64_t>& counts) {
    pyb::list table;
    // Id 0 is kept for cells without a class, so counts is indexed by class id and needs
    // edges.size() + 2 entries, one more than there are classes.
    table.append(class_row_py(0, "nodata", std::nullopt, std::nullopt, false, counts[0], true));
    // Two edges {10, 20} make three classes: id 1 runs from None to 10, id 2 from 10 to 20, id 3
    // from 20 to None. An id's left edge is edges[k - 2] and its right edge is edges[k - 1], and
    // the two conditions keep both indexes in range. labels has no nodata entry, hence labels[k -
    // 1] beside counts[k].
    for (std::size_t k = 1; k <= edges.size() + 1; ++k) {
        const std::optional<double> left = k > 1 ? std::optional<double>(edges[k - 2]) : std::nullopt;
        const std::optional<double> right_edge = k <= edges.size() ? std::optional<double>(edges[k - 1]) : std::nullopt;
        table.append(class_row_py(k, labels[k - 1], left, right_edge, right, counts[k], false));
    }
    return table;
}

// Any sequence whose items all convert to floats, or nothing.
std::optional<std::vector<double>> bin_edges_from_sequence(const pyb::handle& value) {
    if (!PySequence_Check(value.ptr())) return std::nullopt;
    // A snapshot of the items: a conversion cannot free one under the walk.
    const pyb::object items = pyb::reinterpret_steal<pyb::object>(PySequence_List(value.ptr()));
    // A failed listing leaves a Python error pending. It has to be dealt with before returning,
    // because the caller goes on to call NumPy with the same value.
    if (!items) {
        clear_conversion_error();
        return std::nullopt;
    }
    std::vector<double> edges;
    for (const pyb::handle item : pyb::reinterpret_borrow<pyb::list>(items)) {
        const auto number = float_or_nothing(item);
        // One item that is not a number gives up the whole sequence, never a shortened list of
        // edges; the caller then tries the array route.
        if (!number) return std::nullopt;
        edges.push_back(*number);
    }
    return edges;
}

// What NumPy makes of the value as a float64 array, when that has one axis.
std::optional<std::vector<double>> bin_edges_from_array(const pyb::handle& value) {
    // forcecast lets integer and other numeric arrays through as float64, and c_style makes the
    // result contiguous, which the pointer range below relies on.
    const auto array = pyb::array_t<double, pyb::array::c_style | pyb::array::forcecast>::ensure(value);
    if (!array) {
        clear_conversion_error();
        return std::nullopt;
    }
    // A lone number becomes an array with no axis and a nested list one with two, so both are
    // refused here.
    if (array.ndim() != 1) return std::nullopt;
    return std::vector<double>(array.data(), array.data() + array.size());
}

// Tries up to two readings of the value and then applies one check to whatever came out, so lists,
// tuples and arrays obey the same rules on their contents.
std::vector<double> bin_edges_argument(const pyb::handle& value) {
    // None is also the default of bins in the binding, so a call that leaves bins out ends here
    // with the same error as a value that cannot be read.
    if (value.is_none()) raise_gis_error(geo::thematic::invalid_bin_edges());
    // A one-axis NumPy array reads the same either way; converted whole, it
    // needs no Python object per edge.
    const bool flat_array =
        pyb::isinstance<pyb::array>(value) && pyb::reinterpret_borrow<pyb::array>(value).ndim() == 1;
    // Nothing in edges after this line means either a one-axis array not yet read or a sequence
    // that failed; both go on to the array route.
    auto edges = flat_array ? std::nullopt : bin_edges_from_sequence(value);
    if (!edges) edges = bin_edges_from_array(value);
    if (!edges) raise_gis_error(geo::thematic::invalid_bin_edges());
    unwrap_gis(geo::thematic::check_bin_edges(*edges));
    // The vector sits inside an optional, so a plain return of *edges would copy it.
    return std::move(*edges);
}

// None, or a sequence of str that is not itself a text.
std::optional<std::vector<std::string>> labels_argument(const pyb::handle& value) {
    // No value means that the caller gave no labels. An empty list is different: it comes back as
    // an empty vector and is judged against the class count by class_labels.
    if (value.is_none()) return std::nullopt;
    // The code after each call of refuse relies on its throwing: past it, items would be null or
    // an item would not be a str.
    const auto refuse = [] {
        raise_gis_error(geo::gis::GisError::invalid_argument("invalid_argument: labels must be a sequence of strings"));
    };
    // A str is itself a sequence of one-character strs, so without the first test "abc" would pass
    // as the three labels a, b and c.
    if (PyUnicode_Check(value.ptr()) || PyBytes_Check(value.ptr()) || !PySequence_Check(value.ptr())) refuse();
    const pyb::object items = pyb::reinterpret_steal<pyb::object>(PySequence_List(value.ptr()));
    if (!items) {
        clear_conversion_error();
        refuse();
    }
    std::vector<std::string> labels;
    for (const pyb::handle item : pyb::reinterpret_borrow<pyb::list>(items)) {
        // Labels are not converted: a number such as 3 among them refuses the whole argument.
        if (!PyUnicode_Check(item.ptr())) refuse();
        labels.push_back(text_argument(item, "labels"));
    }
    return labels;
}

pyb::dict normalize_raster_py(const pyb::object& source, const pyb::object& method, const pyb::object& valid_mask,
                              const pyb::object& nodata, const pyb::object& clip) {
    // The arguments that need no raster are settled first, so a bad method or clip is reported
    // without the source being read.
    const std::string method_text = text_argument(method, "method");
    std::optional<std::vector<double>> clip_bounds;
    // Conversion comes before judgement: an unknown method together with a clip that is not a pair
    // of numbers reports the clip.
    if (!clip.is_none()) clip_bounds = number_tuple_argument(clip, "clip", 2);
    unwrap_gis(geo::thematic::check_normalize_method(method_text));
    std::optional<geo::thematic::ClipRange> range;
    // The two indexes rely on the length 2 asked for in number_tuple_argument. Without a clip,
    // range stays empty and is passed on as such.
    if (clip_bounds) range = unwrap_gis(geo::thematic::clip_range((*clip_bounds)[0], (*clip_bounds)[1]));
    const RasterSource raster = raster_source_from_py(source);
    // Both the nodata values and the mask are worked out against the raster, so they can only
    // follow its reading.
    const geo::gis::NodataPerBand source_nodata = nodata_or_source(nodata, raster);
    const auto mask = valid_mask_from_py(valid_mask, raster.array);
    // The cell values are handed over only here. minmax_array receives the statistics and the
    // shape, so nodata, mask and clip must all take effect in this step.
    const auto stats = unwrap_gis(geo::thematic::stats(raster.array, source_nodata, mask, range));
    const auto& shape = raster.array;
    const auto array = unwrap_gis(geo::thematic::minmax_array(stats, shape.bands(), shape.height(), shape.width()));
    // One NaN per output band, so the description names as nodata the value that the cells outside
    // the valid set hold.
    const geo::gis::NodataPerBand nan_per_band(array.bands(), std::numeric_limits<double>::quiet_NaN());
    const auto info = geo::thematic::output_info(raster.info, array, nan_per_band);
    return result_to_py(array, info, "minmax", stats, std::nullopt);
}

pyb::dict classify_raster_py(const pyb::object& source, const pyb::object& bins, const pyb::object& labels,
                             const pyb::object& right, const pyb::object& valid_mask, const pyb::object& nodata,
                             const pyb::object& dtype) {
    const bool right_closed = bool_argument(right, "right");
    const std::string dtype_text = text_argument(dtype, "dtype");
    const std::vector<double> edges = bin_edges_argument(bins);
    // Edges split the number line into one more class than there are edges: 3 edges make 4
    // classes. Labels and dtype are both checked against this count, which is why bins is read
    // before them.
    const std::size_t class_count = edges.size() + 1;
    const auto class_labels = unwrap_gis(geo::thematic::class_labels(labels_argument(labels), class_count));
    const geo::gis::DType out_dtype = unwrap_gis(geo::thematic::class_dtype(dtype_text, class_count));
    const RasterSource raster = raster_source_from_py(source);
    const geo::gis::NodataPerBand source_nodata = nodata_or_source(nodata, raster);
    const auto mask = valid_mask_from_py(valid_mask, raster.array);
    // No clip range here: classes are found on the values as they are.
    const auto stats = unwrap_gis(geo::thematic::stats(raster.array, source_nodata, mask, std::nullopt));
    // right_closed settles a value that equals an edge. With edges {10, 20}, the value 10 belongs
    // to class 2 when it is false and to class 1 when it is true.
    const auto classes = geo::thematic::classify(stats, edges, right_closed);
    const auto& shape = raster.array;
    const auto array = unwrap_gis(
        geo::thematic::class_array(out_dtype, classes.ids, shape.bands(), shape.height(), shape.width()));
    // The nodata value 0.0 matches id 0, the one given to cells without a class, so a reader of
    // the result skips those cells.
    const auto info = geo::thematic::output_info(raster.info, array, geo::gis::NodataPerBand(array.bands(), 0.0));
    // The table must get the same edges and right_closed as classify did, or its rows would no
    // longer describe the counts beside them.
    return result_to_py(array, info, "explicit_bins", stats,
                        class_table_py(edges, class_labels, right_closed, classes.counts));
}

}  // namespace

}  // namespace qv::py::gis

namespace qv::py::gis {

void contribute_thematic_rasters(BindingCatalog& catalog) {
    // The str defaults are made with the module: the catalog outlives the
    // interpreter and must hold no Python object.
    catalog.add_function("normalize_raster", [](pyb::module_& m) {
        // The docstring is a temporary that lives to the end of this statement; that is enough, as
        // pybind11 keeps its own copy. Everything after kw_only must be passed by name.
        return pyb::cpp_function(
            &normalize_raster_py, pyb::name("normalize_raster"), pyb::scope(m), pyb::arg("source"),
            pyb::kw_only(), pyb::arg("method") = pyb::str("minmax"), pyb::arg("valid_mask") = pyb::none(),
            pyb::arg("nodata") = pyb::none(), pyb::arg("clip") = pyb::none(),
            pyb::doc(signature_doc("normalize_raster",
                                   "source, *, method=\"minmax\", valid_mask=None, nodata=None, clip=None",
                                   "Rescales the valid cells of a raster onto 0 to 1 by their minimum and maximum "
                                   "(after an optional clip), NaN elsewhere, as float32 bands.")
                         .c_str()));
    });
    catalog.add_function("classify_raster", [](pyb::module_& m) {
        // The signature text and the pyb::arg list are written separately, so a renamed argument
        // or changed default has to be changed in both.
        return pyb::cpp_function(
            &classify_raster_py, pyb::name("classify_raster"), pyb::scope(m), pyb::arg("source"),
            pyb::kw_only(), pyb::arg("bins") = pyb::none(), pyb::arg("labels") = pyb::none(),
            pyb::arg("right") = pyb::bool_(false), pyb::arg("valid_mask") = pyb::none(),
            pyb::arg("nodata") = pyb::none(), pyb::arg("dtype") = pyb::str("uint16"),
            pyb::doc(signature_doc("classify_raster",
                                   "source, *, bins=None, labels=None, right=False, valid_mask=None, nodata=None, "
                                   "dtype=\"uint16\"",
                                   "Gives every valid cell of a raster the id of the bin its value falls in (1 below "
                                   "the first edge, one more past each edge), 0 to every other cell, with a table "
                                   "of the classes and their counts.")
                         .c_str()));
    });
}

}  // namespace qv::py::gis
