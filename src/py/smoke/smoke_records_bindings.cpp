// SmokeEmitter, a spherical emitter whose properties are checked as a whole
// on every change, and SmokeStepSettings, the settings of one step, fixed
// once made. Both hold the native record by value; a refused record raises
// ValueError with the bare message.
#include <array>
#include <string>
#include <vector>

#include "foundation/util/number_text.hpp"
#include "py/arguments.hpp"
#include "py/binding_catalog.hpp"
#include "py/exceptions.hpp"
#include "py/lighting/settings_class.hpp"
#include "simulation/smoke/records.hpp"

namespace qv::py::smoke {

namespace {

// Binds the two plain records that a smoke simulation takes as input. Constructor arguments are
// matched to a parameter list, converted over a default-made native record, and checked by the
// record's own validate before Python gets an object. The emitter's properties come from one table
// of member pointers, which serves the constructor, the getters and the setters, and a setter
// works on a copy so that a refusal changes nothing. The step settings have no properties and are
// filled by position instead.
const char* const kSmokeEmitterProse =
    "A spherical smoke source: what it adds per second inside its radius, with an initial velocity, between "
    "a start and an end time. Every property can be set; a value that is refused leaves the emitter as it "
    "was.\n\n"
    "Args:\n    center, radius: the sphere, in world units.\n"
    "    density_rate, temperature_rate, fuel_rate, soot_rate, humidity_rate, emission_rate: the amounts added "
    "per second.\n"
    "    velocity: the velocity given to the smoke it adds; (0.0, 1.0, 0.0) by default.\n"
    "    start_time, end_time: the seconds of simulation time between which it emits.\n\n"
    "Raises:\n    TypeError: arguments of the wrong type.\n"
    "    ValueError: a non-finite value, a radius that is not > 0, or an end_time before start_time.";

// This text and the signature strings below are for display. The defaults in force are those of
// the native records, so the two have to be kept in step by hand.
const char* const kSmokeStepSettingsProse =
    "The settings of one simulation step, fixed when made.\n\n"
    "Args:\n    dt: the step in seconds.\n"
    "    density_decay, temperature_decay, velocity_damping, diffusion: per-second losses and spreading.\n"
    "    buoyancy, vorticity: the lift of hot smoke and the strength of the swirl confinement.\n"
    "    pressure_iterations: the solver iterations that keep the flow divergence-free.\n"
    "    turbulence_strength, turbulence_seed: the strength of a seeded turbulent velocity added each step, and "
    "its seed.\n"
    "    mac_cormack: MacCormack (second-order) advection.\n"
    "    mass_conservation: restore the total density after advection.\n"
    "    terrain_collision: treat the bottom face as ground, which takes boundary_damping of the density and "
    "temperature at each step.\n"
    "    boundary_damping: that share, in [0, 1].\n"
    "    wind: a constant wind velocity (x, y, z).\n\n"
    "Raises:\n    TypeError: arguments of the wrong type.\n"
    "    ValueError: a non-finite value, a dt that is not > 0, a negative decay, damping, diffusion, vorticity "
    "or turbulence, boundary_damping outside [0, 1], or too many pressure iterations.";

// The default end_time shown is the largest finite float: the emitter in effect never stops, yet
// the value still passes the check that refuses non-finite numbers.
constexpr const char* kSmokeEmitterSignature =
    "(center=..., radius=1.0, density_rate=1.0, temperature_rate=1.0, fuel_rate=0.0, soot_rate=0.2, "
    "humidity_rate=0.0, emission_rate=1.0, velocity=..., start_time=0.0, end_time=3.4028235e38)";
constexpr const char* kSmokeStepSettingsSignature =
    "(dt=0.033333335, density_decay=0.015, temperature_decay=0.08, velocity_damping=0.01, diffusion=0.0005, "
    "buoyancy=0.7, vorticity=0.12, pressure_iterations=20, turbulence_strength=0.0, turbulence_seed=0, "
    "mac_cormack=False, mass_conservation=True, terrain_collision=True, boundary_damping=0.0, wind=...)";

// Called after all the arguments are in place, because some rules, such as end_time against
// start_time, concern two fields at once.
void check_smoke_record(const Result<void>& checked) {
    if (!checked.ok()) raise_as(PyExc_ValueError, checked.error(), ErrorText::Bare);
}

// Widening to double is exact but shows the float's rounding: a component set to 0.1 reads back as
// 0.10000000149011612.
pyb::tuple smoke_float_triple(const std::array<float, 3>& v) {
    return pyb::make_tuple(static_cast<double>(v[0]), static_cast<double>(v[1]), static_cast<double>(v[2]));
}

// One property of the emitter: how it reads, and how a converted value is
// written into a copy of the record.
struct SmokeEmitterField {
    // Serves both as the Python property name and as the key that links a constructor parameter to
    // its field.
    const char* name;
    // Exactly one of the two member pointers is set, and that choice gives the field's type. A row
    // with both null would be treated as a scalar and written through a null pointer.
    float simulation::smoke::SmokeEmitter::*scalar;
    std::array<float, 3> simulation::smoke::SmokeEmitter::*triple;
};

// The table does not have to follow the constructor's parameter order, since the constructor looks
// fields up by name. A new row gives the emitter a new property; to be accepted by the constructor
// as well, its name must be added to the parameter list there.
const std::vector<SmokeEmitterField>& smoke_emitter_fields() {
    using E = simulation::smoke::SmokeEmitter;
    static const std::vector<SmokeEmitterField> fields = {
        {"center", nullptr, &E::center},
        {"radius", &E::radius, nullptr},
        {"velocity", nullptr, &E::velocity},
        {"density_rate", &E::density_rate, nullptr},
        {"temperature_rate", &E::temperature_rate, nullptr},
        {"fuel_rate", &E::fuel_rate, nullptr},
        {"soot_rate", &E::soot_rate, nullptr},
        {"humidity_rate", &E::humidity_rate, nullptr},
        {"emission_rate", &E::emission_rate, nullptr},
        {"start_time", &E::start_time, nullptr},
        {"end_time", &E::end_time, nullptr},
    };
    return fields;
}

// Converts `value` as the field's type (naming `name` in a refusal) into `record`.
void write_smoke_emitter_field(simulation::smoke::SmokeEmitter& record, const SmokeEmitterField& field, const pyb::handle& value,
                               const char* name) {
    // A null member pointer tests false, so this picks the conversion: a tuple of three floats, or
    // else a single float. If the conversion raises, the record keeps its old field.
    if (field.triple) {
        record.*field.triple = float3_tuple_argument(value, name);
    } else {
        record.*field.scalar = float_argument(value, name);
    }
}

std::string smoke_emitter_repr(const simulation::smoke::SmokeEmitter& e) {
    return "SmokeEmitter(center=[" + foundation::util::debug_number(e.center[0]) + ", " + foundation::util::debug_number(e.center[1]) + ", " +
           foundation::util::debug_number(e.center[2]) + "], radius=" + foundation::util::plain_number(e.radius) +
           ", density_rate=" + foundation::util::plain_number(e.density_rate) + ")";
}

// The class is built on the first call and kept. Its properties are made in a loop over the field
// table rather than written out one by one.
pyb::object smoke_emitter_type(pyb::module_& m) {
    static pyb::object type = [&] {
        pyb::class_<simulation::smoke::SmokeEmitter> cls(
            m, "SmokeEmitter", pyb::is_final(),
            lighting::class_doc("SmokeEmitter", kSmokeEmitterSignature, kSmokeEmitterProse).c_str());
        // Constructor parameters, in signature order, each naming its field.
        static const std::vector<lighting::Parameter> parameters = {
            {"center"},        {"radius"},        {"density_rate"}, {"temperature_rate"},
            {"fuel_rate"},     {"soot_rate"},     {"humidity_rate"}, {"emission_rate"},
            {"velocity"},      {"start_time"},    {"end_time"},
        };
        // The lambda can use parameters without capturing it because the list is static.
        cls.def(pyb::init([](const pyb::args& args, const pyb::kwargs& kwargs) {
                    const auto given = lighting::bind_arguments("SmokeEmitter", parameters, args, kwargs);
                    simulation::smoke::SmokeEmitter record;
                    for (std::size_t i = 0; i < given.size(); ++i) {
                        // An omitted argument leaves the native default in the record.
                        if (!given[i]) continue;
                        // The match is by name because the two lists differ in order: density_rate
                        // is parameter 2 but field 3, where field 2 is velocity. A parameter
                        // without a field of the same name would be dropped silently, so both
                        // lists must hold the same names.
                        for (const auto& field : smoke_emitter_fields()) {
                            if (std::string(field.name) == parameters[i].name)
                                write_smoke_emitter_field(record, field, given[i], field.name);
                        }
                    }
                    // One check after the loop, so the order of the arguments does not matter:
                    // start_time=5 with end_time=10 is judged as a pair.
                    check_smoke_record(record.validate());
                    return record;
                }),
                lighting::init_doc(kSmokeEmitterSignature).c_str());
        cls.def("__repr__", &smoke_emitter_repr);
        for (const auto& field : smoke_emitter_fields()) {
            // Captures the table row by value, so the getter does not depend on the loop variable,
            // which is gone by the time Python calls it.
            pyb::cpp_function getter(
                [field](const simulation::smoke::SmokeEmitter& e) -> pyb::object {
                    if (field.triple) return smoke_float_triple(e.*field.triple);
                    return pyb::float_(static_cast<double>(e.*field.scalar));
                },
                pyb::is_method(cls));
            // The whole record is checked with the new value; only a valid
            // one replaces the old.
            pyb::cpp_function setter(
                [field](simulation::smoke::SmokeEmitter& e, const pyb::object& value) {
                    simulation::smoke::SmokeEmitter changed = e;
                    // The setter names the argument "value" in a conversion error, where the
                    // constructor gives the field's name.
                    write_smoke_emitter_field(changed, field, value, "value");
                    check_smoke_record(changed.validate());
                    e = changed;
                },
                pyb::is_method(cls));
            cls.attr(field.name) = lighting::settings_property(std::move(getter), std::move(setter), cls);
        }
        return pyb::object(cls);
    }();
    return type;
}

// Fills the record by position: the numbers passed to the helpers below are indices into this
// list. A parameter added in the middle means renumbering the calls after it.
simulation::smoke::SmokeStepSettings smoke_step_settings_from(const pyb::args& args, const pyb::kwargs& kwargs) {
    static const std::vector<lighting::Parameter> parameters = {
        {"dt"},           {"density_decay"},      {"temperature_decay"}, {"velocity_damping"},
        {"diffusion"},    {"buoyancy"},           {"vorticity"},         {"pressure_iterations"},
        {"turbulence_strength"}, {"turbulence_seed"}, {"mac_cormack"},   {"mass_conservation"},
        {"terrain_collision"},   {"boundary_damping"}, {"wind"},
    };
    const auto given = lighting::bind_arguments("SmokeStepSettings", parameters, args, kwargs);
    simulation::smoke::SmokeStepSettings s;
    // The three helpers share one pattern: if the argument was given, convert it and overwrite the
    // default; if not, leave the record alone. Errors take the name from the parameter list, so a
    // wrong index would also name the wrong argument.
    const auto f = [&](std::size_t i, float& out) {
        if (given[i]) out = float_argument(given[i], parameters[i].name);
    };
    const auto count = [&](std::size_t i, std::uint32_t& out) {
        if (given[i]) out = u32_argument(given[i], parameters[i].name);
    };
    const auto flag = [&](std::size_t i, bool& out) {
        if (given[i]) out = bool_argument(given[i], parameters[i].name);
    };
    f(0, s.dt);
    f(1, s.density_decay);
    f(2, s.temperature_decay);
    f(3, s.velocity_damping);
    f(4, s.diffusion);
    f(5, s.buoyancy);
    f(6, s.vorticity);
    // Position 7 is pressure_iterations and position 9 turbulence_seed, the two unsigned 32-bit
    // values among the floats.
    count(7, s.pressure_iterations);
    f(8, s.turbulence_strength);
    count(9, s.turbulence_seed);
    flag(10, s.mac_cormack);
    flag(11, s.mass_conservation);
    flag(12, s.terrain_collision);
    f(13, s.boundary_damping);
    if (given[14]) s.wind = float3_tuple_argument(given[14], "wind");
    // Ranges are checked here for the finished record; the converters above deal with types.
    check_smoke_record(s.validate());
    return s;
}

// Binds just a constructor and a repr, so Python can make the settings and pass them to a step but
// has no attribute through which to change them.
pyb::object smoke_step_settings_type(pyb::module_& m) {
    static pyb::object type = [&] {
        pyb::class_<simulation::smoke::SmokeStepSettings> cls(
            m, "SmokeStepSettings", pyb::is_final(),
            lighting::class_doc("SmokeStepSettings", kSmokeStepSettingsSignature, kSmokeStepSettingsProse).c_str());
        cls.def(pyb::init(&smoke_step_settings_from), lighting::init_doc(kSmokeStepSettingsSignature).c_str());
        cls.def("__repr__", [](const simulation::smoke::SmokeStepSettings& s) {
            return "SmokeStepSettings(dt=" + foundation::util::plain_number(s.dt) +
                   ", pressure_iterations=" + std::to_string(s.pressure_iterations) + ")";
        });
        return pyb::object(cls);
    }();
    return type;
}

}  // namespace

// Registers the builders of both records. The Python classes come into being when the catalog
// calls them with a module.
void contribute_smoke_records(BindingCatalog& catalog) {
    catalog.add_class("SmokeEmitter", &smoke_emitter_type);
    catalog.add_class("SmokeStepSettings", &smoke_step_settings_type);
}

}  // namespace qv::py::smoke
