// Frames as Python objects: what a renderer's binding calls to hand a native
// Frame, HdrFrame or AovFrame to Python, and the conversions the frame
// bindings share.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <memory>
#include <string>
#include <vector>

#include "render/frames/aov_frame.hpp"
#include "render/frames/frame.hpp"
#include "py/exceptions.hpp"
#include "py/owned_array.hpp"

namespace qv::py::frames {

namespace pyb = pybind11;

// The Python object of a frame; the module must have been imported (its
// classes registered), which every binding that calls this guarantees.
pyb::object frame_to_python(render::frames::Frame frame);
pyb::object hdr_frame_to_python(render::frames::HdrFrame frame);
pyb::object aov_frame_to_python(render::frames::AovFrame frame);

// The value of a frame result, or its error raised with its whole chain
// (a refused argument as ValueError, anything else as RuntimeError).
template <class T>
T unwrap_frame(Result<T>&& result) {
    return unwrap(std::move(result), ErrorText::Full);
}

// The shared owning array, under the name the frame bindings' callers use.
using qv::py::owned_array;

// Builds the class objects once per process (a retried import reuses them).
pyb::object frame_type(pyb::module_& m);
pyb::object hdr_frame_type(pyb::module_& m);
pyb::object aov_frame_type(pyb::module_& m);

}  // namespace qv::py::frames
