// What the scene functions that return vector layers share: the optional
// list of layer names they take, and the summary dict of one layer.
#pragma once

#include <pybind11/pybind11.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "geo/gis/affine_transform.hpp"
#include "geo/scene_domain/context_layers.hpp"

namespace qv::py::gis {

namespace pyb = pybind11;

// None: no list; a str: that one name; a list or tuple (subclasses too): its
// items, each a str (TypeError naming `name` otherwise); anything else:
// InvalidArgument "invalid_argument: value must be a string or sequence of
// strings".
std::optional<std::vector<std::string>> optional_string_list(const pyb::handle& value, const char* name);

// (min x, min y, max x, max y), or None.
pyb::object optional_bounds_py(const std::optional<geo::gis::Bounds>& bounds);

// The feature count and {"type": "FeatureCollection", "features",
// "feature_count", "bounds", "crs": {"code", "name"}}; the layer's refusal
// is raised.
std::pair<std::uint64_t, pyb::dict> layer_summary_py(const geo::scene_domain::ContextLayer& layer);

}  // namespace qv::py::gis
