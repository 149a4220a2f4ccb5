// The cascaded-shadow functions (configure_csm, set_csm_*, get_csm_cascade_info,
// validate_csm_peter_panning), which act on the process-wide cascade state,
// and the ShadowSettings class.
#include <array>
#include <string>
#include <string_view>

#include "py/arguments.hpp"
#include "py/binding_catalog.hpp"
#include "shadows/cpu/cpu_state.hpp"
#include "shadows/cpu/settings.hpp"

namespace qv::py {

namespace {

using shadows::CpuCsmConfig;
using shadows::CsmStateError;
using shadows::CsmStateResult;
using shadows::PyShadowSettings;

// Anything Python turns into a float, stored as a 32-bit float.
float float_argument(const pyb::handle& value, const char* name) {
    const double v = PyFloat_AsDouble(value.ptr());
    if (v == -1.0 && PyErr_Occurred()) {
        if (!PyErr_ExceptionMatches(PyExc_TypeError)) throw pyb::error_already_set();
        PyErr_Clear();
        throw pyb::type_error(std::string("argument '") + name + "' must be float, not " + python_type_name(value));
    }
    return static_cast<float>(v);
}

bool bool_argument(const pyb::handle& value, const char* name) {
    if (!PyBool_Check(value.ptr()))
        throw pyb::type_error(std::string("argument '") + name + "' must be bool, not " + python_type_name(value));
    return value.ptr() == Py_True;
}

template <class T>
T state_value(CsmStateResult<T>&& result) {
    if (result.ok()) {
        if constexpr (!std::is_void_v<T>) return std::move(result).value();
        else return;
    }
    const CsmStateError& error = result.error();
    if (error.kind == CsmStateError::Kind::Invalid) throw pyb::value_error(error.message);
    PyErr_SetString(PyExc_RuntimeError, error.message.c_str());
    throw pyb::error_already_set();
}

void configure_csm(const pyb::object& cascade_count, const pyb::object& shadow_map_size,
                   const pyb::object& max_shadow_distance, const pyb::object& pcf_kernel_size,
                   const pyb::object& depth_bias, const pyb::object& slope_bias,
                   const pyb::object& peter_panning_offset, const pyb::object& enable_evsm,
                   const pyb::object& debug_mode) {
    CpuCsmConfig config;
    config.cascade_count = u32_argument(cascade_count, "cascade_count");
    config.shadow_map_size = u32_argument(shadow_map_size, "shadow_map_size");
    config.max_shadow_distance = float_argument(max_shadow_distance, "max_shadow_distance");
    config.pcf_kernel_size = u32_argument(pcf_kernel_size, "pcf_kernel_size");
    config.depth_bias = float_argument(depth_bias, "depth_bias");
    config.slope_bias = float_argument(slope_bias, "slope_bias");
    config.peter_panning_offset = float_argument(peter_panning_offset, "peter_panning_offset");
    config.enable_evsm = bool_argument(enable_evsm, "enable_evsm");
    config.debug_mode = u32_argument(debug_mode, "debug_mode");
    state_value(shadows::csm_state::configure(config));
}

void set_csm_light_direction(const pyb::object& direction) {
    if (PyUnicode_Check(direction.ptr()) || PyBytes_Check(direction.ptr()) || !PySequence_Check(direction.ptr()))
        throw pyb::type_error("argument 'direction' must be a sequence of 3 floats, not " + python_type_name(direction));
    const auto items = pyb::reinterpret_borrow<pyb::sequence>(direction);
    if (items.size() != 3)
        throw pyb::value_error("expected a sequence of length 3 (got " + std::to_string(items.size()) + ")");
    std::array<float, 3> d;
    for (std::size_t i = 0; i < 3; ++i) d[i] = float_argument(items[i], "direction");
    state_value(shadows::csm_state::set_light_direction(d[0], d[1], d[2]));
}

pyb::list get_csm_cascade_info() {
    pyb::list out;
    for (const auto& c : state_value(shadows::csm_state::cascade_info()))
        out.append(pyb::make_tuple(static_cast<double>(c.near), static_cast<double>(c.far),
                                   static_cast<double>(c.texel_size)));
    return out;
}

// ---- ShadowSettings ------------------------------------------------------

constexpr std::array<const char*, 9> kSettingNames = {
    "technique", "map_res", "bias", "normal_bias", "softness", "pcss_blocker_radius", "pcss_filter_radius",
    "light_size", "moment_bias"};

// Stores one converted value in the field of that parameter.
void assign_setting(PyShadowSettings& s, std::size_t index, const pyb::handle& value) {
    const char* name = kSettingNames[index];
    switch (index) {
        case 0: s.technique = text_argument(value, name); break;
        case 1: s.map_res = u32_argument(value, name); break;
        case 2: s.bias = float_argument(value, name); break;
        case 3: s.normal_bias = float_argument(value, name); break;
        case 4: s.softness = float_argument(value, name); break;
        case 5: s.pcss_blocker_radius = float_argument(value, name); break;
        case 6: s.pcss_filter_radius = float_argument(value, name); break;
        case 7: s.light_size = float_argument(value, name); break;
        default: s.moment_bias = float_argument(value, name); break;
    }
}

std::unique_ptr<PyShadowSettings> make_shadow_settings(const pyb::args& args, const pyb::kwargs& kwargs) {
    if (args.size() > kSettingNames.size())
        throw pyb::type_error("ShadowSettings() takes at most 9 arguments (" + std::to_string(args.size()) + " given)");
    std::array<pyb::handle, 9> given{};
    for (std::size_t i = 0; i < args.size(); ++i) given[i] = args[i];
    for (const auto& [key, value] : kwargs) {
        const std::string name = text_argument(key, "keyword");
        std::size_t index = kSettingNames.size();
        for (std::size_t i = 0; i < kSettingNames.size(); ++i)
            if (name == kSettingNames[i]) index = i;
        if (index == kSettingNames.size())
            throw pyb::type_error("ShadowSettings() got an unexpected keyword argument '" + name + "'");
        if (given[index]) throw pyb::type_error("ShadowSettings() got multiple values for argument '" + name + "'");
        given[index] = value;
    }
    auto settings = std::make_unique<PyShadowSettings>();
    for (std::size_t i = 0; i < given.size(); ++i)
        if (given[i]) assign_setting(*settings, i, given[i]);
    if (auto record = settings->to_native(); !record) throw pyb::value_error(record.error());
    return settings;
}

// A read-write property without documentation whose deletion is refused.
void add_setting_property(pyb::class_<PyShadowSettings>& cls, std::size_t index, pyb::cpp_function getter) {
    pyb::cpp_function setter(
        [index](PyShadowSettings& s, const pyb::object& value) { assign_setting(s, index, value); }, pyb::is_method(cls));
    pyb::cpp_function deleter(
        [](const pyb::object&) {
            PyErr_SetString(PyExc_AttributeError, "can't delete attribute");
            throw pyb::error_already_set();
        },
        pyb::is_method(cls));
    const auto property = pyb::reinterpret_borrow<pyb::object>(reinterpret_cast<PyObject*>(&PyProperty_Type));
    cls.attr(kSettingNames[index]) = property(getter, setter, deleter, pyb::none());
}

pyb::object shadow_settings_type(pyb::module_& m) {
    static pyb::object type = [&] {
        constexpr const char* kSignature =
            "(technique=\"PCF\", map_res=2048, bias=0.002, normal_bias=0.5, softness=1.25, "
            "pcss_blocker_radius=0.03, pcss_filter_radius=0.06, light_size=0.25, moment_bias=0.0005)";
        const std::string class_doc = std::string("ShadowSettings") + kSignature + "\n--\n\n";
        pyb::class_<PyShadowSettings> cls(m, "ShadowSettings", pyb::is_final(), class_doc.c_str());
        const std::string init_doc =
            std::string("__init__(self, ") + std::string(kSignature).substr(1) + "\n--\n\n";
        cls.def(pyb::init(&make_shadow_settings), init_doc.c_str());
        const auto get = [&](auto field) {
            return pyb::cpp_function([field](const PyShadowSettings& s) { return s.*field; }, pyb::is_method(cls));
        };
        add_setting_property(cls, 0, get(&PyShadowSettings::technique));
        add_setting_property(cls, 1, get(&PyShadowSettings::map_res));
        add_setting_property(cls, 2, get(&PyShadowSettings::bias));
        add_setting_property(cls, 3, get(&PyShadowSettings::normal_bias));
        add_setting_property(cls, 4, get(&PyShadowSettings::softness));
        add_setting_property(cls, 5, get(&PyShadowSettings::pcss_blocker_radius));
        add_setting_property(cls, 6, get(&PyShadowSettings::pcss_filter_radius));
        add_setting_property(cls, 7, get(&PyShadowSettings::light_size));
        add_setting_property(cls, 8, get(&PyShadowSettings::moment_bias));
        cls.def(
            "memory_mb",
            [](const PyShadowSettings& s) {
                auto mib = s.memory_mb();
                if (!mib) throw pyb::value_error(mib.error());
                return *mib;
            },
            "memory_mb($self)\n--\n\n");
        return pyb::object(cls);
    }();
    return type;
}

}  // namespace

void contribute_shadows(BindingCatalog& catalog) {
    using pyb::arg;
    add_function(catalog, "configure_csm",
        "cascade_count, shadow_map_size, max_shadow_distance, pcf_kernel_size, depth_bias, slope_bias, "
        "peter_panning_offset, enable_evsm, debug_mode",
        &configure_csm, arg("cascade_count"), arg("shadow_map_size"), arg("max_shadow_distance"),
        arg("pcf_kernel_size"), arg("depth_bias"), arg("slope_bias"), arg("peter_panning_offset"), arg("enable_evsm"),
        arg("debug_mode"));
    add_function(catalog, "set_csm_enabled", "enabled",
        [](const pyb::object& enabled) {
            const bool on = bool_argument(enabled, "enabled");
            state_value(shadows::csm_state::set_enabled(on));
        },
        arg("enabled"));
    add_function(catalog, "set_csm_light_direction", "direction", &set_csm_light_direction, arg("direction"));
    add_function(catalog, "set_csm_pcf_kernel", "kernel_size",
        [](const pyb::object& kernel_size) {
            const std::uint32_t k = u32_argument(kernel_size, "kernel_size");
            state_value(shadows::csm_state::set_pcf_kernel(k));
        },
        arg("kernel_size"));
    add_function(catalog, "set_csm_bias_params", "depth_bias, slope_bias, peter_panning_offset",
        [](const pyb::object& depth_bias, const pyb::object& slope_bias, const pyb::object& peter_panning_offset) {
            const float d = float_argument(depth_bias, "depth_bias");
            const float s = float_argument(slope_bias, "slope_bias");
            const float p = float_argument(peter_panning_offset, "peter_panning_offset");
            state_value(shadows::csm_state::set_bias_params(d, s, p));
        },
        arg("depth_bias"), arg("slope_bias"), arg("peter_panning_offset"));
    add_function(catalog, "set_csm_debug_mode", "mode",
        [](const pyb::object& mode) {
            const std::uint32_t m = u32_argument(mode, "mode");
            state_value(shadows::csm_state::set_debug_mode(m));
        },
        arg("mode"));
    add_nullary_function(catalog, "get_csm_cascade_info", &get_csm_cascade_info);
    add_nullary_function(catalog, "validate_csm_peter_panning",
                         [] { return state_value(shadows::csm_state::peter_panning_valid()); });
    catalog.add_class("ShadowSettings", &shadow_settings_type);
}

}  // namespace qv::py
