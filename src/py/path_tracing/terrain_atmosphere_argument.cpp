/*
 * Turns the Python `atmosphere` argument into a shared handle on one exact table set, or into null
 * for no atmosphere. None and handle objects are settled at once; anything else is read into an
 * array of seven optional slots, from a mapping's items or from an object's attributes. Slot
 * numbers tie the steps together: they follow the order of the name table, so the two must change
 * together. With a lut_handle, the other settings serve purely as a check against it. Without one,
 * they fill a configuration that is validated and looked up in the shipped bank.
 */
#include "py/path_tracing/terrain_atmosphere_argument.hpp"

#include <array>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/util/message_values.hpp"
#include "py/atmosphere/lut_handle_object.hpp"
#include "py/exceptions.hpp"
#include "py/path_tracing_arguments.hpp"

namespace qv::py::path_tracing {

namespace {

// In the order they are looked up.
constexpr std::array<const char*, 7> kVoduzaSettingNames = {
    "enabled", "lut_handle", "turbidity", "ozone_du", "mie_g", "ground_albedo", "scattering_orders"};

using VoduzaSettingValues = std::array<std::optional<pyb::object>, 7>;

// A dict is accepted at once, without the import. Other mappings, such as types.MappingProxyType,
// are recognised through collections.abc. The catch covers the import as well as the test; a false
// answer sends the value to the attribute reader.
bool is_voduza_mapping(const pyb::handle& value) {
    if (PyDict_Check(value.ptr())) return true;
    try {
        const pyb::object mapping = pyb::module_::import("collections.abc").attr("Mapping");
        return pyb::isinstance(value, mapping);
    } catch (pyb::error_already_set& error) {
        (void)conversion_refusal(error);
        return false;  // an instance test that raises counts as no mapping
    }
}

std::string voduza_setting_list() {
    std::string names;
    for (const char* name : kVoduzaSettingNames) {
        if (!names.empty()) names += ", ";
        names += name;
    }
    return names;
}

// Every key is checked before any value is read.
VoduzaSettingValues voduza_mapping_settings(const pyb::handle& mapping) {
    const pyb::object keys = pyb::reinterpret_steal<pyb::object>(PyObject_CallMethod(mapping.ptr(), "keys", nullptr));
    if (!keys) throw pyb::error_already_set();
    for (const pyb::handle key : keys) {
        // A key such as 3 is a TypeError, while a string that is not in the table is a ValueError,
        // so the two mistakes can be told apart.
        if (!PyUnicode_Check(key.ptr())) raise_exception(PyExc_TypeError, "atmosphere mapping keys must be strings");
        const std::string text = tracing::to_str(key);
        bool known = false;
        for (const char* name : kVoduzaSettingNames) known = known || text == name;
        if (!known)
            raise_exception(PyExc_ValueError, "unknown atmosphere setting " + foundation::util::message_quoted(text) +
                                                  "; expected one of " + voduza_setting_list());
    }
    VoduzaSettingValues values;
    for (std::size_t i = 0; i < kVoduzaSettingNames.size(); ++i) {
        // Items are fetched by known name and not taken from the key loop, so each value lands in
        // the slot of its name whatever order the mapping has. An empty mapping fills no slot and
        // so stands for the default configuration.
        PyObject* item = PyObject_GetItem(mapping.ptr(), pyb::str(kVoduzaSettingNames[i]).ptr());
        if (item == nullptr) {
            // KeyError means that the setting is absent and its slot stays empty. Any other error
            // raised by the mapping is passed on to the caller.
            if (!PyErr_ExceptionMatches(PyExc_KeyError)) throw pyb::error_already_set();
            PyErr_Clear();
            continue;
        }
        // PyObject_GetItem returns a new reference, which the steal takes over. A value of None
        // still counts as present; later code treats None as absent for lut_handle alone.
        values[i] = pyb::reinterpret_steal<pyb::object>(item);
    }
    return values;
}

// Unlike a mapping, an object may carry unrelated attributes, which are ignored. At least one
// known name must be found, though, so passing 5 gives the TypeError below and not a default
// atmosphere.
VoduzaSettingValues voduza_attribute_settings(const pyb::handle& object) {
    VoduzaSettingValues values;
    bool any = false;
    for (std::size_t i = 0; i < kVoduzaSettingNames.size(); ++i) {
        PyObject* item = PyObject_GetAttrString(object.ptr(), kVoduzaSettingNames[i]);
        if (item == nullptr) {
            if (!PyErr_ExceptionMatches(PyExc_AttributeError)) throw pyb::error_already_set();
            PyErr_Clear();
            continue;
        }
        values[i] = pyb::reinterpret_steal<pyb::object>(item);
        any = true;
    }
    if (!any)
        raise_exception(PyExc_TypeError,
                        "atmosphere must be an AtmosphereLutHandle, a mapping, or an object with recognized VODUZA "
                        "settings");
    return values;
}

// Comparing bits is stricter than ==: 0.0 and -0.0 are equal as floats but differ here as
// 0x00000000 and 0x80000000, while a NaN matches a NaN with the same bits.
std::uint32_t voduza_float_bits(float value) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, 4);
    return bits;
}

[[noreturn]] void refuse_relabel(const char* name, const std::string& given, const std::string& own) {
    raise_exception(PyExc_ValueError, std::string("atmosphere.") + name + "=" + given +
                                          " does not match the exact LUT handle value " + own +
                                          "; refusing to substitute or relabel transport");
}

// The handle is taken by value, so passing the one inside a Python object copies it and the result
// does not depend on that object staying alive.
std::shared_ptr<const render::atmosphere::AtmosphereLutHandle> shared_voduza_handle(render::atmosphere::AtmosphereLutHandle handle) {
    return std::make_shared<const render::atmosphere::AtmosphereLutHandle>(std::move(handle));
}

// Settings 2..5 of the table, converted to f32 where present.
std::array<std::optional<float>, 4> voduza_float_settings(const VoduzaSettingValues& values) {
    std::array<std::optional<float>, 4> floats;
    // Slot i + 2 feeds entry i: 0 is turbidity, 1 ozone_du, 2 mie_g and 3 ground_albedo. Settings
    // that were not given stay empty, so the configuration keeps its defaults for them.
    for (std::size_t i = 0; i < 4; ++i)
        if (values[i + 2]) floats[i] = tracing::to_f32(*values[i + 2]);
    return floats;
}

}  // namespace

std::shared_ptr<const render::atmosphere::AtmosphereLutHandle> extract_atmosphere_lut_handle(const pyb::handle& value) {
    if (value.is_none()) return nullptr;
    if (pyb::isinstance<atmosphere::PyAtmosphereLutHandle>(value)) return shared_voduza_handle(value.cast<atmosphere::PyAtmosphereLutHandle&>().handle);
    const VoduzaSettingValues values =
        is_voduza_mapping(value) ? voduza_mapping_settings(value) : voduza_attribute_settings(value);
    // A false `enabled` ends the work before any other value is converted, so {"enabled": False,
    // "turbidity": "x"} gives no atmosphere and no error. A misspelt key in a mapping has already
    // been refused by then.
    if (values[0] && !tracing::to_bool(*values[0])) return nullptr;

    if (values[1] && !values[1]->is_none()) {
        if (!pyb::isinstance<atmosphere::PyAtmosphereLutHandle>(*values[1]))
            raise_exception(PyExc_TypeError,
                            "atmosphere.lut_handle must be an AtmosphereLutHandle returned by atmosphere_bake_luts()");
        const render::atmosphere::AtmosphereLutHandle& handle = values[1]->cast<atmosphere::PyAtmosphereLutHandle&>().handle;
        const render::atmosphere::AtmosphereLuts& luts = handle.luts();
        // Listed in the order of slots 2 to 5, because the loop compares own[i] with values[i +
        // 2].
        const std::array<float, 4> own = {luts.config.turbidity, luts.config.ozone_du, luts.config.mie_g,
                                          luts.config.ground_albedo};
        for (std::size_t i = 0; i < 4; ++i) {
            if (!values[i + 2]) continue;
            // The caller's number is narrowed to f32 before the comparison. A Python 0.1 is a
            // double and would never equal a stored f32 bit for bit otherwise.
            const float given = tracing::to_f32(*values[i + 2]);
            if (voduza_float_bits(given) != voduza_float_bits(own[i]))
                refuse_relabel(kVoduzaSettingNames[i + 2], foundation::util::message_value(given), foundation::util::message_value(own[i]));
        }
        // An integer needs no bit comparison. If the tables hold 4 orders and the caller says 2,
        // the message reads "atmosphere.scattering_orders=2 does not match the exact LUT handle
        // value 4".
        if (values[6]) {
            const std::uint32_t given = tracing::to_u32(*values[6]);
            if (given != luts.scattering_orders)
                refuse_relabel("scattering_orders", std::to_string(given), std::to_string(luts.scattering_orders));
        }
        return shared_voduza_handle(handle);
    }

    render::atmosphere::AtmosphereConfig config;
    const std::array<std::optional<float>, 4> floats = voduza_float_settings(values);
    if (floats[0]) config.turbidity = *floats[0];
    if (floats[1]) config.ozone_du = *floats[1];
    if (floats[2]) config.mie_g = *floats[2];
    if (floats[3]) config.ground_albedo = *floats[3];
    if (values[6]) config.scattering_orders = tracing::to_u32(*values[6]);
    // Validation comes before the lookup so that a bad setting is a ValueError, while a valid one
    // that the bank cannot supply is the RuntimeError below.
    if (auto valid = config.validate(); !valid.ok())
        raise_exception(PyExc_ValueError, "invalid VODUZA settings: " + valid.error().message());
    auto shipped = render::atmosphere::AtmosphereLutHandle::load_shipped(config);
    if (!shipped.ok())
        raise_exception(PyExc_RuntimeError,
                        "DEZIRUDUDU VODUZA could not resolve the shipped LUT bank: " + shipped.error().message() +
                            ". Custom physical inputs require lut_handle=atmosphere_bake_luts(...) from an "
                            "atmosphere-bake build; no nearby or default LUT was substituted.");
    return shared_voduza_handle(std::move(*shipped));
}

}  // namespace qv::py::path_tracing
