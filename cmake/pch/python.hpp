// Precompiled for the binding layer: pybind11 and the interpreter's headers.
#pragma once

#include <Python.h>

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include "gpu.hpp"
