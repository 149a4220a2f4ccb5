// SdfPrimitive, SdfSceneBuilder and SdfScene: the SDF scene model in Python.
// Every argument is converted before anything changes, so a refused call
// leaves the object as it was.
#include <optional>
#include <utility>

#include "mesh/sdf/sdf_scene.hpp"
#include "py/binding_catalog.hpp"
#include "py/exceptions.hpp"
#include "py/path_tracing/sdf_objects.hpp"
#include "py/path_tracing_arguments.hpp"

namespace qv::py::path_tracing {

namespace {

// A builder that has handed its scene out refuses everything but reset.
struct SdfBuilderObject {
    // std::in_place makes the optional start with a default-built builder in it. Without it the
    // optional would start empty, and the first add on a new SdfSceneBuilder would raise "builder
    // consumed".
    std::optional<qv::mesh::sdf::SdfSceneBuilder> builder{std::in_place};

    // The gate through which the Python methods other than reset reach the builder. It is called
    // after the arguments are converted, so a bad argument passed to a consumed builder reports
    // the argument and not the RuntimeError. The reference points into the optional, so it must
    // not be kept past a build or a reset.
    qv::mesh::sdf::SdfSceneBuilder& live() {
        if (!builder) raise_exception(PyExc_RuntimeError, "builder consumed");
        return *builder;
    }
};

// A tuple of exactly three numbers; a tuple of another length is a wrong
// type here like any other object.
qv::mesh::sdf::Vec3 sdf_vector(const pyb::handle& value, const char* name) {
    // Conversion runs inside named_argument, which gets the Python-side name along with the
    // callable, so each caller has to pass the exact name its signature shows.
    return tracing::named_argument(name, [&] {
        // The length test comes before to_f32_triple so that a short or long tuple gets this
        // wording: (1.0, 2.0) gives "expected tuple of length 3, but got tuple of length 2". A
        // value that is no tuple skips the test and is left to to_f32_triple.
        if (PyTuple_Check(value.ptr()) && PyTuple_GET_SIZE(value.ptr()) != 3)
            throw pyb::type_error("expected tuple of length 3, but got tuple of length " +
                                  std::to_string(PyTuple_GET_SIZE(value.ptr())));
        const auto v = tracing::to_f32_triple(value);
        return qv::mesh::sdf::Vec3{v[0], v[1], v[2]};
    });
}

// The value is narrowed to f32 here, at the border, so what the scene model receives has already
// been rounded: a Python 0.1 arrives as the f32 nearest to 0.1.
float sdf_scalar(const pyb::handle& value, const char* name) {
    return tracing::named_argument(name, [&] { return tracing::to_f32(value); });
}

// Serves both operand nodes and material ids. It converts the number to u32 and no more; whether a
// node of that number exists is for the builder to judge.
std::uint32_t sdf_index(const pyb::handle& value, const char* name) {
    return tracing::named_argument(name, [&] { return tracing::to_u32(value); });
}

// Fixes the order that Python callers unpack: distance first, material id second. Swapping the two
// would still compile and would break `d, m = scene.evaluate(p)` without an error here.
pyb::tuple result_tuple(qv::mesh::sdf::CsgResult r) {
    return pyb::make_tuple(static_cast<double>(r.distance), r.material_id);
}

// A class method as the interpreter's own classmethod descriptor, so that
// its text signature's $cls is bound like a built-in's (inspect shows the
// parameters after it): a C entry, one per slot I, that calls the pybind11
// function with the class before the caller's arguments.
template <std::size_t I>
struct SdfClassMethodSlot {
    // One pointer per value of I, so each class method needs a number of its own across both
    // classes: 0 to 5 are taken by SdfPrimitive and 6 by SdfScene. Using a number twice would make
    // the earlier method call the later one's function.
    static inline PyObject* target = nullptr;  // the pybind11 function, kept for the process
    // The descriptor stores a pointer to this record and not a copy, so the record needs static
    // storage. A local PyMethodDef would dangle as soon as the registration returned.
    static inline PyMethodDef def{};

    // The entry the interpreter calls, with the class in the place of self. Following the C API's
    // convention, it returns a new reference, or null with a Python error set.
    static PyObject* call(PyObject* cls, PyObject* args, PyObject* kwargs) {
        const Py_ssize_t n = PyTuple_GET_SIZE(args);
        // One place more than the caller gave. For sphere(c, r, 3), n is 3 and the new tuple holds
        // cls, c, r, 3.
        PyObject* with_class = PyTuple_New(n + 1);
        if (!with_class) return nullptr;
        // PyTuple_SET_ITEM steals a reference while cls is borrowed, so the count is raised first.
        // Without this, freeing with_class below would drop a reference that was never owned.
        Py_INCREF(cls);
        PyTuple_SET_ITEM(with_class, 0, cls);
        for (Py_ssize_t i = 0; i < n; ++i) {
            // PyTuple_GET_ITEM lends its item, so each one needs its own reference before the new
            // tuple takes it over, as with the class above.
            PyObject* item = PyTuple_GET_ITEM(args, i);
            Py_INCREF(item);
            PyTuple_SET_ITEM(with_class, i + 1, item);
        }
        // kwargs is null when the caller passed no keywords, which PyObject_Call accepts. A failed
        // call gives a null result with the error set; it is passed on unchanged after the tuple
        // has been freed.
        PyObject* result = PyObject_Call(target, with_class, kwargs);
        Py_DECREF(with_class);
        return result;
    }
};

template <std::size_t I, class Class, class F, class... Extra>
void def_sdf_class_method(Class& cls, const char* name, const char* doc, F fn, Extra... extra) {
    using Slot = SdfClassMethodSlot<I>;
    // "cls" names the first parameter, which SdfClassMethodSlot::call fills by position. The
    // functions registered here take it unnamed and do not use it.
    pyb::cpp_function method(fn, pyb::name(name), pyb::arg("cls"), extra...);
    // release gives up ownership without lowering the count, so the function outlives `method` and
    // the raw pointer in the slot stays valid.
    Slot::target = method.release().ptr();
    // The entry takes three parameters and PyCFunction is a two-parameter type, so the cast goes
    // through void (*)() as a neutral step. METH_KEYWORDS is what makes the interpreter call it
    // with three arguments again. The record keeps the name and doc pointers as they are, so both
    // must be string literals or live as long as the process.
    Slot::def = PyMethodDef{name, reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&Slot::call)),
                            METH_VARARGS | METH_KEYWORDS | METH_CLASS, doc};
    PyObject* descriptor = PyDescr_NewClassMethod(reinterpret_cast<PyTypeObject*>(cls.ptr()), &Slot::def);
    // A null descriptor means that Python has already set an error, and error_already_set picks it
    // up and carries it on as a C++ exception.
    if (!descriptor) throw pyb::error_already_set();
    // The steal matches the new reference that PyDescr_NewClassMethod returns. Setting the
    // attribute adds the type's own reference, and the temporary then lets go of the first.
    cls.attr(name) = pyb::reinterpret_steal<pyb::object>(descriptor);
}

// The operators of the builder: two operand nodes (and a smoothing width)
// and the material, each converted before the builder is touched.
template <class Class>
void def_hard_operator(Class& cls, const char* name,
                       std::uint32_t (qv::mesh::sdf::SdfSceneBuilder::*append)(std::uint32_t, std::uint32_t, std::uint32_t)) {
    // The member pointer is captured by value, so one body serves union, subtract and intersect,
    // which differ just in the builder method behind them.
    cls.def(
        name,
        [append](SdfBuilderObject& self, const pyb::object& left, const pyb::object& right,
                 const pyb::object& material) {
            // Separate locals fix the order of conversion: with a bad left and a bad material_id,
            // left is the one reported. Nesting the conversions in the call would leave their
            // order to the compiler.
            const auto l = sdf_index(left, "left");
            const auto r = sdf_index(right, "right");
            const auto id = sdf_index(material, "material_id");
            // live() comes last, once the three numbers are known to be good. The parentheses are
            // needed because .* binds less tightly than a call.
            return (self.live().*append)(l, r, id);
        },
        pyb::arg("left"), pyb::arg("right"), pyb::arg("material_id"),
        signature_doc(name, "$self, left, right, material_id").c_str());
}

// The four-argument sibling of def_hard_operator. The width sits between the operands and the
// material both in the Python signature and in the member pointer's type, so a hard operator
// passed here by mistake does not compile.
template <class Class>
void def_smooth_operator(Class& cls, const char* name,
                         std::uint32_t (qv::mesh::sdf::SdfSceneBuilder::*append)(std::uint32_t, std::uint32_t, float,
                                                                       std::uint32_t)) {
    cls.def(
        name,
        [append](SdfBuilderObject& self, const pyb::object& left, const pyb::object& right,
                 const pyb::object& smoothing, const pyb::object& material) {
            const auto l = sdf_index(left, "left");
            const auto r = sdf_index(right, "right");
            // Converted in its place in the signature, after right and before material_id, so that
            // errors come in argument order. No range is checked here: zero or a negative width
            // goes on to the builder as given.
            const float k = sdf_scalar(smoothing, "smoothing");
            const auto id = sdf_index(material, "material_id");
            return (self.live().*append)(l, r, k, id);
        },
        pyb::arg("left"), pyb::arg("right"), pyb::arg("smoothing"), pyb::arg("material_id"),
        signature_doc(name, "$self, left, right, smoothing, material_id").c_str());
}

using Primitive = qv::mesh::sdf::SdfPrimitive;

}  // namespace

// Registers SdfPrimitive on the first call and hands back the same type object afterwards; m
// matters on that first call alone. If registration throws, the static stays unset and the next
// call tries again.
pyb::object sdf_primitive_type(pyb::module_& m) {
    // A function-local static runs its initialiser once. That is needed because pybind11 refuses
    // to register the same C++ type twice, and sdf_scene_type asks for this type as well.
    static pyb::object type = [&] {
        // No constructor: SdfPrimitive() raises TypeError; the class methods
        // make the records.
        pyb::class_<Primitive> cls(m, "SdfPrimitive", pyb::is_final());
        // The doc strings open with the method's name and end the signature with "--" and a blank
        // line. The interpreter looks for that form when it splits off a text signature, and with
        // another layout inspect would find none.
        def_sdf_class_method<0>(
            cls, "sphere", "sphere($cls, center, radius, material_id)\n--\n\n",
            [](const pyb::object&, const pyb::object& center, const pyb::object& radius, const pyb::object& material) {
                // The factory's result is returned by value, so pybind11 moves it into a new
                // Python object that owns it.
                return Primitive::sphere(sdf_vector(center, "center"), sdf_scalar(radius, "radius"),
                                         sdf_index(material, "material_id"));
            },
            pyb::arg("center"), pyb::arg("radius"), pyb::arg("material_id"));
        def_sdf_class_method<1>(
            cls, "box", "box($cls, center, extents, material_id)\n--\n\n",
            [](const pyb::object&, const pyb::object& center, const pyb::object& extents, const pyb::object& material) {
                // Both center and extents go through the three-number conversion, so a single
                // number for a cube is not turned into three equal extents here.
                return Primitive::box(sdf_vector(center, "center"), sdf_vector(extents, "extents"),
                                      sdf_index(material, "material_id"));
            },
            pyb::arg("center"), pyb::arg("extents"), pyb::arg("material_id"));
        def_sdf_class_method<2>(
            cls, "cylinder", "cylinder($cls, center, radius, height, material_id)\n--\n\n",
            [](const pyb::object&, const pyb::object& center, const pyb::object& radius, const pyb::object& height,
               const pyb::object& material) {
                return Primitive::cylinder(sdf_vector(center, "center"), sdf_scalar(radius, "radius"),
                                           sdf_scalar(height, "height"), sdf_index(material, "material_id"));
            },
            pyb::arg("center"), pyb::arg("radius"), pyb::arg("height"), pyb::arg("material_id"));
        def_sdf_class_method<3>(
            cls, "plane", "plane($cls, normal, distance, material_id)\n--\n\n",
            [](const pyb::object&, const pyb::object& normal, const pyb::object& distance, const pyb::object& material) {
                // The normal is passed on as given, with no scaling to unit length at this level.
                return Primitive::plane(sdf_vector(normal, "normal"), sdf_scalar(distance, "distance"),
                                        sdf_index(material, "material_id"));
            },
            pyb::arg("normal"), pyb::arg("distance"), pyb::arg("material_id"));
        def_sdf_class_method<4>(
            cls, "torus", "torus($cls, center, major_radius, minor_radius, material_id)\n--\n\n",
            [](const pyb::object&, const pyb::object& center, const pyb::object& major, const pyb::object& minor,
               const pyb::object& material) {
                return Primitive::torus(sdf_vector(center, "center"), sdf_scalar(major, "major_radius"),
                                        sdf_scalar(minor, "minor_radius"), sdf_index(material, "material_id"));
            },
            pyb::arg("center"), pyb::arg("major_radius"), pyb::arg("minor_radius"), pyb::arg("material_id"));
        def_sdf_class_method<5>(
            cls, "capsule", "capsule($cls, point_a, point_b, radius, material_id)\n--\n\n",
            [](const pyb::object&, const pyb::object& a, const pyb::object& b, const pyb::object& radius,
               const pyb::object& material) {
                // The two end points keep the caller's order, and each is converted under its own
                // name, so an error can tell point_a from point_b.
                return Primitive::capsule(sdf_vector(a, "point_a"), sdf_vector(b, "point_b"),
                                          sdf_scalar(radius, "radius"), sdf_index(material, "material_id"));
            },
            pyb::arg("point_a"), pyb::arg("point_b"), pyb::arg("radius"), pyb::arg("material_id"));
        // Getters with no setters: Python can read the kind and the material of a record but
        // cannot assign to them. The shape's own numbers are not exposed.
        cls.def_property_readonly("primitive_type", [](const Primitive& p) { return p.primitive_type; });
        cls.def_property_readonly("material_id", [](const Primitive& p) { return p.material_id; });
        return pyb::object(cls);
    }();
    return type;
}

// Registers SdfScene once and returns the stored type on later calls, in the same way as
// sdf_primitive_type. The terrain render binding calls it too, ahead of reading any scene
// argument.
pyb::object sdf_scene_type(pyb::module_& m) {
    static pyb::object type = [&] {
        // The primitive class has to be registered first, because single_primitive tests its
        // argument against that type. The call does nothing more when the class already exists.
        sdf_primitive_type(m);
        pyb::class_<qv::mesh::sdf::SdfScene> cls(m, "SdfScene", pyb::is_final(), "SdfScene()\n--\n\n");
        cls.def(pyb::init<>(), "__init__($self)\n--\n\n");
        // Slot 6 follows the six slots of SdfPrimitive. The numbering is shared between the
        // classes, so a further class method has to start at 7.
        def_sdf_class_method<6>(
            cls, "single_primitive", "single_primitive($cls, primitive)\n--\n\n",
            [](const pyb::object&, const pyb::object& primitive) {
                // The return type is spelled out so that the lambda gives a reference to the
                // record inside the Python object instead of a copy. The `primitive` parameter
                // keeps that object alive during the call. None fails the instance test and gets
                // "'NoneType' object cannot be converted to 'SdfPrimitive'" as a TypeError, where
                // a bare pybind11 cast would end in a RuntimeError.
                const Primitive& p = tracing::named_argument("primitive", [&]() -> const Primitive& {
                    if (!pyb::isinstance<Primitive>(primitive))
                        throw pyb::type_error("'" + std::string(Py_TYPE(primitive.ptr())->tp_name) +
                                              "' object cannot be converted to 'SdfPrimitive'");
                    return primitive.cast<const Primitive&>();
                });
                return qv::mesh::sdf::SdfScene::single_primitive(p);
            },
            pyb::arg("primitive"));
        cls.def(
            "set_bounds",
            [](qv::mesh::sdf::SdfScene& scene, const pyb::object& min_bounds, const pyb::object& max_bounds) {
                // Both corners are converted before set_bounds runs, so a bad max_bounds leaves
                // the old bounds whole instead of half replaced. Whether min lies below max is not
                // tested here.
                const qv::mesh::sdf::Vec3 lo = sdf_vector(min_bounds, "min_bounds");
                const qv::mesh::sdf::Vec3 hi = sdf_vector(max_bounds, "max_bounds");
                scene.set_bounds(lo, hi);
            },
            pyb::arg("min_bounds"), pyb::arg("max_bounds"), "set_bounds($self, min_bounds, max_bounds)\n--\n\n");
        cls.def("primitive_count", &qv::mesh::sdf::SdfScene::primitive_count, "primitive_count($self)\n--\n\n");
        cls.def("node_count", &qv::mesh::sdf::SdfScene::node_count, "node_count($self)\n--\n\n");
        cls.def(
            "evaluate",
            [](const qv::mesh::sdf::SdfScene& scene, const pyb::object& point) {
                // The scene is taken as const, so evaluating a point cannot go through a changing
                // method of it. The answer reaches Python as the pair (distance, material id).
                return result_tuple(scene.evaluate(sdf_vector(point, "point")));
            },
            pyb::arg("point"), "evaluate($self, point)\n--\n\n");
        cls.def(
            "in_bounds",
            [](const qv::mesh::sdf::SdfScene& scene, const pyb::object& point) {
                // Uses the same point conversion as evaluate, so both refuse the same inputs with
                // the same words.
                return scene.in_bounds(sdf_vector(point, "point"));
            },
            pyb::arg("point"), "in_bounds($self, point)\n--\n\n");
        // The copy constructor makes the new scene and Python receives a separate object, so a
        // later set_bounds on the clone is a call on another SdfScene.
        cls.def(
            "clone_scene", [](const qv::mesh::sdf::SdfScene& scene) { return qv::mesh::sdf::SdfScene(scene); },
            "clone_scene($self)\n--\n\n");
        return pyb::object(cls);
    }();
    return type;
}

// Registers the builder once, like the two types before it. Python holds an SdfBuilderObject and
// not the engine's builder, which is what lets a builder object go on existing after its scene has
// been handed out.
pyb::object sdf_scene_builder_type(pyb::module_& m) {
    static pyb::object type = [&] {
        // build returns an SdfScene, and pybind11 can turn that into a Python object only if the
        // class is registered, so the scene type comes first. That call in turn registers
        // SdfPrimitive.
        sdf_scene_type(m);
        using Builder = SdfBuilderObject;
        pyb::class_<Builder> cls(m, "SdfSceneBuilder", pyb::is_final(), "SdfSceneBuilder()\n--\n\n");
        cls.def(pyb::init<>(), "__init__($self)\n--\n\n");
        cls.def(
            "add_sphere",
            [](Builder& self, const pyb::object& center, const pyb::object& radius, const pyb::object& material) {
                // The add methods share one pattern: convert each argument into a local in
                // signature order, then call live() in the last statement. A refusal at any
                // conversion therefore leaves the builder with the nodes it had.
                const auto c = sdf_vector(center, "center");
                const float r = sdf_scalar(radius, "radius");
                const auto id = sdf_index(material, "material_id");
                return self.live().add_sphere(c, r, id);
            },
            pyb::arg("center"), pyb::arg("radius"), pyb::arg("material_id"),
            "add_sphere($self, center, radius, material_id)\n--\n\n");
        // The order of registration has no effect on lookup. The helper deduces the class from
        // cls, so the name and the member pointer are all that a new operator needs.
        def_smooth_operator(cls, "smooth_intersection", &qv::mesh::sdf::SdfSceneBuilder::smooth_intersection);
        def_smooth_operator(cls, "smooth_subtraction", &qv::mesh::sdf::SdfSceneBuilder::smooth_subtraction);
        cls.def(
            "add_box",
            [](Builder& self, const pyb::object& center, const pyb::object& extents, const pyb::object& material) {
                const auto c = sdf_vector(center, "center");
                const auto e = sdf_vector(extents, "extents");
                const auto id = sdf_index(material, "material_id");
                return self.live().add_box(c, e, id);
            },
            pyb::arg("center"), pyb::arg("extents"), pyb::arg("material_id"),
            "add_box($self, center, extents, material_id)\n--\n\n");
        cls.def(
            "add_cylinder",
            [](Builder& self, const pyb::object& center, const pyb::object& radius, const pyb::object& height,
               const pyb::object& material) {
                const auto c = sdf_vector(center, "center");
                const float r = sdf_scalar(radius, "radius");
                const float h = sdf_scalar(height, "height");
                const auto id = sdf_index(material, "material_id");
                return self.live().add_cylinder(c, r, h, id);
            },
            pyb::arg("center"), pyb::arg("radius"), pyb::arg("height"), pyb::arg("material_id"),
            "add_cylinder($self, center, radius, height, material_id)\n--\n\n");
        cls.def(
            "add_plane",
            [](Builder& self, const pyb::object& normal, const pyb::object& distance, const pyb::object& material) {
                const auto n = sdf_vector(normal, "normal");
                const float d = sdf_scalar(distance, "distance");
                const auto id = sdf_index(material, "material_id");
                return self.live().add_plane(n, d, id);
            },
            pyb::arg("normal"), pyb::arg("distance"), pyb::arg("material_id"),
            "add_plane($self, normal, distance, material_id)\n--\n\n");
        cls.def(
            "add_torus",
            [](Builder& self, const pyb::object& center, const pyb::object& major, const pyb::object& minor,
               const pyb::object& material) {
                const auto c = sdf_vector(center, "center");
                // The locals a and b are the major and the minor radius, in that order. Both are
                // floats, so the compiler would not notice a swap in the call below.
                const float a = sdf_scalar(major, "major_radius");
                const float b = sdf_scalar(minor, "minor_radius");
                const auto id = sdf_index(material, "material_id");
                return self.live().add_torus(c, a, b, id);
            },
            pyb::arg("center"), pyb::arg("major_radius"), pyb::arg("minor_radius"), pyb::arg("material_id"),
            "add_torus($self, center, major_radius, minor_radius, material_id)\n--\n\n");
        cls.def(
            "add_capsule",
            [](Builder& self, const pyb::object& a, const pyb::object& b, const pyb::object& radius,
               const pyb::object& material) {
                const auto pa = sdf_vector(a, "point_a");
                const auto pb = sdf_vector(b, "point_b");
                const float r = sdf_scalar(radius, "radius");
                const auto id = sdf_index(material, "material_id");
                return self.live().add_capsule(pa, pb, r, id);
            },
            pyb::arg("point_a"), pyb::arg("point_b"), pyb::arg("radius"), pyb::arg("material_id"),
            "add_capsule($self, point_a, point_b, radius, material_id)\n--\n\n");
        // The C++ method is called unite because union is a reserved word in C++. Python has no
        // such rule and gets the plain name.
        def_hard_operator(cls, "union", &qv::mesh::sdf::SdfSceneBuilder::unite);
        def_smooth_operator(cls, "smooth_union", &qv::mesh::sdf::SdfSceneBuilder::smooth_union);
        def_hard_operator(cls, "subtract", &qv::mesh::sdf::SdfSceneBuilder::subtract);
        def_hard_operator(cls, "intersect", &qv::mesh::sdf::SdfSceneBuilder::intersect);
        cls.def(
            "build",
            [](Builder& self) {
                // The scene is taken out before the builder is dropped. If build() throws, the
                // reset is not reached and the Python object still holds its builder, so the
                // caller can go on with it.
                qv::mesh::sdf::SdfScene scene = self.live().build();
                // Empties the optional, so that any later add, operator or second build raises
                // "builder consumed" from live().
                self.builder.reset();
                return scene;
            },
            "build($self)\n--\n\n");
        // emplace destroys whatever builder is there and makes a fresh one, so it works both after
        // build and in the middle of a scene. It does not go through live(), which would refuse
        // the consumed state that it has to repair.
        cls.def("reset", [](Builder& self) { self.builder.emplace(); }, "reset($self)\n--\n\n");
        return pyb::object(cls);
    }();
    return type;
}

// The order of these entries is free, because each type function first asks for the types it
// depends on and hands back a stored type when it already has one.
void contribute_sdf_classes(BindingCatalog& catalog) {
    catalog.add_class("SdfPrimitive", &sdf_primitive_type);
    catalog.add_class("SdfScene", &sdf_scene_type);
    catalog.add_class("SdfSceneBuilder", &sdf_scene_builder_type);
}

}  // namespace qv::py::path_tracing
