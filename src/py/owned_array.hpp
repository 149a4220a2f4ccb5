// NumPy arrays that take over a native vector's storage: a large result
// (a frame, a burnt grid) reaches Python without a copy and without a second
// buffer of its size being faulted in.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <memory>
#include <utility>
#include <vector>

namespace qv::py {

// An array of the given shape that owns `data` (no copy).
template <class T>
pybind11::array_t<T> owned_array(std::vector<T>&& data, std::vector<pybind11::ssize_t> shape) {
    auto owner = std::make_unique<std::vector<T>>(std::move(data));
    T* values = owner->data();
    pybind11::capsule base(owner.get(), [](void* p) { delete static_cast<std::vector<T>*>(p); });
    owner.release();  // the capsule frees it from now on
    return pybind11::array_t<T>(std::move(shape), values, base);
}

}  // namespace qv::py
