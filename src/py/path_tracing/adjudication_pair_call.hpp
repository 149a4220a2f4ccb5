// The one Python flow of the adjudication pair: arguments, the certified
// capture, the render and the (pt_rgba, raster_rgba, meta) tuple. Both the
// public function and its test hook go through it, so the hook checks what
// users get.
#pragma once

#include <pybind11/pybind11.h>

#include <functional>

#include "trace/adjudication/adjudication_pair.hpp"

namespace qv::py::path_tracing {

namespace pyb = pybind11;

// Called with the finished pair before its images become arrays (the test
// hook keeps the linear images; the public function passes none).
using AdjudicationPairObserver = std::function<void(const trace::adjudication::adjudication_pair::AdjudicationPair&)>;

pyb::object adjudication_pair_call(std::uint32_t width, std::uint32_t height, std::uint32_t spp,
                                   const pyb::object& certificate, const pyb::object& cache,
                                   const AdjudicationPairObserver& observe = {});

}  // namespace qv::py::path_tracing
