// SmokeDomain: one smoke simulation grid, stepped, filled and read from
// Python. Grids cross the boundary as float32 NumPy arrays indexed
// [z, y, x] (the velocity with a last axis vx, vy, vz); tuples describing
// the domain are in (x, y, z) order. Refused values raise ValueError, a
// refused step RuntimeError, each with the bare message.
#include <pybind11/numpy.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/util/number_text.hpp"
#include "py/arguments.hpp"
#include "py/binding_catalog.hpp"
#include "py/call_borrow.hpp"
#include "py/exceptions.hpp"
#include "py/lighting/settings_class.hpp"
#include "py/smoke/smoke_render_methods.hpp"
#include "simulation/smoke/reports.hpp"
#include "simulation/smoke/volume.hpp"

namespace qv::py::smoke {

namespace {

using simulation::smoke::SmokeVolume;

// Binds a native SmokeVolume to Python as the class SmokeDomain. An incoming array is converted,
// checked for shape and memory order, and flattened to a vector in which x varies fastest; the
// volume then makes its own checks, and a refusal becomes a Python exception. Tuples run x, y, z
// while arrays run z, y, x, so the sizes are reversed wherever an array meets the volume. Results
// leave as copies, so an array or report taken earlier does not follow later steps. The class
// object is built on the first call of its builder and reused after that.
constexpr const char* kSmokeDomainSignature =
    "(dims, voxel_size=..., origin=..., brick_size=..., sparse_threshold=1.0e-5)";

// Does nothing on success, so the callers can wrap a native call in it directly. On failure the
// native message becomes a ValueError with no prefix added.
void refuse_smoke_value(const Result<void>& checked) {
    if (!checked.ok()) raise_as(PyExc_ValueError, checked.error(), ErrorText::Bare);
}

// A tuple of exactly three sizes.
simulation::smoke::Dims smoke_size_triple(const pyb::handle& value, const char* name) {
    // Only a real tuple (or a subclass) passes: a list or an array of three ints is a TypeError,
    // while a tuple of the wrong length is a ValueError further down.
    if (!PyTuple_Check(value.ptr()))
        throw pyb::type_error(std::string("argument '") + name + "' must be a tuple of 3 ints, not " +
                              python_type_name(value));
    const auto items = pyb::reinterpret_borrow<pyb::tuple>(value);
    if (items.size() != 3)
        throw pyb::value_error(std::string("argument '") + name + "': expected a sequence of length 3 (got " +
                               std::to_string(items.size()) + ")");
    // A braced list is evaluated left to right, so the first bad item is the one reported. The
    // order is kept as given: x, y, z.
    return {u64_argument(items[0], name), u64_argument(items[1], name), u64_argument(items[2], name)};
}

// Both ways of making a domain end here, so the limits on size, voxel size and origin are checked
// in one place, by create, before a volume exists.
SmokeVolume smoke_volume_from(const simulation::smoke::SmokeDomainConfig& config) {
    auto volume = SmokeVolume::create(config);
    if (!volume.ok()) raise_as(PyExc_ValueError, volume.error(), ErrorText::Bare);
    // Taking the value from an rvalue lets the grids be moved out of the result instead of copied.
    return std::move(volume).value();
}

// The array's values in [z, y, x(, k)] index order, for a C- or
// Fortran-ordered array (a Fortran-ordered one read in memory order would
// transpose the grid). Anything else is refused with `refusal`.
std::vector<float> smoke_grid_values(const pyb::array& array, const char* refusal) {
    // The flags are read through pybind11's view of the NumPy array header. They describe the
    // layout in memory and say nothing about the shape.
    const auto flags = pyb::detail::array_proxy(array.ptr())->flags;
    const bool c_order = (flags & pyb::detail::npy_api::NPY_ARRAY_C_CONTIGUOUS_) != 0;
    const bool f_order = (flags & pyb::detail::npy_api::NPY_ARRAY_F_CONTIGUOUS_) != 0;
    // A slice with gaps, such as a[:, :, ::2] of a larger grid, has neither flag and is refused
    // rather than gathered element by element.
    if (!c_order && !f_order) throw pyb::value_error(refusal);
    std::vector<float> out(static_cast<std::size_t>(array.size()));
    const auto* base = static_cast<const char*>(array.data());
    // An array can carry both flags, for example when it is empty or has only one axis longer than
    // 1. Both orders then mean the same, and this test takes the single copy; for an empty array
    // that copies zero bytes.
    if (c_order) {
        std::memcpy(out.data(), base, out.size() * sizeof(float));
        return out;
    }
    const pyb::ssize_t dims = array.ndim();
    // One counter per axis, starting at the first element. It works for three axes and for the
    // velocity's four alike.
    std::vector<pyb::ssize_t> index(static_cast<std::size_t>(dims), 0);
    // Walks the array in index order while the memory is in Fortran order. With shape (2, 2, 2)
    // the byte strides are 4, 8, 16: out[1] is index (0, 0, 1) at offset 16, the fifth float in
    // memory, and out[2] is index (0, 1, 0) at offset 8, the third.
    for (std::size_t i = 0; i < out.size(); ++i) {
        pyb::ssize_t offset = 0;
        // NumPy strides count bytes, not elements, which is why base is a char pointer.
        for (pyb::ssize_t a = 0; a < dims; ++a) offset += index[a] * array.strides(a);
        std::memcpy(&out[i], base + offset, sizeof(float));
        // Advances the index like an odometer, last axis first. With shape (2, 2, 2), index (0, 0,
        // 1) overflows axis 2, which returns to 0, and the carry makes it (0, 1, 0). After the
        // last element the index wraps to all zeros, but the outer loop has ended by then.
        for (pyb::ssize_t a = dims - 1; a >= 0; --a) {
            if (++index[a] < array.shape(a)) break;
            index[a] = 0;
        }
    }
    return out;
}

// States the expected shape in array order, so dims (4, 3, 2) are reported as (z=2, y=3, x=4), the
// order in which the caller has to build the array.
std::string smoke_density_shape_text(const SmokeVolume& v) {
    return "density shape must be (z=" + std::to_string(v.dims[2]) + ", y=" + std::to_string(v.dims[1]) +
           ", x=" + std::to_string(v.dims[0]) + ")";
}

// The flat vector no longer carries a shape: 24 values could be (2, 3, 4) or (4, 3, 2). A caller
// must therefore have matched the array to the volume first, either by comparing shapes or by
// sizing the volume from the array.
void install_smoke_density(SmokeVolume& volume, const pyb::array& density) {
    refuse_smoke_value(volume.set_density(smoke_grid_values(density, "density must be contiguous float32")));
}

// Pass components as 0 for a scalar grid with three axes, or as the length of the last axis for a
// vector grid with four. A volume of dims (4, 3, 2) accepts shape (2, 3, 4) for 0 and (2, 3, 4, 3)
// for 3.
bool smoke_shape_is(const pyb::array& array, const SmokeVolume& v, pyb::ssize_t components) {
    const pyb::ssize_t dims = components == 0 ? 3 : 4;
    // The axis count is compared first, so that the loop below does not ask for an axis the array
    // lacks.
    if (array.ndim() != dims) return false;
    // For a scalar grid the fourth entry is 0 and is never read, because the loop stops after
    // three axes.
    const pyb::ssize_t expected[] = {static_cast<pyb::ssize_t>(v.dims[2]), static_cast<pyb::ssize_t>(v.dims[1]),
                                     static_cast<pyb::ssize_t>(v.dims[0]), components};
    for (pyb::ssize_t a = 0; a < dims; ++a) {
        if (array.shape(a) != expected[a]) return false;
    }
    return true;
}

// Takes raw args and kwargs and lets bind_arguments sort them into the order of the parameter
// list. The indices into given below follow that list, so a parameter inserted in the middle
// shifts the ones after it.
SmokeVolume smoke_domain_new(const pyb::args& args, const pyb::kwargs& kwargs) {
    static const std::vector<lighting::Parameter> parameters = {
        {"dims"}, {"voxel_size"}, {"origin"}, {"brick_size"}, {"sparse_threshold"}};
    const auto given = lighting::bind_arguments("SmokeDomain", parameters, args, kwargs);
    // dims has no default, so its absence is reported here, before any other argument is
    // converted.
    if (!given[0]) throw pyb::type_error("SmokeDomain() missing required argument 'dims'");
    simulation::smoke::SmokeDomainConfig config;
    config.dims = smoke_size_triple(given[0], "dims");
    // An omitted argument leaves the config's own default in place; no default value is repeated
    // in this function.
    if (given[1]) config.voxel_size = float3_tuple_argument(given[1], "voxel_size");
    if (given[2]) config.origin = float3_tuple_argument(given[2], "origin");
    if (given[3]) config.brick_size = smoke_size_triple(given[3], "brick_size");
    if (given[4]) config.sparse_threshold = float_argument(given[4], "sparse_threshold");
    return smoke_volume_from(config);
}

// Sizes the new domain from the array. Brick size and sparse threshold cannot be given here and
// keep the config's defaults.
SmokeVolume smoke_from_density(const pyb::object& density, const pyb::object& voxel_size, const pyb::object& origin) {
    const auto array = typed_array_argument<float>(density, "density", 3);
    simulation::smoke::SmokeDomainConfig config;
    if (!voxel_size.is_none()) config.voxel_size = float3_tuple_argument(voxel_size, "voxel_size");
    if (!origin.is_none()) config.origin = float3_tuple_argument(origin, "origin");
    // Reverses the axes: an array of shape (2, 3, 4) gives dims (4, 3, 2). No separate shape check
    // is needed afterwards, since the volume is made to fit the array.
    config.dims = {static_cast<std::uint64_t>(array.shape(2)), static_cast<std::uint64_t>(array.shape(1)),
                   static_cast<std::uint64_t>(array.shape(0))};
    SmokeVolume volume = smoke_volume_from(config);
    // If the values are refused, the exception discards the new volume and Python receives no
    // half-filled domain.
    install_smoke_density(volume, array);
    return volume;
}

// Unlike from_density, this meets a volume whose size is already fixed, so the shape is compared
// before the values are flattened.
void smoke_set_density(SmokeVolume& volume, const pyb::object& density) {
    const auto array = typed_array_argument<float>(density, "density", 3);
    if (!smoke_shape_is(array, volume, 0)) throw pyb::value_error(smoke_density_shape_text(volume));
    install_smoke_density(volume, array);
}

void smoke_set_velocity(SmokeVolume& volume, const pyb::object& velocity) {
    // No axis count is passed here, unlike for the density. An array with the wrong number of axes
    // is caught by the shape test below, whose message names all four expected lengths.
    const auto array = typed_array_argument<float>(velocity, "velocity");
    if (!smoke_shape_is(array, volume, 3)) {
        throw pyb::value_error("velocity shape must be (z=" + std::to_string(volume.dims[2]) +
                               ", y=" + std::to_string(volume.dims[1]) + ", x=" + std::to_string(volume.dims[0]) +
                               ", 3)");
    }
    refuse_smoke_value(volume.set_velocity(smoke_grid_values(array, "velocity must be contiguous float32")));
}

// Both arguments are converted before the volume is called, so one of the wrong type leaves the
// grids untouched. The range of dt is left to the volume, whose refusal becomes a ValueError.
void smoke_add_emitter(SmokeVolume& volume, const pyb::object& emitter, const pyb::object& dt) {
    const simulation::smoke::SmokeEmitter record = instance_argument<simulation::smoke::SmokeEmitter>(emitter, "emitter", "SmokeEmitter");
    const float seconds = float_argument(dt, "dt");
    refuse_smoke_value(volume.add_emitter(record, seconds));
}

// Converts the settings and the whole emitter list before stepping, so a wrong item anywhere in
// the list raises with the simulation not yet advanced.
void smoke_step(SmokeVolume& volume, const pyb::object& settings, const pyb::object& emitters) {
    const simulation::smoke::SmokeStepSettings record =
        instance_argument<simulation::smoke::SmokeStepSettings>(settings, "settings", "SmokeStepSettings");
    // Holds copies of the emitters, so the step works on values that do not depend on the Python
    // list or its items. None and an empty sequence both give a step without emitters.
    std::vector<simulation::smoke::SmokeEmitter> records;
    if (!emitters.is_none()) {
        for (const auto& item : sequence_argument(emitters, "emitters"))
            records.push_back(instance_argument<simulation::smoke::SmokeEmitter>(item, "emitters", "SmokeEmitter"));
    }
    const auto stepped = volume.step(record, records);
    // A failed step is a RuntimeError, in contrast to the ValueError used for refused values
    // elsewhere in this class.
    if (!stepped.ok()) raise_as(PyExc_RuntimeError, stepped.error(), ErrorText::Bare);
}

// The grid must hold exactly as many floats as the volume has voxels: the array is sized from
// dims, but the copy length comes from the grid, so a longer one would write past the end.
pyb::array_t<float> smoke_scalar_array(const SmokeVolume& volume, const std::vector<float>& grid) {
    pyb::array_t<float> out({static_cast<pyb::ssize_t>(volume.dims[2]), static_cast<pyb::ssize_t>(volume.dims[1]),
                             static_cast<pyb::ssize_t>(volume.dims[0])});
    // A plain copy is enough because the new array is C-ordered and the grid has x fastest too.
    // With dims (4, 3, 2), element [1, 2, 3] is float 1*12 + 2*4 + 3 = 23 in both.
    std::memcpy(out.mutable_data(), grid.data(), grid.size() * sizeof(float));
    return out;
}

pyb::array_t<float> smoke_density_numpy(const SmokeVolume& volume) { return smoke_scalar_array(volume, volume.density); }

pyb::array_t<float> smoke_particle_age_numpy(const SmokeVolume& volume) {
    return smoke_scalar_array(volume, volume.particle_age);
}

// Copies into a one-dimensional array sized from the velocity vector itself, then reshapes it.
// NumPy raises if the length is not nx*ny*nz*3, and it keeps the three components of a voxel
// adjacent on the last axis.
pyb::object smoke_velocity_numpy(const SmokeVolume& volume) {
    pyb::array_t<float> flat(static_cast<pyb::ssize_t>(volume.velocity.size()));
    std::memcpy(flat.mutable_data(), volume.velocity.data(), volume.velocity.size() * sizeof(float));
    return flat.attr("reshape")(pyb::make_tuple(volume.dims[2], volume.dims[1], volume.dims[0], 3));
}

// Shared by the density and temperature samplers. The grid passed in should be one of this
// volume's scalar grids, since the volume uses its own geometry to find the position in it.
float smoke_sample(const SmokeVolume& volume, const std::vector<float>& grid, const pyb::object& position) {
    return volume.sample_world(grid, float3_tuple_argument(position, "position"));
}

double smoke_sample_density(const SmokeVolume& volume, const pyb::object& position) {
    return smoke_sample(volume, volume.density, position);
}

double smoke_sample_temperature(const SmokeVolume& volume, const pyb::object& position) {
    return smoke_sample(volume, volume.temperature, position);
}

// Computes the summary anew at each call and adds the clock and frame counter from the volume, so
// that a report can be matched to the step it describes.
pyb::dict smoke_memory_report(const SmokeVolume& volume) {
    const simulation::smoke::MemorySummary m = simulation::smoke::memory_summary(volume);
    pyb::dict out;
    out["voxel_count"] = m.voxel_count;
    out["dense_bytes"] = m.dense_bytes;
    out["active_bricks"] = m.active_bricks;
    out["total_bricks"] = m.total_bricks;
    out["sparse_bytes_estimate"] = m.sparse_bytes_estimate;
    out["utilization"] = static_cast<double>(m.utilization);
    out["time_seconds"] = static_cast<double>(volume.time_seconds);
    out["frame_index"] = volume.frame_index;
    return out;
}

// Carries the same time_seconds and frame_index keys as the memory report, so reports taken
// between the same two steps can be paired.
pyb::dict smoke_physics_report(const SmokeVolume& volume) {
    const simulation::smoke::PhysicsSummary p = simulation::smoke::physics_summary(volume);
    pyb::dict out;
    out["mass"] = static_cast<double>(p.mass);
    out["max_density"] = static_cast<double>(p.max_density);
    out["divergence_l2"] = static_cast<double>(p.divergence_l2);
    out["time_seconds"] = static_cast<double>(volume.time_seconds);
    out["frame_index"] = volume.frame_index;
    return out;
}

// Prints dims in x, y, z order, as the constructor takes them, not in the order of an array's
// shape.
std::string smoke_domain_repr(const SmokeVolume& v) {
    return "SmokeDomain(dims=[" + std::to_string(v.dims[0]) + ", " + std::to_string(v.dims[1]) + ", " +
           std::to_string(v.dims[2]) + "], time_seconds=" + foundation::util::fixed_number(v.time_seconds, 3) +
           ", frame_index=" + std::to_string(v.frame_index) + ")";
}

// This is display text: the defaults in force come from SmokeDomainConfig. A default changed there
// has to be changed here and in the signature string as well.
const char* const kSmokeDomainProse =
    "A smoke simulation grid: density, temperature, velocity and the other fields on a box of voxels, stored "
    "in sparse bricks, with stepping, emitters, NumPy import and export, sampling and CPU renders.\n\n"
    "Args:\n    dims: the voxel counts (nx, ny, nz).\n"
    "    voxel_size: the voxel size along x, y, z; (1.0, 1.0, 1.0) by default.\n"
    "    origin: the world position of the grid's corner; (0.0, 0.0, 0.0) by default.\n"
    "    brick_size: the voxel counts of one storage brick; (16, 16, 16) by default.\n"
    "    sparse_threshold: the density at or below which a brick counts as empty (finite, >= 0).\n\n"
    "Raises:\n    TypeError: arguments of the wrong type.\n"
    "    ValueError: an axis of fewer than 2 voxels, more voxels than the CPU reference allows, a voxel size "
    "that is not finite and > 0, a non-finite origin or a brick size of 0.";

// Builds the form that CPython splits into a text signature and a doc: name(params), a line of two
// dashes, a blank line, then the prose. The $self in the params of instance methods marks the
// receiver, which inspect leaves out for a bound method.
std::string smoke_method_doc(const char* name, const char* params, const char* prose = "") {
    return std::string(name) + "(" + params + ")\n--\n\n" + prose;
}

const char* const kFromDensityDoc =
    "A new domain holding a density grid, sized by it.\n\n"
    "Args:\n    density: a float32 array of shape (nz, ny, nx), C- or Fortran-contiguous, finite.\n"
    "    voxel_size, origin: as for the constructor.\n\n"
    "Returns:\n    A SmokeDomain of dims (nx, ny, nz) with that density and every other field zero.\n\n"
    "Raises:\n    TypeError: an array that is not three-dimensional float32.\n"
    "    ValueError: a refused size, a strided array or non-finite values.";
const char* const kSetDensityDoc =
    "Replace the density grid.\n\n"
    "Args:\n    density: a float32 array of shape (nz, ny, nx), contiguous, finite.\n\n"
    "Returns:\n    None.\n\n"
    "Raises:\n    TypeError: an array that is not three-dimensional float32.\n"
    "    ValueError: another shape, a strided array or non-finite values.";
const char* const kSetVelocityDoc =
    "Replace the velocity grid.\n\n"
    "Args:\n    velocity: a float32 array of shape (nz, ny, nx, 3), contiguous, finite; world units per "
    "second.\n\n"
    "Returns:\n    None.\n\n"
    "Raises:\n    TypeError: an array that is not float32.\n"
    "    ValueError: another shape, a strided array or non-finite values.";
const char* const kAddEmitterDoc =
    "Deposit what an emitter adds in dt seconds, without stepping the simulation.\n\n"
    "Args:\n    emitter: a SmokeEmitter.\n"
    "    dt: seconds, finite and > 0.\n\n"
    "Returns:\n    None.\n\n"
    "Raises:\n    TypeError: an emitter that is not a SmokeEmitter.\n"
    "    ValueError: a dt that is not finite and > 0.";
const char* const kDensityNumpyDoc =
    "A copy of the density grid.\n\nReturns:\n    A float32 array of shape (nz, ny, nx).";
const char* const kVelocityNumpyDoc =
    "A copy of the velocity grid.\n\nReturns:\n    A float32 array of shape (nz, ny, nx, 3).";
const char* const kParticleAgeNumpyDoc =
    "A copy of the particle-age grid: the seconds each voxel has held smoke (density above the sparse "
    "threshold), -1 where it holds none.\n\n"
    "Returns:\n    A float32 array of shape (nz, ny, nx).";
const char* const kSampleDensityDoc =
    "The density at a world position, trilinearly interpolated between voxel centres.\n\n"
    "Args:\n    position: (x, y, z) in world units.\n\n"
    "Returns:\n    A float.\n\n"
    "Raises:\n    TypeError: a position that is not a tuple of three numbers.";
const char* const kSampleTemperatureDoc =
    "The temperature at a world position, trilinearly interpolated between voxel centres.\n\n"
    "Args:\n    position: (x, y, z) in world units.\n\n"
    "Returns:\n    A float.\n\n"
    "Raises:\n    TypeError: a position that is not a tuple of three numbers.";
const char* const kMemoryReportDoc =
    "How the grid is stored.\n\n"
    "Returns:\n    A dict: 'voxel_count', 'dense_bytes', 'active_bricks', 'total_bricks', "
    "'sparse_bytes_estimate', 'utilization', 'time_seconds' and 'frame_index'.";
const char* const kPhysicsReportDoc =
    "Conservation figures of the current state.\n\n"
    "Returns:\n    A dict: 'mass' (the density's sum), 'max_density', 'divergence_l2' (of the velocity), "
    "'time_seconds' and 'frame_index'.";

pyb::object smoke_domain_type(pyb::module_& m) {
    // Built once: later calls return the same class object and ignore their module argument.
    // Registering the C++ type a second time would make pybind11 raise.
    static pyb::object type = [&] {
        using pyb::arg;
        // is_final makes Python refuse subclasses. The doc strings passed as c_str() are
        // temporaries, which works because pybind11 keeps its own copy of them.
        pyb::class_<SmokeVolume> cls(
            m, "SmokeDomain", pyb::is_final(),
            lighting::class_doc("SmokeDomain", kSmokeDomainSignature, kSmokeDomainProse).c_str());
        // The factory returns a volume by value and pybind11 moves it into the new Python object.
        // An exception from the factory means that no object is made.
        cls.def(pyb::init(&smoke_domain_new), lighting::init_doc(kSmokeDomainSignature).c_str());
        // None stands for an omitted voxel size or origin, and the function then keeps the
        // config's default. The doc signature shows it as an ellipsis.
        cls.def_static("from_density", &smoke_from_density, arg("density"), arg("voxel_size") = pyb::none(),
                       arg("origin") = pyb::none(),
                       smoke_method_doc("from_density", "density, voxel_size=..., origin=...", kFromDensityDoc)
                           .c_str());
        cls.def("__repr__", &smoke_domain_repr);
        // Runs x, y, z, so it is the reverse of to_density_numpy().shape: dims (4, 3, 2) go with
        // shape (2, 3, 4).
        cls.def_property_readonly("dims", [](const SmokeVolume& v) {
            return pyb::make_tuple(v.dims[0], v.dims[1], v.dims[2]);
        }, "The voxel counts (nx, ny, nz).");
        cls.def_property_readonly("voxel_size", [](const SmokeVolume& v) {
            return pyb::make_tuple(static_cast<double>(v.voxel_size[0]), static_cast<double>(v.voxel_size[1]),
                                   static_cast<double>(v.voxel_size[2]));
        }, "The voxel size along x, y, z.");
        cls.def_property_readonly("origin", [](const SmokeVolume& v) {
            return pyb::make_tuple(static_cast<double>(v.origin[0]), static_cast<double>(v.origin[1]),
                                   static_cast<double>(v.origin[2]));
        }, "The world position of the grid's corner.");
        cls.def_property_readonly("time_seconds",
                                  [](const SmokeVolume& v) { return static_cast<double>(v.time_seconds); },
                                  "The simulated seconds so far.");
        cls.def_property_readonly("frame_index", [](const SmokeVolume& v) { return v.frame_index; },
                                  "The number of steps taken.");
        // From here to physics_report the methods work on the grids and are bound through
        // borrowed. The properties and the repr above read just sizes and scalars and are bound
        // directly.
        cls.def("set_density", borrowed(&smoke_set_density), arg("density"),
                smoke_method_doc("set_density", "$self, density", kSetDensityDoc).c_str());
        cls.def("set_velocity", borrowed(&smoke_set_velocity), arg("velocity"),
                smoke_method_doc("set_velocity", "$self, velocity", kSetVelocityDoc).c_str());
        cls.def("add_emitter", borrowed(&smoke_add_emitter), arg("emitter"), arg("dt"),
                smoke_method_doc("add_emitter", "$self, emitter, dt", kAddEmitterDoc).c_str());
        cls.def("step", borrowed(&smoke_step), arg("settings"), arg("emitters") = pyb::none(),
                smoke_method_doc("step", "$self, settings, emitters=None").c_str());
        cls.def("to_density_numpy", borrowed(&smoke_density_numpy),
                smoke_method_doc("to_density_numpy", "$self", kDensityNumpyDoc).c_str());
        cls.def("to_velocity_numpy", borrowed(&smoke_velocity_numpy),
                smoke_method_doc("to_velocity_numpy", "$self", kVelocityNumpyDoc).c_str());
        cls.def("to_particle_age_numpy", borrowed(&smoke_particle_age_numpy),
                smoke_method_doc("to_particle_age_numpy", "$self", kParticleAgeNumpyDoc).c_str());
        cls.def("sample_density", borrowed(&smoke_sample_density), arg("position"),
                smoke_method_doc("sample_density", "$self, position", kSampleDensityDoc).c_str());
        cls.def("sample_temperature", borrowed(&smoke_sample_temperature), arg("position"),
                smoke_method_doc("sample_temperature", "$self, position", kSampleTemperatureDoc).c_str());
        cls.def("memory_report", borrowed(&smoke_memory_report),
                smoke_method_doc("memory_report", "$self", kMemoryReportDoc).c_str());
        cls.def("physics_report", borrowed(&smoke_physics_report),
                smoke_method_doc("physics_report", "$self", kPhysicsReportDoc).c_str());
        // Adds the render methods to the same class object, before it is stored and handed out.
        define_smoke_render_methods(cls);
        return pyb::object(cls);
    }();
    return type;
}

}  // namespace

// Hands the catalog the builder, not a finished class: this call creates no Python type.
void contribute_smoke_domain(BindingCatalog& catalog) { catalog.add_class("SmokeDomain", &smoke_domain_type); }

}  // namespace qv::py::smoke
