// Long native work of the raster functions (reading, warping, resampling)
// run with the interpreter lock released, so that other Python threads go
// on meanwhile. The work must touch no Python object; its errors come back
// as values and are raised once the lock is held again.
#pragma once

#include <pybind11/pybind11.h>

namespace qv::py {

template <class Work>
auto without_gil(Work&& work) {
    pybind11::gil_scoped_release released;
    return work();
}

}  // namespace qv::py
