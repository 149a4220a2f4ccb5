// AtmosphereLutHandle: twenty keys, always in one order, whose values are
// built from the shared table set on every access (arrays included).
#include <pybind11/numpy.h>

#include <array>
#include <cstring>
#include <string>
#include <string_view>

#include "py/arguments.hpp"
#include "py/atmosphere/lut_handle_object.hpp"
#include "foundation/util/number_text.hpp"
#include "py/exceptions.hpp"

namespace qv::py::atmosphere {

namespace {

using render::atmosphere::AtmosphereLuts;
using render::atmosphere::LutData;

// Position in this array is the order that keys() and as_dict() show, and its length is what
// __len__ returns. Each entry needs a matching branch in value_for_key, because as_dict stores
// whatever that function returns without testing it for null. A key added only in value_for_key
// would be answered by __getitem__ yet be missing from keys(), as_dict() and __contains__. The
// length is written out, so a new key means raising 20 as well.
constexpr std::array<std::string_view, 20> kHandleKeys = {
    "turbidity",        "ozone_du",
    "mie_g",            "ground_albedo",
    "scattering_orders", "wavelength_count",
    "wavelengths_nm",   "storage_format",
    "scattering_lut_semantics", "aerial_lut_semantics",
    "precomputed",      "precomputed_turbidity_bracket",
    "dimensions",       "byte_size",
    "deterministic_sha256", "order_deltas",
    "transmittance_rgba", "single_scattering_rgba",
    "multiple_scattering_rgba", "aerial_perspective_rgba",
};

// The result is a flat, one-dimensional array in the order rgba_f32() gives; the shape has to be
// taken from the "dimensions" key. Each call fills a new array with a copy, so writing to it from
// Python does not reach the tables.
pyb::array_t<float> rgba_array(const LutData& lut) {
    const std::vector<float> values = lut.rgba_f32();
    pyb::array_t<float> array(static_cast<pyb::ssize_t>(values.size()));
    // An empty vector may return a null data pointer, which memcpy must not receive even for zero
    // bytes.
    if (!values.empty()) std::memcpy(array.mutable_data(), values.data(), values.size() * sizeof(float));
    return array;
}

// Python floats are doubles, so the widening is exact but shows the rounding of the 32-bit value:
// 0.1f arrives as 0.10000000149011612.
pyb::list float_list(std::span<const float> values) {
    pyb::list out;
    for (float v : values) out.append(static_cast<double>(v));
    return out;
}

pyb::list triple(std::uint32_t a, std::uint32_t b, std::uint32_t c) {
    pyb::list out;
    out.append(a);
    out.append(b);
    out.append(c);
    return out;
}

// Every table gets three numbers so that callers can treat them alike; the transmittance table has
// only two axes and reports a depth of 1.
pyb::dict dimensions_dict(const AtmosphereLuts& luts) {
    const auto& d = luts.dimensions;
    // The height and nu axes are folded into one depth: a height of 16 with a nu of 8 gives 128.
    // Both scattering tables report this same depth.
    const std::uint32_t depth = d.scattering_height * d.scattering_nu;  // 32-bit, as the tables are shaped
    pyb::dict out;
    out["transmittance"] = triple(d.transmittance_mu, d.transmittance_height, 1);
    out["single_scattering"] = triple(d.scattering_mu_view, d.scattering_mu_sun, depth);
    out["multiple_scattering"] = triple(d.scattering_mu_view, d.scattering_mu_sun, depth);
    out["aerial_perspective"] = triple(d.aerial_distance, d.aerial_mu_view, d.aerial_height);
    return out;
}

// The value of one of the twenty keys, or nothing for any other text.
pyb::object value_for_key(const PyAtmosphereLutHandle& self, std::string_view key) {
    // Borrowed from the handle, so it is used only while self is alive; what the branches below
    // return are Python objects of their own.
    const AtmosphereLuts& luts = self.handle.luts();
    if (key == "turbidity") return pyb::float_(luts.config.turbidity);
    if (key == "ozone_du") return pyb::float_(luts.config.ozone_du);
    if (key == "mie_g") return pyb::float_(luts.config.mie_g);
    if (key == "ground_albedo") return pyb::float_(luts.config.ground_albedo);
    if (key == "scattering_orders") return pyb::int_(luts.scattering_orders);
    if (key == "wavelength_count") return pyb::int_(render::atmosphere::kWavelengthCount);
    if (key == "wavelengths_nm") return float_list(luts.wavelengths_nm);
    if (key == "storage_format") return pyb::str(luts.storage_format);
    if (key == "scattering_lut_semantics") return pyb::str(luts.scattering_semantics);
    if (key == "aerial_lut_semantics") return pyb::str(std::string(render::atmosphere::kAerialSemantics));
    if (key == "precomputed") return pyb::bool_(luts.precomputed);
    // A missing bracket is a valid value and becomes None. That differs from the null object at
    // the end of this function, which means the key is unknown.
    if (key == "precomputed_turbidity_bracket") {
        if (!luts.precomputed_turbidity_bracket) return pyb::none();
        // Gathered into an array only so that float_list can take it as a span; Python sees [lo,
        // hi].
        const std::array<float, 2> bracket = {luts.precomputed_turbidity_bracket->lo,
                                              luts.precomputed_turbidity_bracket->hi};
        return float_list(bracket);
    }
    if (key == "dimensions") return dimensions_dict(luts);
    if (key == "byte_size") return pyb::int_(self.handle.byte_size());
    if (key == "deterministic_sha256") return pyb::str(self.handle.deterministic_sha256_hex());
    if (key == "order_deltas") return float_list(luts.order_deltas);
    if (key == "transmittance_rgba") return rgba_array(luts.transmittance);
    if (key == "single_scattering_rgba") return rgba_array(luts.single_scattering);
    // The Python key and the C++ field differ in name here: the accumulated table is what is
    // published as multiple scattering.
    if (key == "multiple_scattering_rgba") return rgba_array(luts.accumulated_scattering);
    if (key == "aerial_perspective_rgba") return rgba_array(luts.aerial_perspective);
    // A null object, not None. __getitem__ tests for it to raise KeyError; other callers must pass
    // only names handled above.
    return pyb::object();
}

// Shows the four configuration numbers, the precomputed flag and the hash. The flag is written as
// lower-case true or false, so the text is not a Python expression.
std::string handle_repr(const PyAtmosphereLutHandle& self) {
    const AtmosphereLuts& luts = self.handle.luts();
    std::string text = "AtmosphereLutHandle(turbidity=";
    text += foundation::util::plain_number(luts.config.turbidity);
    text += ", ozone_du=";
    text += foundation::util::plain_number(luts.config.ozone_du);
    text += ", mie_g=";
    text += foundation::util::plain_number(luts.config.mie_g);
    text += ", ground_albedo=";
    text += foundation::util::plain_number(luts.config.ground_albedo);
    text += ", precomputed=";
    text += luts.precomputed ? "true" : "false";
    text += ", sha256='";
    text += self.handle.deterministic_sha256_hex();
    text += "')";
    return text;
}

}  // namespace

// The cast moves the wrapper into a new instance that Python owns. It does not go through
// __init__, which refuses every call, so this is how C++ makes the objects.
pyb::object lut_handle_to_python(render::atmosphere::AtmosphereLutHandle handle) {
    return pyb::cast(PyAtmosphereLutHandle{std::move(handle)});
}

pyb::object atmosphere_lut_handle_type(pyb::module_& m) {
    // The class is built on the first call and the same type object is returned afterwards,
    // whatever module is passed then. Registering one C++ type twice makes pybind11 throw.
    static pyb::object type = [&] {
        pyb::class_<PyAtmosphereLutHandle> cls(
            m, "AtmosphereLutHandle", pyb::is_final(),
            "AtmosphereLutHandle()\n--\n\nImmutable native handoff for an exact tracked VODUZA LUT payload.");
        // pybind11 needs a factory that returns the wrapped type or a pointer to it; the pointer
        // form lets this one be declared without building a value, since it only raises.
        cls.def(pyb::init([]() -> PyAtmosphereLutHandle* {
                    raise_exception(PyExc_RuntimeError,
                                    "AtmosphereLutHandle objects are returned by atmosphere_bake_luts()");
                }),
                "__init__(self)\n--\n\n");
        cls.def(
            "keys",
            [](const PyAtmosphereLutHandle&) {
                pyb::list out;
                for (std::string_view key : kHandleKeys) out.append(pyb::str(std::string(key)));
                return out;
            },
            "keys($self)\n--\n\n");
        cls.def(
            "as_dict",
            [](const PyAtmosphereLutHandle& self) {
                pyb::dict out;
                // This evaluates every key, the four table arrays included, so each call copies
                // all the tables. Indexing a single key avoids that.
                for (std::string_view key : kHandleKeys)
                    out[pyb::str(std::string(key))] = value_for_key(self, key);
                return out;
            },
            "as_dict($self)\n--\n\n");
        cls.def(
            "__getitem__",
            [](const PyAtmosphereLutHandle& self, const pyb::object& key) {
                const std::string text = text_argument(key, "key");
                pyb::object value = value_for_key(self, text);
                // Only the null object counts as missing; a None value is a real object and is
                // returned.
                if (!value) throw pyb::key_error(text);
                return value;
            },
            pyb::arg("key"));
        cls.def("__contains__", [](const PyAtmosphereLutHandle&, const pyb::object& key) {
            // Membership of something that is not a string is answered with False instead of an
            // error, so 3 in handle is False.
            if (!PyUnicode_Check(key.ptr())) return false;
            Py_ssize_t size = 0;
            const char* data = PyUnicode_AsUTF8AndSize(key.ptr(), &size);
            if (data == nullptr) {
                clear_conversion_error();  // a string that cannot be encoded is no key
                return false;
            }
            // The explicit size keeps embedded NUL characters in the comparison: "mie_g" followed
            // by a NUL does not match "mie_g". The bytes belong to the key object and are not kept
            // past this call.
            const std::string_view text(data, static_cast<std::size_t>(size));
            for (std::string_view k : kHandleKeys)
                if (k == text) return true;
            return false;
        });
        cls.def("__len__", [](const PyAtmosphereLutHandle&) { return kHandleKeys.size(); });
        cls.def(
            "__copy__", [](const PyAtmosphereLutHandle& self) { return PyAtmosphereLutHandle{self.handle}; },
            "__copy__($self)\n--\n\n");
        // The memo is ignored and the handle is copied just as in __copy__; the object is
        // immutable, so nothing deeper has to be duplicated.
        cls.def(
            "__deepcopy__",
            [](const PyAtmosphereLutHandle& self, const pyb::object&) { return PyAtmosphereLutHandle{self.handle}; },
            pyb::arg("_memo"), "__deepcopy__($self, _memo)\n--\n\n");
        cls.def("__repr__", &handle_repr);
        // The getter outlives this function, so it keeps its own copy of the name. Going through
        // value_for_key makes the attribute and the item agree: handle.turbidity equals
        // handle["turbidity"].
        const auto scalar = [&](const char* name) {
            cls.def_property_readonly(name, [key = std::string(name)](const PyAtmosphereLutHandle& self) {
                return value_for_key(self, key);
            });
        };
        for (const char* name : {"turbidity", "ozone_du", "mie_g", "ground_albedo", "scattering_orders",
                                 "precomputed", "byte_size", "deterministic_sha256"})
            scalar(name);
        cls.def_property_readonly(
            "aerial_lut_semantics",
            [](const PyAtmosphereLutHandle&) { return std::string(render::atmosphere::kAerialSemantics); },
            "Optional froxel semantics: RGB is zero; alpha is mean segment T.");
        return pyb::object(cls);
    }();
    return type;
}

}  // namespace qv::py::atmosphere
