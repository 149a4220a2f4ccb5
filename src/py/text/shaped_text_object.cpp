// The ShapedText type: a CPython heap type whose object is the header, the
// weak-reference list and the PyShapedText, in one allocation. It cannot be
// made from Python or subclassed (only text_shape makes one), has no
// instance dictionary, and takes weak references as before.
#include <cstddef>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>

#include "py/text/shaped_text_object.hpp"

namespace qv::py::text {

namespace {

// The C part first, so that the weak-reference list's offset is that of a
// standard-layout struct.
struct ShapedTextHead {
    PyObject_HEAD
    PyObject* weakrefs;
};

struct ShapedTextObject {
    ShapedTextHead head;
    PyShapedText value;
};

PyTypeObject* shaped_text_type_object = nullptr;  // owned by the module's type attribute, kept for the process

void shaped_text_dealloc(PyObject* self) {
    auto* object = reinterpret_cast<ShapedTextObject*>(self);
    if (object->head.weakrefs) PyObject_ClearWeakRefs(self);
    PyTypeObject* type = Py_TYPE(self);
    object->value.~PyShapedText();
    type->tp_free(self);
    Py_DECREF(type);  // a heap type's instance holds a reference to it
}

}  // namespace

pyb::object new_shaped_text_type(const std::string& module_name) {
    static const std::string name = module_name + ".ShapedText";
    static PyType_Slot slots[] = {
        {Py_tp_dealloc, reinterpret_cast<void*>(&shaped_text_dealloc)},
        {0, nullptr},
    };
    static PyType_Spec spec{name.c_str(), static_cast<int>(sizeof(ShapedTextObject)), 0,
                            Py_TPFLAGS_DEFAULT | Py_TPFLAGS_DISALLOW_INSTANTIATION, slots};
    PyObject* type = PyType_FromSpec(&spec);
    if (!type) throw pyb::error_already_set();
    // Weak references, set on the type as a static type sets them: before
    // 3.12 a spec names the offset only through a member table, which needs
    // structmember.h, whose unprefixed macros (READONLY, T_INT, ...) would
    // reach every source built in the same unity batch. No object exists yet.
    reinterpret_cast<PyTypeObject*>(type)->tp_weaklistoffset = offsetof(ShapedTextHead, weakrefs);
    shaped_text_type_object = reinterpret_cast<PyTypeObject*>(type);
    return pyb::reinterpret_steal<pyb::object>(type);
}

pyb::object make_shaped_text(std::shared_ptr<const qv::text::shaping::ShapedText> shaped) {
    PyTypeObject* type = shaped_text_type_object;
    if (!type) throw std::logic_error("ShapedText is made before its type");  // the module registers it first
    // The interpreter's small-object allocator, as the type's default
    // tp_alloc would use; PyObject_Init takes the reference to the type.
    auto* object = static_cast<ShapedTextObject*>(PyObject_Malloc(sizeof(ShapedTextObject)));
    if (!object) {
        PyErr_NoMemory();
        throw pyb::error_already_set();
    }
    PyObject_Init(reinterpret_cast<PyObject*>(object), type);
    object->head.weakrefs = nullptr;
    new (&object->value) PyShapedText{std::move(shaped)};
    return pyb::reinterpret_steal<pyb::object>(reinterpret_cast<PyObject*>(object));
}

const PyShapedText* shaped_text_payload(const pyb::handle& value) {
    // The type is final, so its objects are exactly of it.
    if (!shaped_text_type_object || !Py_IS_TYPE(value.ptr(), shaped_text_type_object)) return nullptr;
    return &reinterpret_cast<const ShapedTextObject*>(value.ptr())->value;
}

const PyShapedText& shaped_text_argument(const pyb::handle& value, const char* name) {
    const PyShapedText* payload = shaped_text_payload(value);
    if (!payload) detail::refuse_instance(value, name, "ShapedText");
    return *payload;
}

}  // namespace qv::py::text
