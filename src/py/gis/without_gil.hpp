// Long native work (raster reading, warping and resampling; geometry and
// vector operations) runs with the interpreter lock released, so that other
// Python threads go on meanwhile. The work must touch no Python object; its errors come back
// as values and are raised once the lock is held again.
#pragma once

#include "py/released_gil.hpp"

namespace qv::py::gis {

template <class Work>
auto without_gil(Work&& work) {
    ReleasedGil released;
    return work();
}

}  // namespace qv::py::gis
