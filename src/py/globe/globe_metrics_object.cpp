/*
 * Shows a finished descent record to Python as a final class whose properties, as_dict and key
 * lookup all read through one function that takes a field's position. That position is the index
 * in GlobeMetrics::kFieldNames, and the doc strings and the switch follow the same order, so the
 * three have to change together. The class object is built once and kept. Records reach Python
 * only as copies made from C++, because the Python constructor raises.
 */
#include "py/globe/globe_metrics_object.hpp"

#include <array>
#include <string>

#include "py/exceptions.hpp"

namespace qv::py::globe {

namespace {

using qv::terrain::globe_scene::GlobeMetrics;

const char* const kGlobeMetricsDoc =
    "GlobeMetrics()\n--\n\n"
    "Physical measurements for a completed RIDEV descent. There is no public\n"
    "constructor and no optional/default value: a scene publishes this object\n"
    "only after the submitted GPU projection and depth readbacks complete.";

// What each field measures, in the record's order.
constexpr std::array<const char*, 18> kFieldDocs = {
    "The largest vertex jitter between the two probe frames on the camera-relative path, in pixels.",
    "The same jitter through a naive absolute-ECEF float32 path, in pixels, for comparison.",
    "The number of vertex samples behind the two jitter figures.",
    "The peak GPU-visible bytes the renderer held during the descent.",
    "Uncovered pixels on the projected LOD ring boundaries (cracks).",
    "The ring-boundary samples of the crack analysis.",
    "The depth variance of the crack analysis.",
    "The frames the descent rendered.",
    "The frames that ran one bounded streaming poll.",
    "The frames in which height streaming made progress.",
    "The frames that ended with streaming work pending.",
    "The frames that drew prefilled coarse ancestor tiles in place of finer ones not yet resident.",
    "The most streaming uploads of any one frame.",
    "The name of the adapter that rendered the descent.",
    "The adapter's backend: Empty, Vulkan, Metal, Dx12, Gl or BrowserWebGpu.",
    "The adapter's vendor id (0x10DE for NVIDIA).",
    "The adapter's kind: Other, IntegratedGpu, DiscreteGpu, VirtualGpu or Cpu.",
    "Whether the adapter was a software fallback.",
};
// This catches a field that has a name but no doc string, or the reverse. It compares sizes only,
// so two entries in the wrong order still compile.
static_assert(kFieldDocs.size() == GlobeMetrics::kFieldNames.size());

// The field at a position of the record's order as Python sees it.
pyb::object globe_metrics_field(const GlobeMetrics& m, std::size_t index) {
    // Cases 0 to 16 are spelled out and default stands for position 17, the software flag. A
    // nineteenth field without a case of its own would be returned as that flag.
    switch (index) {
        case 0: return pyb::float_(m.max_vertex_jitter_px);
        case 1: return pyb::float_(m.naive_max_vertex_jitter_px);
        case 2: return pyb::int_(m.jitter_sample_count);
        case 3: return pyb::int_(m.peak_gpu_visible_bytes);
        case 4: return pyb::int_(m.lod_crack_pixels);
        case 5: return pyb::int_(m.crack_boundary_samples);
        case 6: return pyb::float_(m.crack_depth_variance);
        case 7: return pyb::int_(m.rendered_frames);
        case 8: return pyb::int_(m.bounded_poll_frames);
        case 9: return pyb::int_(m.streaming_progress_frames);
        case 10: return pyb::int_(m.pending_streaming_frames);
        case 11: return pyb::int_(m.coarse_fallback_frames);
        case 12: return pyb::int_(m.max_stream_uploads_per_frame);
        case 13: return pyb::str(m.adapter_name);
        case 14: return pyb::str(m.adapter_backend);
        case 15: return pyb::int_(m.adapter_vendor);
        case 16: return pyb::str(m.adapter_device_type);
        default: return pyb::bool_(m.software_fallback);
    }
}

pyb::dict globe_metrics_as_dict(const GlobeMetrics& m) {
    pyb::dict out;
    for (std::size_t i = 0; i < GlobeMetrics::kFieldNames.size(); ++i)
        out[pyb::str(std::string(GlobeMetrics::kFieldNames[i]))] = globe_metrics_field(m, i);
    return out;
}

pyb::object globe_metrics_item(const GlobeMetrics& m, const std::string& key) {
    for (std::size_t i = 0; i < GlobeMetrics::kFieldNames.size(); ++i)
        if (GlobeMetrics::kFieldNames[i] == key) return globe_metrics_field(m, i);
    // An unknown name raises KeyError with the key itself, as a dict lookup does.
    raise_exception(PyExc_KeyError, key);
}

}  // namespace

pyb::object globe_metrics_type(pyb::module_& m) {
    // pybind11 refuses to register a C++ type twice, so the class is made on the first call and
    // later calls return it whatever module they pass.
    static pyb::object type = [&] {
        pyb::class_<GlobeMetrics> cls(m, "GlobeMetrics", pyb::is_final(), kGlobeMetricsDoc);
        cls.def(pyb::init([]() -> GlobeMetrics* {
                    raise_exception(PyExc_RuntimeError,
                                    "GlobeMetrics objects are produced by a completed physical GlobeScene probe");
                }),
                "__init__(self)\n--\n\n");
        for (std::size_t i = 0; i < GlobeMetrics::kFieldNames.size(); ++i) {
            const std::string name(GlobeMetrics::kFieldNames[i]);
            // The index is captured by value because the property is read long after the loop has
            // ended.
            cls.def_property_readonly(name.c_str(),
                                      [i](const GlobeMetrics& self) { return globe_metrics_field(self, i); },
                                      kFieldDocs[i]);
        }
        cls.def("as_dict", &globe_metrics_as_dict,
                "as_dict($self)\n--\n\n"
                "Every measurement by name.\n\n"
                "Returns:\n    A dict of the 18 fields, in the order of the properties.");
        cls.def("__getitem__", &globe_metrics_item, pyb::arg("key"));
        return pyb::object(cls);
    }();
    return type;
}

pyb::object globe_metrics_object(const GlobeMetrics& metrics) {
    // The copy gives the Python object a record of its own, so a later descent can't change it.
    // The class must be registered before this runs, or the cast raises.
    return pyb::cast(metrics, pyb::return_value_policy::copy);
}

}  // namespace qv::py::globe
