// The Python class Scene, built from several binding files: this class file
// makes the type and its constructor, and every family's binding file adds
// its own methods. A family's file registers its adder from its contribute
// function, which the module build collects by itself:
//
//     namespace { void add_water_methods(SceneClass& cls) { cls.def(...); } }
//     void contribute_scene_water(BindingCatalog& catalog) {
//         (void)catalog;  // the collector needs the parameter named
//         add_scene_methods(&add_water_methods);
//     }
#pragma once

#include <pybind11/pybind11.h>

#include <memory>
#include <string>

#include "py/binding_catalog.hpp"
#include "scene/raster/gpu/scene.hpp"

namespace qv::py::scene {

using SceneClass = pybind11::class_<qv::scene::Scene, std::unique_ptr<qv::scene::Scene>>;

// Adders run when the class is built, after every contribute function ran.
void add_scene_methods(void (*adder)(SceneClass&));

// The text signature line of a method's documentation: "name($self, params)".
std::string scene_method_doc(const char* name, const char* params);
// The same with prose after the text signature.
std::string scene_method_doc(const char* name, const char* params, const char* prose);

// A method's docstring in parts: the summary, then the Args, Returns and
// Raises sections, their lines unindented, one a line (nullptr leaves a
// section out), which scene_method_doc indents under their headings.
struct MethodDoc {
    const char* summary;
    const char* args = nullptr;
    const char* returns = nullptr;
    const char* raises = nullptr;
};
std::string scene_method_doc(const char* name, const char* params, const MethodDoc& doc);

// The scene's refusals whose contract is a RuntimeError with the bare message.
[[noreturn]] void raise_scene_runtime(const Error& error);

}  // namespace qv::py::scene
