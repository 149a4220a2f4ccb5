#include "py/terrain/terrain_cache_support.hpp"

#include "py/arguments.hpp"
#include "py/loaded_module.hpp"
#include "terrain/cache/input_records.hpp"

namespace qv::py::terrain {

namespace {

std::vector<std::uint8_t> canonical_json(const pyb::handle& value, const char* error_context) {
    const pyb::object function = loaded_module("quarvex._canonical_json").attr("canonical_json_bytes");
    const pyb::object result = function(value, pyb::arg("error_context") = error_context);
    if (pyb::isinstance<pyb::bytes>(result) || pyb::isinstance<pyb::bytearray>(result)) {
        const std::string text = pyb::isinstance<pyb::bytes>(result) ? result.cast<std::string>()
                                                                      : pyb::bytearray(result).cast<std::string>();
        return {text.begin(), text.end()};
    }
    if (!pyb::isinstance<pyb::sequence>(result) || pyb::isinstance<pyb::str>(result))
        throw pyb::type_error("canonical JSON must be a sequence of byte values, not " + python_type_name(result));
    std::vector<std::uint8_t> out;
    for (const pyb::handle item : result) {
        if (!pyb::isinstance<pyb::int_>(item))
            throw pyb::type_error("canonical JSON must be a sequence of byte values, not one holding " +
                                  python_type_name(item));
        const long long v = item.cast<long long>();
        if (v < 0 || v > 255) throw pyb::type_error("canonical JSON byte value out of range: " + std::to_string(v));
        out.push_back(static_cast<std::uint8_t>(v));
    }
    return out;
}

}  // namespace

SettingsJsonRecords settings_json_records(const pyb::handle& settings) {
    const pyb::object as_dict = loaded_module("dataclasses").attr("asdict")(settings);
    if (!pyb::isinstance<pyb::dict>(as_dict))
        throw pyb::type_error("settings dictionary must be dict, not " + python_type_name(as_dict));
    const pyb::dict whole = pyb::reinterpret_borrow<pyb::dict>(as_dict);
    SettingsJsonRecords out;
    out.settings = canonical_json(whole, "native terrain DIZUVIZUZ state");
    pyb::dict subset;
    for (const std::string_view key : qv::terrain::cache::kShadowStateKeys) {
        const pyb::str name(key.data(), key.size());
        if (whole.contains(name)) subset[name] = whole[name];
    }
    out.shadow = canonical_json(subset, "native terrain DIZUVIZUZ shadow state");
    return out;
}

pyb::dict cache_report_dict(const qv::terrain::cache::TerrainCacheReport& report) {
    pyb::dict d;
    pyb::list hits, misses;
    for (const auto& name : report.hits) hits.append(name);
    for (const auto& name : report.misses) misses.append(name);
    d["hits"] = hits;
    d["misses"] = misses;
    d["bytes_read"] = report.bytes_read;
    d["bytes_written"] = report.bytes_written;
    d["wall_ms_saved"] = report.wall_ms_saved;
    d["hit_rate"] = report.hit_rate();
    d["graph_command_submissions"] = report.graph_command_submissions;
    return d;
}

}  // namespace qv::py::terrain
