// TerrainRenderParams: the native values of one terrain render's settings
// together with the Python objects they came from (the settings object, eight
// of its sub-objects and the overlay layers). Immutable once made.
//
// Copies may be made and dropped on threads that do not hold the interpreter
// lock: the Python references sit in one shared, reference-counted bundle, so
// copying never touches a Python reference count, and when the last copy
// goes away without the lock the references are released later, by the
// interpreter's main thread.
#pragma once

#include <pybind11/pybind11.h>

#include <memory>
#include <vector>

#include "terrain/params/terrain_params.hpp"

namespace qv::py::terrain {

namespace pyb = pybind11;

struct PythonSettingsRefs {
    pyb::object python_object;
    pyb::object light;
    pyb::object ibl;
    pyb::object shadows;
    pyb::object triplanar;
    pyb::object pom;
    pyb::object lod;
    pyb::object sampling;
    pyb::object clamp;
    std::vector<pyb::object> overlays;
};

struct TerrainRenderParams {
    qv::terrain::params::TerrainParams native;
    std::shared_ptr<const PythonSettingsRefs> python;

    // A copy sharing the Python references and the large immutable parts.
    TerrainRenderParams clone() const { return *this; }
};

// Decodes and validates the whole settings object, in the fixed order of
// the groups, raising the first failure as its Python exception.
TerrainRenderParams from_python_params(const pyb::handle& params);

// Takes ownership of the references; released at once when the calling
// thread holds the interpreter lock, else deferred (see above).
std::shared_ptr<const PythonSettingsRefs> share_python_refs(PythonSettingsRefs refs);

// Releases the references deferred so far (interpreter lock held). The
// interpreter runs this by itself; callers may run it at any time.
void release_deferred_python_refs();

// How many bundles wait for the interpreter lock.
std::size_t deferred_python_ref_count();

pyb::object terrain_render_params_type(pyb::module_& m);

}  // namespace qv::py::terrain
