// The object behind the Python class GaussianSplatCloud: a shared reference
// to an immutable native cloud, so that scenes built from it share the
// cloud instead of copying it and may outlive the Python object.
#pragma once

#include <pybind11/pybind11.h>

#include <memory>

#include "points/splat/gaussian_cloud.hpp"

namespace qv::py::splat {

struct SplatCloudObject {
    std::shared_ptr<const points::splat::GaussianSplatCloud> cloud;
};

// The class object, built once per process.
pybind11::object gaussian_splat_cloud_type(pybind11::module_& m);

// A new Python object holding `cloud`.
pybind11::object wrap_splat_cloud(points::splat::GaussianSplatCloud&& cloud);

}  // namespace qv::py::splat
