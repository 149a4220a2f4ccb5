// OfflineBatchResult and OfflineMetrics: what a terrain renderer's offline
// accumulation reports, as read-only properties, a dict and by key.
#include <cstdio>
#include <string>

#include "render/frames/offline_results.hpp"
#include "py/arguments.hpp"
#include "py/binding_catalog.hpp"
#include "py/exceptions.hpp"

namespace qv::py::frames {

namespace {

using render::frames::OfflineBatchResult;
using render::frames::OfflineMetrics;

// Fixed-point text with `digits` fractional digits, correctly rounded.
std::string fixed_text(double value, int digits) {
    // snprintf never writes past the buffer: text longer than 63 characters is cut, not overrun.
    // For example, 0.12345678 with 6 digits gives 0.123457.
    char buffer[64];
    std::snprintf(buffer, sizeof(buffer), "%.*f", digits, value);
    return buffer;
}

// Separates two kinds of bad key: one that is not a str raises TypeError here, naming the type it
// got, while a str that names no entry passes and is refused by the caller with ValueError.
std::string subscript_key(const pyb::handle& key) {
    if (!pyb::isinstance<pyb::str>(key))
        throw pyb::type_error("argument 'key' must be str, not " + python_type_name(key));
    return text_argument(key, "key");
}

// Subscripting by name would otherwise let Python's old sequence protocol
// drive `in` and iteration with integer keys, failing with a complaint about
// the key type. None in these slots makes both raise TypeError saying the
// object is not a container or not iterable.
template <class T>
void refuse_membership_and_iteration(pyb::class_<T>& cls) {
    // Set on the type, not on instances, because Python looks up both special methods there.
    cls.attr("__contains__") = pyb::none();
    cls.attr("__iter__") = pyb::none();
}

// The one list of keys for OfflineMetrics: as_dict returns it and __getitem__ searches it, so an
// entry added here appears in both. The properties and the repr are written out separately and
// have to be extended by hand. Each call builds a new dict, so a caller's edits do not reach the
// metrics object.
pyb::dict offline_metrics_dict(const OfflineMetrics& m) {
    pyb::dict d;
    d["total_samples"] = m.total_samples;
    d["mean_delta"] = m.mean_delta;
    d["p95_delta"] = m.p95_delta;
    d["max_tile_delta"] = m.max_tile_delta;
    d["converged_tile_ratio"] = m.converged_tile_ratio;
    return d;
}

// Plays the same part for OfflineBatchResult, shared by as_dict and __getitem__.
pyb::dict offline_batch_dict(const OfflineBatchResult& r) {
    pyb::dict d;
    d["total_samples"] = r.total_samples;
    d["batch_time_ms"] = r.batch_time_ms;
    return d;
}

pyb::object offline_metrics_type(pyb::module_& m) {
    // Runs once; later calls return the stored class whatever module they pass.
    static pyb::object type = [&] {
        pyb::class_<OfflineMetrics> cls(m, "OfflineMetrics", pyb::is_final(), "OfflineMetrics()\n--\n\n");
        cls.def(pyb::init([]() -> OfflineMetrics* {
                    raise_exception(PyExc_RuntimeError, "OfflineMetrics objects are constructed internally by quarvex");
                }),
                "__init__(self)\n--\n\n");
        // The properties have no setter, so assigning to one from Python raises AttributeError.
        cls.def_property_readonly("total_samples", [](const OfflineMetrics& v) { return v.total_samples; });
        cls.def_property_readonly("mean_delta", [](const OfflineMetrics& v) { return v.mean_delta; });
        cls.def_property_readonly("p95_delta", [](const OfflineMetrics& v) { return v.p95_delta; });
        cls.def_property_readonly("max_tile_delta", [](const OfflineMetrics& v) { return v.max_tile_delta; });
        cls.def_property_readonly("converged_tile_ratio", [](const OfflineMetrics& v) { return v.converged_tile_ratio; });
        cls.def("as_dict", &offline_metrics_dict, "as_dict($self)\n--\n\n");
        cls.def(
            "__getitem__",
            [](const OfflineMetrics& v, const pyb::object& key) -> pyb::object {
                const std::string name = subscript_key(key);
                pyb::dict d = offline_metrics_dict(v);
                // Checked before the lookup so that an unknown name raises ValueError with the
                // class in its text, where a plain dict lookup would raise KeyError.
                if (!d.contains(name)) raise_exception(PyExc_ValueError, "Unknown OfflineMetrics key: " + name);
                // Indexing a pybind11 dict gives a lazy accessor that refers to d. The lambda's
                // declared return type turns it into an owning object before d is destroyed; with
                // a deduced type the accessor would outlive its dict.
                return d[pyb::str(name)];
            },
            pyb::arg("key"));
        // The deltas are shown with 6 digits and the ratio with 3, so a ratio of 0.98765 reads
        // 0.988. The exact values are available through the properties.
        cls.def("__repr__", [](const OfflineMetrics& v) {
            return "OfflineMetrics(total_samples=" + std::to_string(v.total_samples) +
                   ", mean_delta=" + fixed_text(v.mean_delta, 6) + ", p95_delta=" + fixed_text(v.p95_delta, 6) +
                   ", max_tile_delta=" + fixed_text(v.max_tile_delta, 6) +
                   ", converged_tile_ratio=" + fixed_text(v.converged_tile_ratio, 3) + ")";
        });
        refuse_membership_and_iteration(cls);
        return pyb::object(cls);
    }();
    return type;
}

pyb::object offline_batch_result_type(pyb::module_& m) {
    static pyb::object type = [&] {
        pyb::class_<OfflineBatchResult> cls(m, "OfflineBatchResult", pyb::is_final(), "OfflineBatchResult()\n--\n\n");
        // Raises on every call, so Python code can receive results but not make them.
        cls.def(pyb::init([]() -> OfflineBatchResult* {
                    raise_exception(PyExc_RuntimeError,
                                    "OfflineBatchResult objects are constructed internally by quarvex");
                }),
                "__init__(self)\n--\n\n");
        cls.def_property_readonly("total_samples", [](const OfflineBatchResult& v) { return v.total_samples; });
        cls.def_property_readonly("batch_time_ms", [](const OfflineBatchResult& v) { return v.batch_time_ms; });
        cls.def("as_dict", &offline_batch_dict, "as_dict($self)\n--\n\n");
        cls.def(
            "__getitem__",
            [](const OfflineBatchResult& v, const pyb::object& key) -> pyb::object {
                const std::string name = subscript_key(key);
                pyb::dict d = offline_batch_dict(v);
                // The keys are this class's own: asking for mean_delta, which only OfflineMetrics
                // has, ends here with a ValueError.
                if (!d.contains(name)) raise_exception(PyExc_ValueError, "Unknown OfflineBatchResult key: " + name);
                return d[pyb::str(name)];
            },
            pyb::arg("key"));
        // The time is rounded to 3 digits, so 12.34567 reads 12.346.
        cls.def("__repr__", [](const OfflineBatchResult& v) {
            return "OfflineBatchResult(total_samples=" + std::to_string(v.total_samples) +
                   ", batch_time_ms=" + fixed_text(v.batch_time_ms, 3) + ")";
        });
        refuse_membership_and_iteration(cls);
        return pyb::object(cls);
    }();
    return type;
}

}  // namespace

// The builders sit in the unnamed namespace, so this function is how the rest of the program
// reaches both classes.
void contribute_offline_results(BindingCatalog& catalog) {
    catalog.add_class("OfflineBatchResult", &offline_batch_result_type);
    catalog.add_class("OfflineMetrics", &offline_metrics_type);
}

}  // namespace qv::py::frames
