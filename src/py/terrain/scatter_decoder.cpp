#include "py/terrain/scatter_decoder.hpp"

#include <pybind11/numpy.h>

#include <optional>
#include <string>
#include <utility>

#include "py/arguments.hpp"
#include "py/exceptions.hpp"
#include "py/mesh/mesh_dict.hpp"

namespace qv::py::terrain {

namespace {

namespace ts = qv::terrain::scatter;

// A refusal on its way out of the reader; becomes the RuntimeError.
struct ScatterRefusal {
    std::string message;
};

// "TypeError: must be real number, not str": the exception type's name and
// its message, as the refusals quote a failed conversion.
std::string scatter_python_error_text(const pyb::error_already_set& error) {
    const std::string type = pyb::str(error.type().attr("__name__")).cast<std::string>();
    return type + ": " + pyb::str(error.value()).cast<std::string>();
}

std::string scatter_builtin_error_text(const pyb::builtin_exception& error) {
    const char* type = "RuntimeError";
    if (dynamic_cast<const pyb::value_error*>(&error) != nullptr) type = "ValueError";
    else if (dynamic_cast<const pyb::type_error*>(&error) != nullptr) type = "TypeError";
    else if (dynamic_cast<const pyb::index_error*>(&error) != nullptr) type = "IndexError";
    else if (dynamic_cast<const pyb::key_error*>(&error) != nullptr) type = "KeyError";
    return std::string(type) + ": " + error.what();
}

// Runs a conversion; its Python error becomes a refusal `prefix` + error text.
template <class Convert>
auto scatter_convert(const std::string& prefix, Convert&& convert) -> decltype(convert()) {
    try {
        return convert();
    } catch (const pyb::error_already_set& error) {
        throw ScatterRefusal{prefix + scatter_python_error_text(error)};
    } catch (const pyb::builtin_exception& error) {
        throw ScatterRefusal{prefix + scatter_builtin_error_text(error)};
    }
}

// The value under `key`, or nothing when the key is missing. A failing
// lookup (a key comparison that raises) is refused as `context` + its text.
std::optional<pyb::object> scatter_lookup(const pyb::dict& dict, const char* key, const std::string& context) {
    return scatter_convert(context, [&]() -> std::optional<pyb::object> {
        const pyb::str name(key);
        PyObject* item = PyDict_GetItemWithError(dict.ptr(), name.ptr());
        if (item == nullptr) {
            if (PyErr_Occurred() != nullptr) throw pyb::error_already_set();
            return std::nullopt;
        }
        return pyb::reinterpret_borrow<pyb::object>(item);
    });
}

bool scatter_present(const std::optional<pyb::object>& value) { return value && !value->is_none(); }

// One dictionary being read, with the prefixes of its messages.
class ScatterDictReader {
public:
    // `invalid_prefix` precedes "invalid 'key': ", `lookup_prefix` precedes a
    // failed lookup's text.
    ScatterDictReader(pyb::dict dict, std::string invalid_prefix, std::string lookup_prefix)
        : dict_(std::move(dict)), invalid_(std::move(invalid_prefix)), lookup_(std::move(lookup_prefix)) {}

    std::optional<pyb::object> get(const char* key) const { return scatter_lookup(dict_, key, lookup_); }

    float number(const char* key, const char* label, float fallback) const {
        const auto value = get(key);
        if (!scatter_present(value)) return fallback;
        return number_of(*value, label);
    }
    std::optional<float> optional_number(const char* key) const {
        const auto value = get(key);
        if (!scatter_present(value)) return std::nullopt;
        return number_of(*value, key);
    }
    float number_of(const pyb::handle& value, const char* label) const {
        return scatter_convert(invalid(label), [&] { return interpreter_f32(value); });
    }
    bool flag(const char* key, const char* label, bool fallback) const {
        const auto value = get(key);
        if (!scatter_present(value)) return fallback;
        return scatter_convert(invalid(label), [&] { return bool_argument(*value, label); });
    }
    std::string invalid(const char* label) const { return invalid_ + "invalid '" + label + "': "; }

private:
    pyb::dict dict_;
    std::string invalid_;
    std::string lookup_;
};

// A member dictionary that may be missing or None.
std::optional<pyb::dict> scatter_sub_dict(const ScatterDictReader& reader, const char* key,
                                          const std::string& refusal) {
    const auto value = reader.get(key);
    if (!scatter_present(value)) return std::nullopt;
    if (!PyDict_Check(value->ptr())) throw ScatterRefusal{refusal};
    return pyb::reinterpret_borrow<pyb::dict>(*value);
}

std::array<float, 4> read_color(const ScatterDictReader& reader) {
    const auto value = reader.get("color");
    if (!scatter_present(value)) return {0.85f, 0.85f, 0.85f, 1.0f};
    const std::vector<double> items =
        scatter_convert(reader.invalid("color"), [&] { return number_tuple_argument(*value, "color", 4); });
    return {static_cast<float>(items[0]), static_cast<float>(items[1]), static_cast<float>(items[2]),
            static_cast<float>(items[3])};
}

std::vector<foundation::math::Mat4> read_transforms(const ScatterDictReader& reader, const std::string& batch) {
    const auto value = reader.get("transforms");
    if (!value) throw ScatterRefusal{"batch " + batch + " missing required 'transforms'"};
    const pyb::array array = scatter_convert("batch " + batch + ": 'transforms' must be a float32 array: ",
                                             [&] { return float32_array_argument(*value, "transforms"); });
    if (array.ndim() != 2 || array.shape(1) != 16)
        throw ScatterRefusal{"batch " + batch + ": transforms must have shape (N, 16)"};
    const auto rows = scatter_convert("batch " + batch + ": 'transforms' must be a float32 array: ",
                                      [&] { return row_major_floats(array); });
    std::vector<foundation::math::Mat4> transforms(static_cast<std::size_t>(rows.shape(0)));
    // Python lists each matrix row by row.
    const float* data = rows.data();
    for (std::size_t i = 0; i < transforms.size(); ++i)
        for (int k = 0; k < 16; ++k) transforms[i].at(k / 4, k % 4) = data[i * 16 + k];
    return transforms;
}

std::vector<ts::TerrainScatterLevelSpec> read_levels(const ScatterDictReader& reader, const std::string& batch) {
    const auto value = reader.get("levels");
    if (!value) throw ScatterRefusal{"batch " + batch + " missing required 'levels'"};
    if (!PyList_Check(value->ptr())) throw ScatterRefusal{"batch " + batch + ": 'levels' must be a list of dicts"};
    const auto list = pyb::reinterpret_borrow<pyb::list>(*value);
    std::vector<ts::TerrainScatterLevelSpec> levels;
    for (std::size_t j = 0; j < list.size(); ++j) {
        const std::string level = "batch " + batch + " level " + std::to_string(j);
        const pyb::object item = list[j];
        if (!PyDict_Check(item.ptr())) throw ScatterRefusal{level + " must be a dict"};
        const ScatterDictReader level_reader(pyb::reinterpret_borrow<pyb::dict>(item), level + ": ", level + ": ");
        const auto mesh_value = level_reader.get("mesh");
        if (!mesh_value) throw ScatterRefusal{level + " missing required 'mesh'"};
        if (!PyDict_Check(mesh_value->ptr())) throw ScatterRefusal{level + ": 'mesh' must be a dict"};
        ts::TerrainScatterLevelSpec spec;
        spec.mesh = scatter_convert(level + ": invalid mesh: ", [&] {
            return mesh::mesh_from_python_dict(pyb::reinterpret_borrow<pyb::dict>(*mesh_value));
        });
        spec.max_distance = level_reader.optional_number("max_distance");
        levels.push_back(std::move(spec));
    }
    return levels;
}

ts::ScatterWindSettingsNative read_wind(const ScatterDictReader& reader, const std::string& batch) {
    ts::ScatterWindSettingsNative wind;
    const auto dict = scatter_sub_dict(reader, "wind", "batch " + batch + ": 'wind' must be a dict");
    if (dict) {
        const std::string prefix = "batch " + batch + " wind: ";
        const ScatterDictReader w(*dict, prefix, prefix);
        wind.enabled = w.flag("enabled", "enabled", wind.enabled);
        wind.direction_deg = w.number("direction_deg", "direction_deg", wind.direction_deg);
        wind.speed = w.number("speed", "speed", wind.speed);
        wind.amplitude = w.number("amplitude", "amplitude", wind.amplitude);
        wind.rigidity = w.number("rigidity", "rigidity", wind.rigidity);
        wind.bend_start = w.number("bend_start", "bend_start", wind.bend_start);
        wind.bend_extent = w.number("bend_extent", "bend_extent", wind.bend_extent);
        wind.gust_strength = w.number("gust_strength", "gust_strength", wind.gust_strength);
        wind.gust_frequency = w.number("gust_frequency", "gust_frequency", wind.gust_frequency);
        wind.fade_start = w.number("fade_start", "fade_start", wind.fade_start);
        wind.fade_end = w.number("fade_end", "fade_end", wind.fade_end);
    }
    const Result<void> valid = wind.validate();
    if (!valid.ok()) throw ScatterRefusal{"batch " + batch + ": " + valid.error().message()};
    return wind;
}

std::optional<ts::HlodConfig> read_hlod_unwrapped(const ScatterDictReader& reader, const std::string& batch) {
    const auto dict = scatter_sub_dict(reader, "hlod", "batch " + batch + ": 'hlod' must be a dict");
    if (!dict) return std::nullopt;
    const std::string prefix = "batch " + batch + ": ";
    const ScatterDictReader h(*dict, prefix, prefix);
    const std::optional<pyb::object> values[] = {h.get("hlod_distance"), h.get("cluster_radius"),
                                                 h.get("simplify_ratio")};
    const char* labels[] = {"hlod.hlod_distance", "hlod.cluster_radius", "hlod.simplify_ratio"};
    float numbers[3] = {};
    for (int k = 0; k < 3; ++k) {
        if (!values[k]) throw ScatterRefusal{prefix + "'" + labels[k] + "' is required"};
        numbers[k] = h.number_of(*values[k], labels[k]);
    }
    return ts::HlodConfig{numbers[0], numbers[1], numbers[2]};
}

std::optional<ts::HlodConfig> read_hlod(const ScatterDictReader& reader, const std::string& batch) {
    try {
        return read_hlod_unwrapped(reader, batch);
    } catch (const ScatterRefusal& inner) {
        throw ScatterRefusal{"batch " + batch + ": invalid 'hlod': RuntimeError: " + inner.message};
    }
}

ts::TerrainScatterUploadBatch read_batch(const pyb::dict& dict, std::size_t index) {
    const std::string batch = std::to_string(index);
    const std::string prefix = "batch " + batch + ": ";
    const ScatterDictReader reader(dict, prefix, prefix);
    ts::TerrainScatterUploadBatch config;

    if (const auto name = reader.get("name"); scatter_present(name))
        config.name = scatter_convert(reader.invalid("name"), [&] { return text_argument(*name, "name"); });
    config.color = read_color(reader);
    config.max_draw_distance = reader.optional_number("max_draw_distance");

    if (const auto blend = scatter_sub_dict(reader, "terrain_blend", prefix + "'terrain_blend' must be a dict")) {
        const ScatterDictReader b(*blend, prefix, prefix);
        ts::TerrainBlendSettings& v = config.terrain_blend;
        v.enabled = b.flag("enabled", "terrain_blend.enabled", v.enabled);
        v.bury_depth = b.number("bury_depth", "terrain_blend.bury_depth", v.bury_depth);
        v.fade_distance = b.number("fade_distance", "terrain_blend.fade_distance", v.fade_distance);
    }
    if (const auto contact = scatter_sub_dict(reader, "terrain_contact", prefix + "'terrain_contact' must be a dict")) {
        const ScatterDictReader c(*contact, prefix, prefix);
        ts::TerrainContactSettings& v = config.terrain_contact;
        v.enabled = c.flag("enabled", "terrain_contact.enabled", v.enabled);
        v.distance = c.number("distance", "terrain_contact.distance", v.distance);
        v.strength = c.number("strength", "terrain_contact.strength", v.strength);
        v.vertical_weight = c.number("vertical_weight", "terrain_contact.vertical_weight", v.vertical_weight);
    }
    config.transforms = read_transforms(reader, batch);
    config.levels = read_levels(reader, batch);
    config.wind = read_wind(reader, batch);
    config.hlod_config = read_hlod(reader, batch);
    return config;
}

}  // namespace

std::vector<ts::TerrainScatterUploadBatch> read_scatter_batches(const pyb::handle& batches) {
    try {
        if (!PyList_Check(batches.ptr())) throw ScatterRefusal{"batches must be a list of dicts"};
        const auto list = pyb::reinterpret_borrow<pyb::list>(batches);
        std::vector<ts::TerrainScatterUploadBatch> configs;
        for (std::size_t i = 0; i < list.size(); ++i) {
            const pyb::object item = list[i];
            if (!PyDict_Check(item.ptr())) throw ScatterRefusal{"scatter batch " + std::to_string(i) + " must be a dict"};
            configs.push_back(read_batch(pyb::reinterpret_borrow<pyb::dict>(item), i));
        }
        return configs;
    } catch (const ScatterRefusal& refusal) {
        raise_exception(PyExc_RuntimeError, refusal.message);
    }
}

pyb::dict scatter_stats_dict(const ts::ScatterFrameStats& stats) {
    pyb::dict d;
    d["batch_count"] = stats.batch_count;
    d["rendered_batches"] = stats.rendered_batches;
    d["total_instances"] = stats.total_instances;
    d["visible_instances"] = stats.visible_instances;
    d["culled_instances"] = stats.culled_instances;
    pyb::list counts;
    for (std::uint32_t c : stats.lod_instance_counts) counts.append(c);
    d["lod_instance_counts"] = counts;
    d["hlod_cluster_draws"] = stats.hlod_cluster_draws;
    d["hlod_covered_instances"] = stats.hlod_covered_instances;
    d["effective_draws"] = stats.effective_draws;
    return d;
}

pyb::dict scatter_memory_report_dict(const qv::terrain::scatter::ScatterMemoryReport& report) {
    pyb::dict d;
    d["batch_count"] = report.batch_count;
    d["level_count"] = report.level_count;
    d["total_instances"] = report.total_instances;
    d["vertex_buffer_bytes"] = report.vertex_buffer_bytes;
    d["index_buffer_bytes"] = report.index_buffer_bytes;
    d["instance_buffer_bytes"] = report.instance_buffer_bytes;
    d["hlod_cluster_count"] = report.hlod_cluster_count;
    d["hlod_buffer_bytes"] = report.hlod_buffer_bytes;
    d["total_buffer_bytes"] = report.total_buffer_bytes;
    return d;
}

}  // namespace qv::py::terrain
